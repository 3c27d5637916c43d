// Whole-run regression: the main job (forward crystallisation of the default melt to 25 %, output
// every 5 %) compared with approved files. The approved files were written by the program itself:
// this test detects a change of the results, not whether they are right; the models and the
// invariants of a run are checked against independent numbers by the other tests. When a result
// changes on purpose, regenerate the files in tests/data/approved with the command below in the
// same commit and say why:
//   magmarin run --calc fractional --stop frac=25 --output frac=5 --out DIR/default
//   magmarin run --calc reverse --melt "<MorbGlass below>" --model plagioclase=none \
//     --model clinopyroxene=none --stop fo=90 --output frac=2 --out DIR/morb
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

namespace {

using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

std::string Approved(const std::string& name) { return ReadFile(std::string(MAGMARIN_TEST_DATA) + "/approved/" + name); }

bool ParseNumber(const std::string& token, double& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(value);
}

// One unit of the last decimal a printed number shows ("1191.5" -> 0.1), so a value that lands on
// the other side of a rounding boundary on another compiler still matches.
double LastDigitUnit(const std::string& token) {
  size_t dot = token.find('.');
  if (dot == std::string::npos || token.find_first_of("eE") != std::string::npos) return 0;
  return std::pow(10.0, -static_cast<double>(token.size() - dot - 1));
}

// Numbers agree to a relative 1e-7 or one unit of their last printed decimal; other text exactly.
void ExpectSameToken(const std::string& expected, const std::string& actual, const std::string& where) {
  double e = 0, a = 0;
  if (ParseNumber(expected, e) && ParseNumber(actual, a)) {
    double tolerance = 1e-7 * std::max(1.0, std::fabs(e)) + LastDigitUnit(expected) * 1.0001;
    EXPECT_NEAR(a, e, tolerance) << where;
  } else {
    EXPECT_EQ(actual, expected) << where;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, separator)) out.push_back(cell);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) {
    // "Fo=" and "85.743;" stay apart from their punctuation so that the number compares as a number.
    size_t start = 0;
    for (size_t i = 0; i <= w.size(); ++i) {
      if (i == w.size() || w[i] == '=' || w[i] == ';' || w[i] == '(' || w[i] == ')') {
        if (i > start) out.push_back(w.substr(start, i - start));
        if (i < w.size()) out.push_back(std::string(1, w[i]));
        start = i + 1;
      }
    }
  }
  return out;
}

void CompareTable(const std::string& expected, const std::string& actual, const std::string& name) {
  std::vector<std::string> e = Lines(expected), a = Lines(actual);
  ASSERT_EQ(a.size(), e.size()) << name;
  ASSERT_FALSE(e.empty());
  std::vector<std::string> header = Split(e[0], ',');
  EXPECT_EQ(a[0], e[0]) << name << " header";
  for (size_t row = 1; row < e.size(); ++row) {
    std::vector<std::string> ec = Split(e[row], ','), ac = Split(a[row], ',');
    ASSERT_EQ(ac.size(), ec.size()) << name << " row " << row;
    for (size_t c = 0; c < ec.size(); ++c) {
      if (c < header.size() && header[c] == "Time") continue;  // elapsed seconds differ run to run
      ExpectSameToken(ec[c], ac[c], name + " row " + std::to_string(row) + " column " +
                                        (c < header.size() ? header[c] : std::to_string(c)));
    }
  }
}

void CompareReport(const std::string& approved, const std::string& out) {
  std::vector<std::string> expected = Lines(approved), actual = Lines(out);
  // The command line names the program's path and the test's folder.
  for (auto* lines : {&expected, &actual})
    std::erase_if(*lines, [](const std::string& l) { return l.rfind("Command line: ", 0) == 0; });
  ASSERT_EQ(actual.size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i) {
    std::vector<std::string> e = Words(expected[i]), a = Words(actual[i]);
    ASSERT_EQ(a.size(), e.size()) << "report line " << i + 1 << ":\n" << actual[i] << "\nexpected:\n" << expected[i];
    for (size_t w = 0; w < e.size(); ++w) ExpectSameToken(e[w], a[w], "report line " + std::to_string(i + 1));
  }
}

TEST(Regression, DefaultForwardRunMatchesTheApprovedReportAndTables) {
  auto dir = TempFolder("regression");
  TRun r = RunMagmarin("run --calc fractional --stop frac=25 --output frac=5 --out " + (dir / "default").string(),
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  CompareReport(Approved("default_forward_report.txt"), r.out);

  CompareTable(Approved("default_forward_FRAC__.csv"), ReadFile(dir / "default_FRAC__.csv"), "_FRAC__.csv");
  CompareTable(Approved("default_forward_FRAC__EL.csv"), ReadFile(dir / "default_FRAC__EL.csv"), "_FRAC__EL.csv");
  std::filesystem::remove_all(dir);
}

// Reverse crystallisation with olivine alone: a MORB glass back to the melt of Fo 90 olivine. The
// approved files were written before minerals on the liquidus together were added back together:
// a run with one mineral adds it exactly as it did then.
TEST(Regression, OlivineOnlyReverseRunMatchesTheApprovedReportAndTables) {
  const std::string MorbGlass =
      "SiO2=50.5,TiO2=1.5,Al2O3=15.0,FeO=9.5,MnO=0.17,MgO=7.5,CaO=11.5,Na2O=2.7,K2O=0.15,P2O5=0.15,Cr2O3=0.04";
  auto dir = TempFolder("regression_reverse");
  TRun r = RunMagmarin(
      "run --calc reverse --melt \"" + MorbGlass +
          "\" --model plagioclase=none --model clinopyroxene=none --stop fo=90 --output frac=2 --out " +
          (dir / "morb").string(),
      false);
  ASSERT_EQ(r.status, 0) << r.out;
  CompareReport(Approved("morb_reverse_report.txt"), r.out);
  CompareTable(Approved("morb_reverse_REV__.csv"), ReadFile(dir / "morb_REV__.csv"), "_REV__.csv");
  CompareTable(Approved("morb_reverse_REV__EL.csv"), ReadFile(dir / "morb_REV__EL.csv"), "_REV__EL.csv");
  std::filesystem::remove_all(dir);
}

}  // namespace
