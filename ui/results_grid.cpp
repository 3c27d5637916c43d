#include "ui/results_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "core/library.h"
#include "results/tables.h"
#include "results/workbook.h"

namespace magmarin::ui {

namespace {

// Rows kept in the grid: the file holds them all.
constexpr size_t MaxGridRows = 200000;

}  // namespace

TResultsModel::TResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void TResultsModel::Reset(const TTableRow& header, char decimalSeparator) {
  beginResetModel();
  header_ = header;
  labels_ = ReadableLabels(header);
  rows_.clear();
  decimalSeparator_ = decimalSeparator;
  sortColumn_ = -1;
  endResetModel();
}

void TResultsModel::Append(const std::vector<TTableRow>& rows) {
  const size_t room = rows_.size() < MaxGridRows ? MaxGridRows - rows_.size() : 0;
  const size_t n = std::min(room, rows.size());
  if (n == 0) return;
  beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + n - 1));
  rows_.insert(rows_.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
  endInsertRows();
  if (sortColumn_ >= 0) sort(sortColumn_, sortOrder_);
}

int TResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(header_.size());
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const TTableRow& row = rows_[static_cast<size_t>(index.row())];
  const size_t c = static_cast<size_t>(index.column());
  if (role == Qt::DisplayRole) {
    // Numbers to six figures on the screen; the tip, a copy and an export keep every digit.
    const double v = CellValue(row, index.column(), decimalSeparator_);
    if (!std::isnan(v)) return QString::number(v, 'g', 6);
    return c < row.size() ? QString::fromStdString(row[c]).trimmed() : QString();
  }
  if (role == Qt::ToolTipRole || role == Qt::EditRole)
    return c < row.size() ? QString::fromStdString(row[c]).trimmed() : QString();
  if (role == Qt::TextAlignmentRole) {
    const double v = CellValue(row, index.column(), decimalSeparator_);
    return static_cast<int>((std::isnan(v) ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  }
  return {};
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section < static_cast<int>(labels_.size())
             ? QString::fromStdString(labels_[static_cast<size_t>(section)])
             : QVariant();
}

void TResultsModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged();
  const char sep = decimalSeparator_;
  // Numbers by value, before cells that hold no number (N/A), which keep their order.
  std::stable_sort(rows_.begin(), rows_.end(), [column, order, sep](const TTableRow& a, const TTableRow& b) {
    const double x = CellValue(a, column, sep), y = CellValue(b, column, sep);
    if (std::isnan(x) || std::isnan(y)) {
      if (!std::isnan(x) || !std::isnan(y)) return !std::isnan(x);
      const std::string& s =
          static_cast<size_t>(column) < a.size() ? a[static_cast<size_t>(column)] : std::string();
      const std::string& t =
          static_cast<size_t>(column) < b.size() ? b[static_cast<size_t>(column)] : std::string();
      return order == Qt::AscendingOrder ? s < t : t < s;
    }
    return order == Qt::AscendingOrder ? x < y : y < x;
  });
  emit layoutChanged();
}

TResultsGrid::TResultsGrid(QWidget* parent) : QWidget(parent), model_(new TResultsModel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  title_ = new QLabel("No results yet");
  title_->setObjectName("ResultsTitle");
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar->addWidget(title_, 1);
  auto* copy = new QPushButton("Copy");
  copy->setObjectName("ResultsCopy");
  copy->setToolTip(
      "Copies the selected cells (all when none is selected) with their column labels, "
      "tab-separated, for a spreadsheet");
  auto* exportButton = new QPushButton("Export...");
  exportButton->setObjectName("ResultsExport");
  exportButton->setToolTip("Writes the grid in its shown order as CSV, or the table as a workbook (.xlsx)");
  bar->addWidget(copy);
  bar->addWidget(exportButton);
  layout->addLayout(bar);
  view_ = new QTableView;
  view_->setObjectName("ResultsView");
  view_->setModel(model_);
  view_->setSortingEnabled(true);
  view_->horizontalHeader()->setSortIndicatorShown(true);
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->horizontalHeader()->setDefaultSectionSize(80);
  layout->addWidget(view_, 1);
  // The sample's column pinned at the left: a second view over the grid's first column, sharing
  // its rows and selection, stays while the grid scrolls sideways through a wide table.
  frozen_ = new QTableView(view_);
  frozen_->setObjectName("ResultsPinnedSample");
  frozen_->setModel(model_);
  frozen_->setSelectionModel(view_->selectionModel());
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  frozen_->verticalHeader()->hide();
  frozen_->verticalHeader()->setDefaultSectionSize(view_->verticalHeader()->defaultSectionSize());
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setFrameShape(QFrame::NoFrame);
  frozen_->hide();
  view_->viewport()->stackUnder(frozen_);
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, view_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(view_->verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(frozen_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    QHeaderView* h = view_->horizontalHeader();
    const bool ascending =
        h->sortIndicatorSection() == column && h->sortIndicatorOrder() == Qt::AscendingOrder;
    view_->sortByColumn(column, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlacePinnedSample(); });
  // The row numbers widen the left header as rows come: the pinned column moves with it.
  connect(view_->verticalHeader(), &QHeaderView::geometriesChanged, this, [this] { PlacePinnedSample(); });
  view_->installEventFilter(this);
  auto* shortcut = new QShortcut(QKeySequence::Copy, view_);
  shortcut->setContext(Qt::WidgetShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] { CopySelection(); });
  connect(copy, &QPushButton::clicked, this, [this] { CopySelection(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportDialog(); });
}

void TResultsGrid::BeginTable(const QString& tableFile, const TTableRow& header, char decimalSeparator) {
  // A new table starts from the file's order of columns.
  QHeaderView* h = view_->horizontalHeader();
  for (int v = 0; v < h->count(); ++v)
    if (h->logicalIndex(v) != v) h->moveSection(h->visualIndex(v), v);
  tableFile_ = tableFile;
  decimalSeparator_ = decimalSeparator;
  model_->Reset(header, decimalSeparator);
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  title_->setText(QFileInfo(tableFile).fileName());
  title_->setToolTip(tableFile);
  // The sample first on the screen (the table names it last); copies follow the screen's order.
  const int sample = ColumnOf(header, "Sample");
  if (sample > 0) view_->horizontalHeader()->moveSection(view_->horizontalHeader()->visualIndex(sample), 0);
  frozen_->hide();
  // Wide enough for its label and a number of six figures.
  const QFontMetrics fm = view_->fontMetrics();
  for (int c = 0; c < model_->columnCount(); ++c)
    view_->setColumnWidth(
        c, std::max(
               fm.horizontalAdvance("-0000.00") + 12,
               fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24));
}

void TResultsGrid::AddRows(const std::vector<TTableRow>& rows) {
  const bool first = model_->rowCount() == 0;
  model_->Append(rows);
  // The sample names are known with the first rows.
  if (first && !rows.empty())
    if (const int sample = ColumnOf(model_->Header(), "Sample"); sample >= 0)
      view_->resizeColumnToContents(sample);
  title_->setText(QFileInfo(tableFile_).fileName() + QString(": %1 rows").arg(model_->rowCount()));
  PlacePinnedSample();
}

void TResultsGrid::PlacePinnedSample() {
  const int sample = ColumnOf(model_->Header(), "Sample");
  if (sample < 0 || model_->rowCount() == 0) {
    frozen_->hide();
    return;
  }
  for (int c = 0; c < model_->columnCount(); ++c) frozen_->setColumnHidden(c, c != sample);
  const int width = view_->columnWidth(sample);
  frozen_->setColumnWidth(sample, width);
  frozen_->horizontalHeader()->setFixedHeight(view_->horizontalHeader()->height());
  frozen_->setGeometry(view_->verticalHeader()->width() + view_->frameWidth(), view_->frameWidth(), width + 2,
                       view_->viewport()->height() + view_->horizontalHeader()->height());
  frozen_->verticalScrollBar()->setValue(view_->verticalScrollBar()->value());
  frozen_->show();
}

bool TResultsGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) PlacePinnedSample();
  return QWidget::eventFilter(watched, event);
}

QString TResultsGrid::SelectionText() const {
  std::set<int> rows;
  std::map<int, int> columns;  // by place on the screen: the logical column
  const QModelIndexList selected =
      view_->selectionModel() != nullptr ? view_->selectionModel()->selectedIndexes() : QModelIndexList();
  QHeaderView* h = view_->horizontalHeader();
  for (const QModelIndex& i : selected) {
    rows.insert(i.row());
    columns[h->visualIndex(i.column())] = i.column();
  }
  if (selected.isEmpty()) {
    for (int r = 0; r < model_->rowCount(); ++r) rows.insert(r);
    for (int c = 0; c < model_->columnCount(); ++c) columns[h->visualIndex(c)] = c;
  }
  QStringList lines;
  QStringList head;
  for (const auto& [place, c] : columns)
    head << model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  lines << head.join('\t');
  for (int r : rows) {
    QStringList cells;
    for (const auto& [place, c] : columns)
      cells << (selected.isEmpty() || view_->selectionModel()->isSelected(model_->index(r, c))
                    ? model_->data(model_->index(r, c), Qt::EditRole).toString()
                    : QString());
    lines << cells.join('\t');
  }
  return lines.join('\n') + '\n';
}

void TResultsGrid::CopySelection() const {
  QGuiApplication::clipboard()->setText(SelectionText());
}

bool TResultsGrid::Export(const QString& fileName, QString& error) const {
  if (fileName.endsWith(".xlsx", Qt::CaseInsensitive)) {
    std::vector<std::string> tables{tableFile_.toStdString()};
    QTemporaryDir sorted;
    if (!SortedCopy(sorted, tables, error)) return false;
    std::string why;
    if (!WriteWorkbook(tables, fileName.toStdString(), decimalSeparator_, why)) {
      error = QString::fromStdString(why);
      return false;
    }
    return true;
  }
  return WriteShown(fileName, error);
}

bool TResultsGrid::SortedCopy(const QTemporaryDir& dir, std::vector<std::string>& tables,
                              QString& error) const {
  if (!model_->Sorted()) return true;
  for (std::string& t : tables) {
    if (QFileInfo(QString::fromStdString(t)) != QFileInfo(tableFile_)) continue;
    // The same file name in a folder of its own: the sheet is named by it.
    const QString copy = dir.filePath(QFileInfo(tableFile_).fileName());
    if (!dir.isValid() || !WriteShown(copy, error)) return false;
    t = copy.toStdString();
  }
  return true;
}

bool TResultsGrid::WriteShown(const QString& fileName, QString& error) const {
  // The decimal separator of the numbers decides the delimiter, as the program's tables do.
  const char delimiter = decimalSeparator_ == ',' ? ';' : ',';
  std::string text;
  std::vector<std::string> head;
  for (const std::string& h : model_->Header()) head.push_back(Trim(h));
  text += TableLine(head, delimiter, true);
  for (int r = 0; r < model_->rowCount(); ++r) {
    std::vector<std::string> cells;
    for (const std::string& c : model_->Row(r)) cells.push_back(Trim(c));
    text += TableLine(cells, delimiter, true);
  }
  std::ofstream out(fileName.toStdString(), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    error = "Cannot write " + fileName + ".";
    return false;
  }
  return true;
}

void TResultsGrid::ExportDialog() {
  QFileDialog dialog(this, "Export results", QFileInfo(tableFile_).completeBaseName() + "_grid.csv",
                     "CSV table (*.csv);;Workbook (*.xlsx)");
  dialog.setObjectName("ExportResultsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("csv");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString name = dialog.selectedFiles().front();
  if (dialog.selectedNameFilter().contains("xlsx") && !name.endsWith(".xlsx", Qt::CaseInsensitive))
    name = QFileInfo(name).path() + "/" + QFileInfo(name).completeBaseName() + ".xlsx";
  QString error;
  if (!Export(name, error)) QMessageBox::information(this, "Magmarin", error);
}

}  // namespace magmarin::ui
