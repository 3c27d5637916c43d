// Runs that must end, faults that must lose nothing: the bounds of a forward run, hostile input,
// write faults and signals, each checked on what the user keeps (whole table rows, an exit status
// that is not 0, a message naming the cause).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

namespace fs = std::filesystem;
using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

namespace {

// The cells of a table's lines (every cell ends with the delimiter; no cell of these runs is
// quoted).
std::vector<std::vector<std::string>> TableRows(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells(1);
    for (char c : line) {
      if (c == ',') cells.emplace_back();
      else cells.back() += c;
    }
    rows.push_back(cells);
  }
  return rows;
}

// Every line of the table is whole: it ends with a line break and has the header's cells.
// Returns the number of data rows.
int WholeRows(const fs::path& file) {
  const std::string text = ReadFile(file);
  EXPECT_FALSE(text.empty()) << file;
  if (text.empty()) return 0;
  EXPECT_EQ(text.back(), '\n') << file << " ends inside a row";
  const auto rows = TableRows(file);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].size(), rows[0].size()) << file << " row " << i;
  return static_cast<int>(rows.size()) - 1;
}

// The values of one column of a table, by its header.
std::vector<double> Column(const fs::path& file, const std::string& header) {
  const auto rows = TableRows(file);
  std::vector<double> values;
  if (rows.empty()) return values;
  size_t at = 0;
  // Header cells are padded to the width of their numbers.
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  };
  while (at < rows[0].size() && trimmed(rows[0][at]) != header) ++at;
  EXPECT_LT(at, rows[0].size()) << header;
  for (size_t i = 1; i < rows.size(); ++i)
    if (at < rows[i].size()) values.push_back(std::stod(rows[i][at]));
  return values;
}

}  // namespace

// Every step takes a share of the melt that is left, so a stop that is never met ran for ever and
// filled the disk. Stops that cannot be met are refused before the first step; a run that stops
// coming closer to its stop ends with the reason and exit status 3, its rows whole.
TEST(RunBounds, AStopThatCanNeverBeMetIsRefusedBeforeTheFirstStep) {
  fs::path dir = TempFolder("bounds_refused");
  struct TCase {
    std::string args, reason;
  };
  const TCase cases[] = {
      {"--recharge mgo=99 --stop temp=0", "a run ends below 600 °C, so 0 °C is never reached"},
      {"--stop fo=0.5", "a run ends when olivine falls below Fo 1, so Fo 0.5 is never reached"},
      {"--stop frac=100", "so 100 % crystallised is never reached"},
      {"--model olivine=none --model plagioclase=Arisk93 --stop fo=80",
       "the Fo stop needs a model for Olivine, and none is chosen"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    TRun r = RunMagmarin("run --calc fractional " + c.args + " --out " + (dir / "x").string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("failed: its stop condition can never be met: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(WholeRows(dir / "x_FRAC__.csv"), 0);
  }
  // One stop that can be met is enough.
  TRun r = RunMagmarin("run --calc fractional --stop temp=0 --stop frac=2 --out " + (dir / "y").string());
  EXPECT_EQ(r.status, 0) << r.out;
  fs::remove_all(dir);
}

TEST(RunBounds, ARechargeThatKeepsTheMeltFromItsStopEndsTheRun) {
  fs::path dir = TempFolder("bounds_recharge");
  // The recharge brings MgO back above 8 wt% at every step: 5 wt% is never reached.
  TRun r = RunMagmarin("run --calc fractional --recharge mgo=8 --stop mgo=5 --out " + (dir / "x").string());
  EXPECT_EQ(r.status, 3) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_NE(r.out.find("ended before its stop condition: its stop condition cannot be reached with these settings: "
                       "the run came no closer to it in 6932 steps"),
            std::string::npos);
  const int rows = WholeRows(dir / "x_FRAC__.csv");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 7000);  // at most a row per step of the window, not a disk full of them
  EXPECT_EQ(WholeRows(dir / "x_FRAC__EL.csv"), rows);
  for (double mgo : Column(dir / "x_FRAC__.csv", "MgO_melt")) EXPECT_GT(mgo, 5);
  fs::remove_all(dir);
}

// A run that leaves the ranges its models were calibrated for ends there (exit 3, the reason on
// standard error) instead of writing rows of nonsense: olivine from the default melt down to
// 196 °C, a 99 % SiO2 melt at -173 °C, a pressure path driven to 265 kbar.
TEST(RunBounds, ARunLeavingThePhysicalRangesEndsBeforeWritingNonsense) {
  fs::path dir = TempFolder("bounds_ranges");
  struct TCase {
    std::string args, reason;
  };
  const TCase cases[] = {
      {"--stop frac=90 --output frac=1", "the liquidus of Olivine fell below 600 °C"},
      {"--melt SiO2=99,MgO=0.5,FeO=0.5 --stop frac=90", "the liquidus of Olivine fell below 600 °C"},
      {"--dpdt -1000 --stop frac=50 --output frac=1", "the pressure path rose above 100 kbar"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path out = dir / ("x" + std::to_string(++n));
    TRun r = RunMagmarin("run --calc fractional " + c.args + " --out " + out.string());
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ended before its stop condition: " + c.reason), std::string::npos) << r.out;
    const fs::path table = out.string() + "_FRAC__.csv";
    WholeRows(table);
    for (double t : Column(table, "Temperature")) EXPECT_GE(t, 600);
    for (double p : Column(table, "Pressure(kbar)")) EXPECT_LE(p, 100);
    for (double fo : Column(table, "Fo_magma")) EXPECT_GE(fo, 1);
    EXPECT_EQ(r.out.find("nan"), std::string::npos);
    EXPECT_EQ(r.out.find("inf "), std::string::npos);
  }
  fs::remove_all(dir);
}

// Every reader takes files from other people: one as large as a device (/dev/zero) is refused with
// a message instead of aborting when memory runs out.
TEST(HostileInput, EveryReaderBoundsWhatItReads) {
  struct TCase {
    std::string args, message;
  };
  const TCase cases[] = {
      {"dset check /dev/zero", "/dev/zero: the file is larger than 16 MiB"},
      {"dset show /dev/zero", "/dev/zero: the file is larger than 16 MiB"},
      {"params show /dev/zero", "The parameter file /dev/zero is larger than 16 MiB"},
      {"run --calc fractional --params /dev/zero", "The parameter file /dev/zero is larger than 16 MiB"},
      {"run --calc fractional --last-result /dev/zero", "Cannot retrieve the results of the previous calculation"},
      {"run --calc mla --all --data /dev/zero", "File /dev/zero is larger than 256 MiB"},
      {"liquidus --data /dev/zero", "File /dev/zero is larger than 256 MiB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    TRun r = RunMagmarin(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 128) << "killed by a signal";
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}
