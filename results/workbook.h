// Result tables gathered into one spreadsheet workbook (.xlsx): one sheet per table, named after
// its file, numbers as numeric cells and the header row frozen. Written with libxlsxwriter, so no
// spreadsheet program is needed on the machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace magmarin {

inline constexpr const char* WorkbookExtension = ".xlsx";

// The cells of a result table, row by row. The cell delimiter is the character that ends the header
// row (every row of a result table ends with it), and the empty cell after that last delimiter is
// not a cell of the table; a table of another program is split at its most frequent separator.
// Quoted cells may hold the delimiter, quotes (doubled) and line breaks.
bool ReadResultTable(const std::string& fileName, std::vector<std::vector<std::string>>& rows,
                     std::string& error);

// The same, one row at a time, the file read in pieces: a table of any length takes the memory of
// its longest row.
class TTableRowReader {
 public:
  // The longest row read: far above any row of a result table, far below memory.
  static constexpr std::size_t MaxRowBytes = std::size_t{16} << 20;

  TTableRowReader() = default;
  ~TTableRowReader();
  TTableRowReader(const TTableRowReader&) = delete;
  TTableRowReader& operator=(const TTableRowReader&) = delete;

  // Opens the file and reads its delimiter from the header row. False with the reason.
  bool Open(const std::string& fileName, std::string& error);
  // The next row; false at the end (error empty) or on a fault (error says which and where).
  bool Next(std::vector<std::string>& row, std::string& error);

 private:
  bool Fill();
  std::string fileName_, buffer_, fault_;
  std::size_t pos_ = 0, bytes_ = 0;
  int fd_ = -1, line_ = 1;
  bool eof_ = false, trailingDelimiters_ = false;
  char delimiter_ = ',';
};

// The tables of a run stem ("results/run1_FRAC"): its main and elements tables, by their exact
// names (RunTableFiles), those that are regular files, sorted by name. Another file of the folder
// whose name starts with the stem ("run1_FRAC_notes.csv") is the user's, not the run's.
std::vector<std::string> FindResultTables(const std::string& stem);

// The stem a chosen table stands for: "run1_FRAC__.csv" and "run1_FRAC__EL.csv" give "run1_FRAC";
// empty for a file that is no table of a run.
std::string StemOfTable(const std::string& tableFile);

// The sheet name of a table: its file name without ".csv", characters a sheet name cannot hold
// replaced by "_", the end kept when it is longer than 31 characters, and made unique among `used`
// (letter case ignored, as spreadsheet programs compare them). The name is added to `used`.
std::string SheetName(const std::string& tableFile, std::vector<std::string>& used);

// True when the cell is a number, read with `decimalSeparator`.
bool NumericCell(const std::string& cell, char decimalSeparator, double& value);

// Writes the tables into outFile, one sheet each in the order given, the labels of the header row
// without blanks around them. The tables are read and written a row at a time (memory does not
// grow with their length), through a TOutputFile renamed into place once complete. False with a
// reason naming the table and line at fault, or the lack of memory.
// `stop`, when set, is looked at every row: once true the workbook is given up (its temporary file
// removed, outFile as it was) with "Interrupted".
bool WriteWorkbook(const std::vector<std::string>& tables, const std::string& outFile, char decimalSeparator,
                   std::string& error, const std::atomic<bool>* stop = nullptr);

// Every table of the stem into outFile; false with a reason when there is none or writing fails.
// `sheets` receives the tables written.
bool ExportTablesToWorkbook(const std::string& stem, const std::string& outFile, char decimalSeparator,
                            std::vector<std::string>& sheets, std::string& error,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace magmarin
