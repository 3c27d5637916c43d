#include "results/workbook.h"
#include "results/file_io.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/library.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;

// The limits of the file format: rows and columns of a sheet, characters of a cell.
constexpr size_t MaxRows = 1048576;
constexpr size_t MaxColumns = 16384;
constexpr size_t MaxSheetName = 31;

char DetectTableDelimiter(const std::string& text) {
  const size_t end = text.find_first_of("\r\n");
  const std::string first = text.substr(0, end);
  if (!first.empty() &&
      (first.back() == ',' || first.back() == ';' || first.back() == '\t' || first.back() == '|'))
    return first.back();
  // A table written by another program: its most frequent separator.
  char best = ',';
  long most = 0;
  for (char c : {',', ';', '\t'}) {
    const long n = std::count(first.begin(), first.end(), c);
    if (n > most) most = n, best = c;
  }
  return best;
}

// Characters counted as a spreadsheet counts them: UTF-8 sequences are one character.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The last `count` characters of s.
std::string LastChars(const std::string& s, size_t count) {
  size_t total = CharCount(s);
  if (total <= count) return s;
  size_t skip = total - count, i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (skip == 0) break;
      --skip;
    }
  return s.substr(i);
}

}  // namespace

bool ReadResultTable(const std::string& fileName, std::vector<std::vector<std::string>>& rows,
                     std::string& error) {
  std::string text, systemReason;
  const TFileReadFault fault = ReadWholeFile(fileName, MaxTableFileBytes, text, systemReason);
  if (fault == TFileReadFault::Missing || fault == TFileReadFault::CannotOpen) {
    error = "Cannot open the table " + fileName + ".";
    return false;
  }
  if (fault != TFileReadFault::None) {
    error = "The table " + fileName + " " + FileReadFaultText(fault, MaxTableFileBytes, systemReason) + ".";
    return false;
  }
  const char delimiter = DetectTableDelimiter(text);
  // Magmarin ends every cell with the delimiter: the empty cell after the last one is no cell. A
  // table whose header does not end so is read as written.
  const size_t firstEnd = text.find_first_of("\r\n");
  const std::string first = text.substr(0, firstEnd);
  const bool trailingDelimiters = !first.empty() && first.back() == delimiter;
  std::vector<std::vector<std::string>> read;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, cellStarted = false, endsWithDelimiter = false;
  int line = 1;
  auto endRow = [&] {
    if (cellStarted || !row.empty()) {
      if (cellStarted || !endsWithDelimiter || !trailingDelimiters) row.push_back(cell);
      read.push_back(std::move(row));
    }
    row.clear();
    cell.clear();
    cellStarted = endsWithDelimiter = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    if (c == '"' && !cellStarted) {
      quoted = cellStarted = true;
    } else if (c == delimiter) {
      row.push_back(cell);
      cell.clear();
      cellStarted = false;
      endsWithDelimiter = true;
    } else if (c == '\n') {
      endRow();
      ++line;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the line end follows
    } else {
      cell += c;
      cellStarted = true;
      endsWithDelimiter = false;
    }
  }
  if (quoted) {
    error = "The table " + fileName + " ends inside a quoted cell (line " + std::to_string(line) + ").";
    return false;
  }
  endRow();
  rows = std::move(read);
  return true;
}

std::vector<std::string> FindResultTables(const std::string& stem) {
  const fs::path p(stem);
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  const std::string start = p.filename().string();
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= start.size() + 4 && name.compare(0, start.size(), start) == 0 &&
        name.compare(name.size() - 4, 4, ".csv") == 0 && it->is_regular_file(ec))
      found.push_back(p.parent_path().empty() ? name : (p.parent_path() / name).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string StemOfTable(const std::string& tableFile) {
  fs::path p(tableFile);
  std::string name = p.stem().string();
  name = name.size() > 2 ? name.substr(0, name.size() - 2) : std::string();
  if (name.empty()) return {};
  return p.parent_path().empty() ? name : (p.parent_path() / name).string();
}

std::string SheetName(const std::string& tableFile, std::vector<std::string>& used) {
  std::string name = fs::path(tableFile).filename().string();
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) name.resize(name.size() - 4);
  for (char& c : name)
    if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  if (name.empty()) name = "Sheet";
  // The kind of a table ("_FRAC__EL") sits at the end of its name: keep the end.
  if (CharCount(name) > MaxSheetName) name = "~" + LastChars(name, MaxSheetName - 1);
  std::string unique = name;
  for (int n = 2; std::any_of(used.begin(), used.end(),
                              [&](const std::string& u) { return SameIgnoringCase(u, unique); });
       ++n) {
    const std::string suffix = "(" + std::to_string(n) + ")";
    unique = (CharCount(name) + suffix.size() > MaxSheetName
                  ? "~" + LastChars(name, MaxSheetName - 1 - suffix.size())
                  : name) +
             suffix;
  }
  used.push_back(unique);
  return unique;
}

bool NumericCell(const std::string& cell, char decimalSeparator, double& value) {
  if (cell.empty()) return false;
  std::string text = cell;
  if (decimalSeparator != '.') {
    if (text.find('.') != std::string::npos) return false;
    std::replace(text.begin(), text.end(), decimalSeparator, '.');
  }
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool WriteWorkbook(const std::vector<std::string>& tables, const std::string& outFile, char decimalSeparator,
                   std::string& error) {
  // Read first: a table that cannot be read leaves no workbook behind.
  std::vector<std::vector<std::vector<std::string>>> contents(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) {
    if (!ReadResultTable(tables[t], contents[t], error)) return false;
    if (contents[t].size() > MaxRows) {
      error = "The table " + tables[t] + " has " + std::to_string(contents[t].size()) +
              " rows; a sheet holds at most " + std::to_string(MaxRows) + ".";
      return false;
    }
    for (size_t r = 0; r < contents[t].size(); ++r)
      if (contents[t][r].size() > MaxColumns) {
        error = "The table " + tables[t] + ", row " + std::to_string(r + 1) + " has more than " +
                std::to_string(MaxColumns) + " cells, more than a sheet holds.";
        return false;
      }
  }

  const std::string temp = outFile + ".part";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go to disk as they are written: tables may be long
  lxw_workbook* book = workbook_new_opt(temp.c_str(), &options);
  if (book == nullptr) {
    error = "Cannot create the workbook " + outFile + ".";
    return false;
  }
  std::vector<std::string> used;
  std::string fault;
  for (size_t t = 0; t < tables.size() && fault.empty(); ++t) {
    const std::string sheetName = SheetName(tables[t], used);
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.c_str());
    if (sheet == nullptr) {
      fault = "Cannot add the sheet \"" + sheetName + "\" for the table " + tables[t] + ".";
      break;
    }
    worksheet_freeze_panes(sheet, 1, 0);
    const auto& rows = contents[t];
    for (size_t r = 0; r < rows.size() && fault.empty(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) {
        // Labels without the blanks the classic tables pad them with, as the tidy tables have them.
        const std::string cell = r == 0 ? Trim(rows[r][c]) : rows[r][c];
        if (cell.empty()) continue;
        double number = 0;
        const lxw_error e = r > 0 && NumericCell(cell, decimalSeparator, number)
                                ? worksheet_write_number(sheet, static_cast<lxw_row_t>(r),
                                                         static_cast<lxw_col_t>(c), number, nullptr)
                                : worksheet_write_string(sheet, static_cast<lxw_row_t>(r),
                                                         static_cast<lxw_col_t>(c), cell.c_str(), nullptr);
        if (e != LXW_NO_ERROR) {
          fault = "The table " + tables[t] + ", row " + std::to_string(r + 1) + ", cell " +
                  std::to_string(c + 1) + " cannot go into the workbook: " + lxw_strerror(e) + ".";
          break;
        }
      }
  }
  const lxw_error closed = workbook_close(book);
  std::error_code ec;
  if (!fault.empty() || closed != LXW_NO_ERROR) {
    fs::remove(temp, ec);
    error =
        !fault.empty() ? fault : "Cannot write the workbook " + outFile + ": " + lxw_strerror(closed) + ".";
    return false;
  }
  fs::rename(temp, outFile, ec);
  if (ec) {
    fs::remove(temp, ec);
    error = "Cannot write the workbook " + outFile + " (" + ec.message() + ").";
    return false;
  }
  return true;
}

bool ExportTablesToWorkbook(const std::string& stem, const std::string& outFile, char decimalSeparator,
                            std::vector<std::string>& sheets, std::string& error) {
  sheets = FindResultTables(stem);
  if (sheets.empty()) {
    error = "No result tables found for " + stem + " (no file " + stem + "*.csv): nothing to export.";
    return false;
  }
  return WriteWorkbook(sheets, outFile, decimalSeparator, error);
}

}  // namespace magmarin
