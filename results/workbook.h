// Result tables gathered into one spreadsheet workbook (.xlsx): one sheet per table, named after
// its file, numbers as numeric cells and the header row frozen. Written with libxlsxwriter, so no
// spreadsheet program is needed on the machine.
#pragma once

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

// The tables of a run stem ("results/run1_FRAC"): the files of its folder whose names start with
// the stem's name and end in ".csv", sorted by name.
std::vector<std::string> FindResultTables(const std::string& stem);

// The stem a chosen table stands for: the name without its extension, shortened by two characters,
// so that "run1_FRAC__.csv" gives "run1_FRAC" and "run1_FRAC__EL.csv" gives "run1_FRAC__".
std::string StemOfTable(const std::string& tableFile);

// The sheet name of a table: its file name without ".csv", characters a sheet name cannot hold
// replaced by "_", the end kept when it is longer than 31 characters, and made unique among `used`
// (letter case ignored, as spreadsheet programs compare them). The name is added to `used`.
std::string SheetName(const std::string& tableFile, std::vector<std::string>& used);

// True when the cell is a number, read with `decimalSeparator`.
bool NumericCell(const std::string& cell, char decimalSeparator, double& value);

// Writes the tables into outFile, one sheet each in the order given (through a temporary file
// renamed into place), the labels of the header row without blanks around them. False with a
// reason naming the table and line at fault.
bool WriteWorkbook(const std::vector<std::string>& tables, const std::string& outFile, char decimalSeparator,
                   std::string& error);

// Every table of the stem into outFile; false with a reason when there is none or writing fails.
// `sheets` receives the tables written.
bool ExportTablesToWorkbook(const std::string& stem, const std::string& outFile, char decimalSeparator,
                            std::vector<std::string>& sheets, std::string& error);

}  // namespace magmarin
