// The window's dialogs: each binds its widgets to the toolkit-free rules of that dialog and
// returns whether the user changed parameters (DialogAccepted).
#pragma once

#include <QString>

class QWidget;

namespace magmarin {
class TContext;
}

namespace magmarin::ui {

// "Select a model for " + the mineral name: the model choice of a mineral with its corrections.
bool RunModelDialog(QWidget* parent, TContext& ctx, int mineral);
// The liquidus corrections of a mineral opened from the main window.
bool RunPressureCorrectionDialog(QWidget* parent, TContext& ctx, int mineral);
bool RunH2OCorrectionDialog(QWidget* parent, TContext& ctx, int mineral);
// "Oxygen Buffers".
bool RunBufferDialog(QWidget* parent, TContext& ctx);
// The pressure path of a forward crystallisation.
bool RunPressurePathDialog(QWidget* parent, TContext& ctx);
// Eruption and recharge.
bool RunReplenishmentDialog(QWidget* parent, TContext& ctx);
// "Volatile and Trace Elements" of the starting melt.
bool RunTraceElementsDialog(QWidget* parent, TContext& ctx);
// "Set D values".
bool RunSetDValuesDialog(QWidget* parent, TContext& ctx);
// "About Magmarin".
void RunAboutDialog(QWidget* parent);

// The message of a dialog that later versions bring.
QString NotAvailableText(const QString& what);

}  // namespace magmarin::ui
