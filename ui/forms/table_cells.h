// The cells of a result table's rows as the window's results grid and plots read them: a column
// found by its label, a cell as a number.
#pragma once

#include <string>
#include <vector>

namespace magmarin::ui {

// A row of cells as written (results/tables.h TTableRow::Cells).
using TTableRow = std::vector<std::string>;

// The place of a column found by its label, blanks around it ignored; -1 when the table has none.
int ColumnOf(const TTableRow& header, const std::string& label);
// Every place of such a label, in order (two models may share a short name).
std::vector<int> ColumnsOf(const TTableRow& header, const std::string& label);

// A cell as a number written with decimalSeparator; NaN for an empty cell, "N/A", "n.d." or text.
double CellValue(const TTableRow& row, int column, char decimalSeparator);

}  // namespace magmarin::ui
