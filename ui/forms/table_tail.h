// The rows of a result table read while a run still appends to it, for the window's plots and
// results grid: each call hands over the records completed since the last one, never a row the
// run is writing. A row is written whole (results/tables.h), so a record is complete at its line
// end outside quotes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace magmarin::ui {

using TTableRow = std::vector<std::string>;

class TTableTail {
 public:
  // delimiter: the CSV_Delimiter of the run that writes the table.
  TTableTail(std::string path, char delimiter);

  // The header row, once read (empty before).
  const TTableRow& Header() const { return header_; }
  // The data rows completed since the last call. A file that is missing or not yet written gives
  // none; a file that became shorter (a new run of the same prefix) is read again from its start.
  std::vector<TTableRow> ReadNew();

 private:
  std::string path_;
  char delimiter_;
  std::uintmax_t offset_ = 0;
  TTableRow header_;
};

// The cells of complete records of `text`, split at `delimiter` (quoted cells may hold it, doubled
// quotes and line breaks); the empty cell after a trailing delimiter is not a cell. `used` receives
// the bytes of text that the records took (an unfinished record at the end is left).
std::vector<TTableRow> SplitTableRecords(const std::string& text, char delimiter, std::size_t& used);

// The place of a column found by its label, blanks around it ignored; -1 when the table has none.
int ColumnOf(const TTableRow& header, const std::string& label);
// Every place of such a label, in order (two models may share a short name).
std::vector<int> ColumnsOf(const TTableRow& header, const std::string& label);

// A cell as a number written with decimalSeparator; NaN for an empty cell, "N/A", "n.d." or text.
double CellValue(const TTableRow& row, int column, char decimalSeparator);

}  // namespace magmarin::ui
