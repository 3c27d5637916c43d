#include "ui/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace magmarin::ui {

namespace {

// The character a key press types, as the rules see it; 0 for keys that type nothing (arrows,
// Delete, Tab, ...), which the filters leave alone.
char KeyChar(const QKeyEvent* e) {
  if (e->matches(QKeySequence::Paste)) return KeyPaste;
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return KeyEnter;
  if (e->key() == Qt::Key_Backspace) return KeyBackspace;
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  const QString t = e->text();
  if (t.size() != 1 || !t[0].isPrint()) return 0;
  const char16_t c = t[0].unicode();
  return c < 128 ? static_cast<char>(c) : '\x7f';  // any other printable character is swallowed
}

// The edit's text without the selection a typed character would replace.
std::string TextWithoutSelection(const QLineEdit* edit) {
  QString text = edit->text();
  if (edit->hasSelectedText()) text.remove(edit->selectionStart(), edit->selectedText().size());
  return text.toStdString();
}

}  // namespace

bool TDialogTitleFit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* d = qobject_cast<QDialog*>(watched);
    if (d != nullptr && d->isWindow() && !d->windowTitle().isEmpty()) {
      QFont f = QApplication::font("QMdiSubWindowTitleBar");
      f.setBold(true);
      // The title plus the title bar's icon and buttons.
      const int need = QFontMetrics(f).horizontalAdvance(d->windowTitle()) + 150;
      if (d->width() < need) {
        d->setMinimumWidth(std::min(need, 1000));
        d->resize(std::min(need, 1000), d->height());
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setTextFormat(Qt::PlainText);
  setLinkEnabled(true);
}

void TLinkLabel::setLinkEnabled(bool on) {
  setEnabled(on);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  setStyleSheet(on ? "color: #0645ad;" : "");
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

TEditKeyFilter::TEditKeyFilter(QLineEdit* edit, std::function<void()> onEnter,
                               std::function<void(char)> onRefused)
    : QObject(edit), edit_(edit), onEnter_(std::move(onEnter)), onRefused_(std::move(onRefused)) {
  edit->installEventFilter(this);
}

bool TEditKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_ || event->type() != QEvent::KeyPress) return false;
  const char key = KeyChar(static_cast<QKeyEvent*>(event));
  if (key == 0 || key == KeyPaste) return false;
  const TKeyDecision d = EditKeyFilter(key, TextWithoutSelection(edit_));
  switch (d.Action) {
    case TKeyAction::Pass:
      return false;
    case TKeyAction::Replace:
      edit_->insert(QString(QChar(d.Char)));
      return true;
    case TKeyAction::FocusStart:
      if (onEnter_) onEnter_();
      return true;
    default:
      if (onRefused_) onRefused_(key);
      return true;
  }
}

TGridDelegate::TGridDelegate(QTableWidget* grid, TDirection direction, std::function<void()> onPaste,
                             std::function<void(char, int)> onRefused)
    : QStyledItemDelegate(grid),
      grid_(grid),
      direction_(direction),
      onPaste_(std::move(onPaste)),
      onRefused_(std::move(onRefused)) {}

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->installEventFilter(const_cast<TGridDelegate*>(this));
  return editor;
}

bool TGridDelegate::eventFilter(QObject* watched, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(watched);
  if (editor == nullptr || event->type() != QEvent::KeyPress)
    return QStyledItemDelegate::eventFilter(watched, event);
  const char key = KeyChar(static_cast<QKeyEvent*>(event));
  if (key == 0) return QStyledItemDelegate::eventFilter(watched, event);
  const int row = grid_->currentRow(), column = grid_->currentColumn();
  const bool last =
      direction_ == TDirection::Columns ? column + 1 >= grid_->columnCount() : row + 1 >= grid_->rowCount();
  const TKeyDecision d = GridKeyFilter(key, TextWithoutSelection(editor), last);
  switch (d.Action) {
    case TKeyAction::Pass:
      return false;
    case TKeyAction::Replace:
      editor->insert(QString(QChar(d.Char)));
      return true;
    case TKeyAction::CommitNext:
    case TKeyAction::CommitLast:
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      if (d.Action == TKeyAction::CommitNext) {
        if (direction_ == TDirection::Columns)
          grid_->setCurrentCell(row, column + 1);
        else
          grid_->setCurrentCell(row + 1, column);
      }
      return true;
    case TKeyAction::PasteRow:
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      if (onPaste_) onPaste_();
      return true;
    default:
      if (onRefused_) onRefused_(key, column);
      return true;
  }
}

TGridPasteFilter::TGridPasteFilter(QTableWidget* grid, std::function<void()> onPaste)
    : QObject(grid), onPaste_(std::move(onPaste)) {
  grid->installEventFilter(this);
}

bool TGridPasteFilter::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
    return false;
  if (onPaste_) onPaste_();
  return true;
}

QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text, bool editable) {
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  Qt::ItemFlags flags = item->flags();
  item->setFlags(editable ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
  if (item->text() != text) item->setText(text);
}

void FitGridHeight(QTableWidget* grid, int visibleRows) {
  int h = grid->horizontalHeader()->isHidden() ? 0 : grid->horizontalHeader()->sizeHint().height();
  h += std::min(visibleRows, grid->rowCount()) * grid->verticalHeader()->defaultSectionSize();
  h += 2 * grid->frameWidth() + 2;
  if (grid->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    h += grid->horizontalScrollBar()->sizeHint().height();
  grid->setFixedHeight(h);
}

}  // namespace magmarin::ui
