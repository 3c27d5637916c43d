#include "ui/forms/table_tail.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/library.h"
#include "results/workbook.h"

namespace magmarin::ui {

TTableTail::TTableTail(std::string path, char delimiter) : path_(std::move(path)), delimiter_(delimiter) {}

std::vector<TTableRow> TTableTail::ReadNew() {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path_, ec);
  if (ec) return {};
  if (size < offset_) {  // the table was made again
    offset_ = 0;
    header_.clear();
  }
  if (size == offset_) return {};
  std::ifstream in(path_, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string text(static_cast<std::size_t>(size - offset_), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::size_t used = 0;
  std::vector<TTableRow> rows = SplitTableRecords(text, delimiter_, used);
  offset_ += used;
  if (header_.empty() && !rows.empty()) {
    header_ = std::move(rows.front());
    rows.erase(rows.begin());
  }
  return rows;
}

std::vector<TTableRow> SplitTableRecords(const std::string& text, char delimiter, std::size_t& used) {
  std::vector<TTableRow> rows;
  used = 0;
  TTableRow row;
  std::string cell;
  bool quoted = false, cellStarted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (i + 1 == text.size()) {
        return rows;  // the closing quote may be followed by a doubled one not yet written
      } else {
        quoted = false;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = cellStarted = true;
    } else if (c == delimiter) {
      row.push_back(std::move(cell));
      cell.clear();
      cellStarted = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!cell.empty() || cellStarted) row.push_back(std::move(cell));
      cell.clear();
      cellStarted = false;
      if (!row.empty()) rows.push_back(std::move(row));  // a blank line is no record
      row.clear();
      used = i + 1;
    } else {
      cell += c;
      cellStarted = true;
    }
  }
  return rows;
}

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
