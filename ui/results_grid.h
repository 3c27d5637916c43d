// The results grid: the main result table of the last run (the same columns and rows as its file),
// filled as the run writes it, sortable by any column (numbers as numbers), copied as
// tab-separated text (Ctrl+C or "Copy") and exported as CSV or as a workbook (.xlsx).
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/forms/main_window_rules.h"
#include "ui/forms/table_cells.h"

class QLabel;
class QTableView;
class QTemporaryDir;

namespace magmarin::ui {

class TResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TResultsModel(QObject* parent = nullptr);
  void Reset(const TTableRow& header, char decimalSeparator);
  void Append(const std::vector<TTableRow>& rows);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  const TTableRow& Header() const { return header_; }
  const TTableRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  bool Sorted() const { return sortColumn_ >= 0; }

 private:
  TTableRow header_;
  std::vector<std::string> labels_;  // as shown: each names one column (ReadableLabels)
  std::vector<TTableRow> rows_;
  char decimalSeparator_ = '.';
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

class TResultsGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TResultsGrid(QWidget* parent = nullptr);
  // A new table (its file, the decimal separator of its numbers): the grid empties.
  void BeginTable(const QString& tableFile, const TTableRow& header, char decimalSeparator);
  void AddRows(const std::vector<TTableRow>& rows);
  TResultsModel* Model() const { return model_; }
  // Who answers "Export..." (a file dialog when empty).
  void SetFileAnswer(TFileAnswer answer) { fileAnswer_ = std::move(answer); }
  QTableView* View() const { return view_; }
  // The selected cells (every cell when none is selected) as tab-separated lines, the header first.
  QString SelectionText() const;
  void CopySelection() const;
  // Writes the grid as shown (in its sorted order) as CSV, or as a workbook when the name ends in
  // ".xlsx"; false with the reason.
  bool Export(const QString& fileName, QString& error) const;
  // Of tables to go into a workbook, the grid's own is replaced by a copy in dir in the grid's
  // sorted order (none when the grid is not sorted): a workbook follows the sort as a CSV export
  // does. False with the reason when the copy cannot be written.
  bool SortedCopy(const QTemporaryDir& dir, std::vector<std::string>& tables, QString& error) const;

 private:
  void ExportDialog();
  bool WriteShown(const QString& fileName, QString& error) const;
  // Sizes the pinned sample column beside the grid to its column and row numbers.
  void PlacePinnedSample();
  QTableView* frozen_ = nullptr;
  bool pinned_ = false;  // the sample column shows in frozen_, not in the grid
  TResultsModel* model_;
  QTableView* view_;
  QLabel* title_;
  QString tableFile_;
  TFileAnswer fileAnswer_;
  char decimalSeparator_ = '.';
};

}  // namespace magmarin::ui
