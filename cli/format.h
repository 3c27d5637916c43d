// Small text helpers of the command line.
#pragma once

#include <cstdio>
#include <string>

namespace magmarin::cli {

inline std::string FixedNumber(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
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
