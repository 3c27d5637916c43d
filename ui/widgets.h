// Small widgets the window and its dialogs share: a label that acts as a link, the key filters of
// edits and grid cells bound to the window's rules, and grid helpers.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/forms/main_window_rules.h"

namespace magmarin::ui {

// A label drawn underlined in blue with the hand cursor; a click emits clicked().
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setLinkEnabled(bool on);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The key filter of single-value edits: Enter moves the focus to `onEnter`'s target; a key the
// filter drops goes to `onRefused` (to say so).
class TEditKeyFilter : public QObject {
 public:
  TEditKeyFilter(QLineEdit* edit, std::function<void()> onEnter,
                 std::function<void(char)> onRefused = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  std::function<void()> onEnter_;
  std::function<void(char)> onRefused_;
};

// Cell editors of a grid that filter keys as the composition and fractionation grids do.
// Enter commits the cell and moves to the next column (composition) or row (fractionation);
// Ctrl+V calls onPaste; a key the filter drops goes to onRefused with the cell's column.
class TGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  enum class TDirection { Columns, Rows };
  TGridDelegate(QTableWidget* grid, TDirection direction, std::function<void()> onPaste,
                std::function<void(char, int)> onRefused = nullptr);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableWidget* grid_;
  TDirection direction_;
  std::function<void()> onPaste_;
  std::function<void(char, int)> onRefused_;
};

// Calls onPaste for Ctrl+V pressed on a grid that is not editing a cell.
class TGridPasteFilter : public QObject {
 public:
  TGridPasteFilter(QTableWidget* grid, std::function<void()> onPaste);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onPaste_;
};

// Widens a dialog, when it is shown, to hold its title: a window manager cuts a title that is wider
// than its window ("Conditions f... cy during calculations"). Installed on the application.
class TDialogTitleFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// A read-only cell.
QTableWidgetItem* ReadOnlyItem(const QString& text);
// Sets a cell's text, creating the item when missing; editable tells whether the user may edit it.
void SetCell(QTableWidget* grid, int row, int column, const QString& text, bool editable);
// Makes a grid hold exactly its rows with no slack: the height follows the rows and the header.
void FitGridHeight(QTableWidget* grid, int visibleRows);

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace magmarin::ui
