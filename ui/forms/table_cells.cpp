#include "ui/forms/table_cells.h"

#include <cmath>
#include <limits>

#include "core/library.h"
#include "results/workbook.h"

namespace magmarin::ui {

int ColumnOf(const TTableRow& header, const std::string& label) {
  const std::string want = Trim(label);
  for (std::size_t i = 0; i < header.size(); ++i)
    if (Trim(header[i]) == want) return static_cast<int>(i);
  return -1;
}

std::vector<int> ColumnsOf(const TTableRow& header, const std::string& label) {
  std::vector<int> out;
  const std::string want = Trim(label);
  for (std::size_t i = 0; i < header.size(); ++i)
    if (Trim(header[i]) == want) out.push_back(static_cast<int>(i));
  return out;
}

double CellValue(const TTableRow& row, int column, char decimalSeparator) {
  double v = std::numeric_limits<double>::quiet_NaN();
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return v;
  double x = 0;
  if (NumericCell(Trim(row[static_cast<std::size_t>(column)]), decimalSeparator, x) && std::isfinite(x))
    v = x;
  return v;
}

}  // namespace magmarin::ui
