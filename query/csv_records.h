// The CSV of the experiment files a user may give (validate's mineral-liquid pairs, the
// crystallisation series): records cut once by the same rules for every reader.
#pragma once

#include <string>
#include <vector>

namespace magmarin::query {

struct TCsvRecord {
  std::vector<std::string> Cells;
  int Line = 0;  // where the record starts in its file
};

// The records of CSV text (RFC 4180 quotes: a quoted cell may hold the delimiter, line breaks and
// doubled quotes). Blank lines hold no record; a byte-order mark is no part of the first label.
// False with the line of a quote never closed.
bool CutCsvRecords(const std::string& text, char delimiter, std::vector<TCsvRecord>& records, int& badLine);

// The delimiter of the header row: commas, else semicolons, else tabs.
char CsvHeaderDelimiter(const std::string& text);

// An empty cell, or one of the usual words for a value not determined ("n.d.", "nd", "nan").
bool NotGivenCell(const std::string& cell);

}  // namespace magmarin::query
