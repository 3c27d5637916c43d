// Small text helpers of the command line.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/library.h"
#include "results/file_io.h"

namespace magmarin::cli {

inline std::string FixedNumber(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  // A tiny negative result of an iteration (Fo of a melt without MgO) would read "-0.00".
  if (buf[0] == '-' && std::string(buf + 1).find_first_not_of("0.") == std::string::npos)
    return std::string(buf + 1);
  return buf;
}

// FixedNumber, or "n/a" for a value that is not a finite number (an undefined model result).
inline std::string FixedOrNA(double value, int decimals) {
  return std::isfinite(value) ? FixedNumber(value, decimals) : "n/a";
}

// A CSV field, quoted when it holds a comma, a quotation mark or a line break.
inline std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One row of a Model,Quantity,Value table; NaN when the model gives no value.
struct TModelValue {
  std::string model, quantity;
  double value;
};

// The table with its header; a value that is not a finite number is written as an empty field.
inline void WriteModelValueCsv(const std::vector<TModelValue>& rows, std::ostream& out) {
  out << "Model,Quantity,Value\n";
  for (const TModelValue& r : rows)
    out << CsvField(r.model) << ',' << CsvField(r.quantity) << ','
        << (std::isfinite(r.value) ? FloatToStr(r.value) : "") << '\n';
}

// Runs write on standard output when File is empty or "-", else on the named file (written whole,
// never half); false with the system's reason when the file cannot be written. Standard output is
// checked once at the end of the program.
inline bool WriteToFileOrStdout(const std::string& File, const std::function<void(std::ostream&)>& write,
                                std::string* reason = nullptr) {
  if (File.empty() || File == "-") {
    write(std::cout);
    return true;
  }
  std::ostringstream out;
  write(out);
  std::string why;
  if (WriteWholeFile(File, out.str(), why)) return true;
  if (reason != nullptr) *reason = why;
  return false;
}

inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

inline const char* JsonBool(bool b) { return b ? "true" : "false"; }

}  // namespace magmarin::cli
