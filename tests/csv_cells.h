// The cells of one line of a table the program wrote, read independently of the program's own
// reader so that a test of the writer does not lean on the code it checks.
#pragma once

#include <string>
#include <vector>

namespace magmarin::testing {

// A cell in double quotes may hold the delimiter; "" inside it stands for one quote. Cells are not
// trimmed. trailing: the line ends with a delimiter (the classic tables), so its last, empty cell
// is dropped.
inline std::vector<std::string> CsvCells(const std::string& line, char delimiter = ',', bool trailing = false) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
        cells.back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        cells.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == delimiter) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  if (trailing && cells.back().empty()) cells.pop_back();
  return cells;
}

}  // namespace magmarin::testing
