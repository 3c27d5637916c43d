// Screenshots of the window for a person to look at: each page after a short forward run, and
// each plot, and every dialog. Usage (under a display, e.g. xvfb-run):
//   ui_screenshots OUTPUT_DIR [WIDTHxHEIGHT [DATA_FILE]]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>

#include "models/registry.h"
#include "results/data_file.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "ui/window_channel.h"

using namespace magmarin;

namespace {

void Settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QDir out(argv[1]);
  ui::TWindowChannel channel;
  auto ctx = CreateContext(&channel);
  ctx->ProgramDir = out.absolutePath().toStdString();
  ctx->Options.Initial_Dir = ctx->Options.Saving_Dir = ctx->ProgramDir;
  TStopConditions& s = ctx->Parameters.stop_conditions;
  s.StopFrac = true;
  s.LastFrac = 20;
  ctx->StartAssemblage.Stop_conditions = s;
  ctx->Parameters.output_conditions.IntofFrac = 2;
  ui::TMainWindow window(*ctx, channel);
  channel.OnMessage = [](const QString& text, TMessageKind) { qWarning("message: %s", qPrintable(text)); };
  if (argc > 2) {
    const QStringList wh = QString(argv[2]).split('x');
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
  }
  window.show();
  Settle(500);
  window.StartButton()->click();
  while (window.Running()) Settle(100);
  Settle(300);
  QTabWidget* pages = window.PageControl();
  auto shot = [&](const QString& name) {
    Settle(300);
    QPixmap p = window.screen()->grabWindow(window.winId());
    if (p.isNull()) p = window.grab();
    if (!p.save(out.filePath(name)))
      qWarning("cannot save %s (%dx%d)", qPrintable(name), p.width(), p.height());
  };
  for (int i = 0; i < 4; ++i) {
    pages->setCurrentIndex(i);
    window.Plots()->ShowPlot(i % 3);
    shot(QString("page_%1.png").arg(i));
  }
  // The dialogs the window already has, each grabbed while it is open.
  auto dialog = [&](const QString& name, const std::function<void()>& open) {
    QTimer::singleShot(600, [&, name] {
      if (QWidget* d = QApplication::activeModalWidget()) {
        d->grab().save(out.filePath(name));
        d->close();
      }
    });
    open();
  };
  pages->setCurrentIndex(0);
  auto* models = window.findChild<QTableWidget*>("lst_models_3");
  dialog("dialog_models.png", [&] { emit models->cellClicked(0, 1); });
  auto* buffer = window.findChild<ui::TLinkLabel*>("_lst_buffers_models_3");
  dialog("dialog_fugacity.png", [&] { emit buffer->clicked(); });
  auto* pressure = window.findChild<ui::TLinkLabel*>("Pressure_adv_3");
  dialog("dialog_pressure.png", [&] { emit pressure->clicked(); });
  auto* recharge = window.findChild<ui::TLinkLabel*>("Recharge_");
  dialog("dialog_replenishment.png", [&] { emit recharge->clicked(); });
  auto link = [&](const char* name) { return window.findChild<ui::TLinkLabel*>(name); };
  const std::pair<const char*, const char*> links[] = {
      {"dialog_stop_conditions.png", "Condition_3"},
      {"dialog_output_conditions.png", "Output_3"},
      {"dialog_oxidation_models.png", "Oxidation_models_3"},
      {"dialog_saturation_models.png", "Saturation_models_3"},
      {"dialog_density.png", "Density_3"},
      {"dialog_viscosity.png", "Viscosity_3"},
      {"dialog_diffusion.png", "Diffusion_model_5"},
      {"dialog_exclusion_plagioclase.png", "Exclude_2"},
      {"dialog_exclusion_ilmenite.png", "Exclude_7"},
      {"dialog_analyses.png", "Select_Analysis_3"},
      {"dialog_analyses_mi.png", "Select_Analysis_5"}};
  if (argc > 3) ReadDataFile(*ctx, argv[3]);  // a data file for the analysis dialog
  for (const auto& [file, name] : links) dialog(file, [&, name = name] { emit link(name)->clicked(); });
  QAction* options = nullptr;
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text() == "Options") options = a;
  if (options != nullptr) dialog("dialog_options.png", [&] { options->trigger(); });
  ctx->DebugLogEnabled = true;
  if (options != nullptr) dialog("dialog_options_developer.png", [&] { options->trigger(); });
  return 0;
}
