#include "query/csv_records.h"

#include "core/library.h"

namespace magmarin::query {

bool CutCsvRecords(const std::string& text, char delimiter, std::vector<TCsvRecord>& records, int& badLine) {
  size_t i = 0;
  int line = 1;
  // A byte-order mark is no part of the first label.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < text.size()) {
    TCsvRecord r;
    r.Line = line;
    std::string cell;
    bool quoted = false, anything = false;
    for (;;) {
      if (i >= text.size()) {
        if (quoted) {
          badLine = r.Line;
          return false;
        }
        break;
      }
      const char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell += '"';
            i += 2;
          } else {
            quoted = false;
            ++i;
          }
        } else {
          if (c == '\n') ++line;
          cell += c;
          ++i;
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
        anything = true;
        ++i;
      } else if (c == delimiter) {
        r.Cells.push_back(cell);
        cell.clear();
        anything = true;
        ++i;
      } else if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        break;
      } else {
        cell += c;
        if (c != ' ' && c != '\t') anything = true;
        ++i;
      }
    }
    if (!anything) continue;
    r.Cells.push_back(cell);
    records.push_back(std::move(r));
  }
  return true;
}

char CsvHeaderDelimiter(const std::string& text) {
  const std::string first = text.substr(0, text.find_first_of("\r\n"));
  for (char d : {',', ';', '\t'})
    if (first.find(d) != std::string::npos) return d;
  return ',';
}

bool NotGivenCell(const std::string& cell) {
  const std::string t = LowerCase(Trim(cell));
  return t.empty() || t == "n.d." || t == "nd" || t == "n.d" || t == "nan";
}

}  // namespace magmarin::query
