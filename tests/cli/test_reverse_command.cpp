// magmarin run --calc reverse as a user runs it: a MORB glass taken back to the melt of Fo 90
// olivine, the exclusion limits, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

namespace {

namespace fs = std::filesystem;

using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

const std::string Morb =
    "--melt \"SiO2=50.5,TiO2=1.5,Al2O3=15.0,FeO=9.5,MnO=0.17,MgO=7.5,CaO=11.5,Na2O=2.7,K2O=0.15,P2O5=0.15,"
    "Cr2O3=0.04\"";
// Olivine the only mineral with a model, as the README's example.
const std::string OlivineAlone = " --model plagioclase=none --model clinopyroxene=none";

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string c; std::getline(in, c, ',');) cells.push_back(Trimmed(c));
  return cells;
}

// The olivine of the last block of the report (the final composition), Fo in mol%.
double FinalFo(const std::string& report) {
  const size_t final = report.rfind("The final composition:");
  const size_t fo = report.find("Fo= ", final);
  return fo == std::string::npos ? -1 : std::stod(report.substr(fo + 4));
}

// The README's example: a MORB glass back to the melt in equilibrium with Fo 90 olivine. The run
// stops at the first step whose olivine reaches Fo 90 from below, and the table has one row per
// block of the report, each adding up the starting melt and the olivine added back (less the
// oxygen the buffer gave).
TEST(ReverseCommand, AMorbGlassBackToFo90Olivine) {
  const fs::path dir = TempFolder("reverse_cli_morb");
  TRun r = RunMagmarin("run --calc reverse " + Morb + OlivineAlone + " --stop fo=90 --output frac=5 --out " +
                           (dir / "morb").string(),
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Modelling reverse of fractional crystallisation"), std::string::npos);
  EXPECT_NE(r.out.find("   Final Olv composition: Fo = 90 mol%"), std::string::npos);
  const double fo = FinalFo(r.out);
  EXPECT_GE(fo, 90.0);
  EXPECT_LT(fo, 90.01);

  std::stringstream table(ReadFile(dir / "morb_REV__.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(table, line));
  const std::vector<std::string> header = Cells(line);
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  for (const char* name :
       {"MgO_melt", "Temperature", "Olv_Fo", "Olv_Kd", "Starting_melt_%", "Olv_%", "Sample"})
    ASSERT_TRUE(column.count(name)) << name << " in " << line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(table, line)) rows.push_back(Cells(line));
  size_t blocks = 0;
  for (size_t at = r.out.find("Proportions (wt%) : The starting melt"); at != std::string::npos;
       at = r.out.find("Proportions (wt%) : The starting melt", at + 1))
    ++blocks;
  ASSERT_EQ(rows.size(), blocks);
  ASSERT_GE(rows.size(), 3u);
  double lastT = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), header.size());
    const double start = std::stod(row[column["Starting_melt_%"]]), olivine = std::stod(row[column["Olv_%"]]);
    EXPECT_NEAR(start + olivine, 100, 0.1);
    EXPECT_GT(std::stod(row[column["Temperature"]]), lastT);  // the melt grows hotter
    lastT = std::stod(row[column["Temperature"]]);
    EXPECT_EQ(row[column["Sample"]], "CommandLine");
  }
  EXPECT_NEAR(std::stod(rows.back()[column["Olv_Fo"]]), fo, 0.001);
  fs::remove_all(dir);
}

// Exclusion limits are settings of the run: its header lists them, and a mineral that reaches its
// limit is reported as excluded.
TEST(ReverseCommand, ExclusionLimitsReachTheRun) {
  const fs::path dir = TempFolder("reverse_cli_exclude");
  TRun r = RunMagmarin("run --calc reverse " + Morb +
                           " --model \"plagioclase=Ariskin et al. 1993\" --exclude plagioclase:t=1220"
                           " --exclude plagioclase:comp=90 --stop fo=90 --out " +
                           (dir / "x").string(),
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* text : {"Parameters for excluding Plagioclase from calculations:",
                           "   Upper temperature limit for Plagioclase: 1220(C)",
                           "   Upper compositional limit for Plagioclase (An): 90 mol%",
                           "Plagioclase will be excluded from calculations after this step"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  fs::remove_all(dir);
}

// Exit statuses as for every run: 0 completed, 1 refused or failed, 3 ended before its stop.
TEST(ReverseCommand, ExitStatusesSayHowTheRunEnded) {
  const fs::path dir = TempFolder("reverse_cli_exit");
  const std::string out = " --out " + (dir / "e").string();
  const std::string noCaNa =
      " --model olivine=none --model clinopyroxene=none --model \"plagioclase=Ariskin et al. 1993\" --melt "
      "\"SiO2=50,Al2O3=15,FeO=9,MgO=10,K2O=3\" --stop frac=5";
  struct TCase {
    std::string args;
    int status;
    std::string text;
  };
  const TCase cases[] = {
      {"--exclude olivine:t=1200", 1, "olivine is never excluded"},
      {"--exclude ilmenite:fo=80", 1, "unknown limit \"fo\" for Ilmenite"},
      {"--frac olivine=50", 1, "--frac applies to --calc fractional only"},
      {"--recharge crystals=5", 1, "apply to --calc fractional only"},
      // MgO above olivine's own: the melt becomes the olivine added and the run ends early.
      {"--stop mgo=60 --step 1", 3, "ended before its stop condition: the melt is 99 % added crystals"},
      // A melt the only chosen model cannot take: the model fails the run, or with the mineral left
      // out nothing has a liquidus.
      {noCaNa, 1, "cannot run: Model Ariskin et al. 1993 cannot be applied to this melt"},
      {noCaNa + " --allow-missing-models", 1,
       "No minerals left in calculations with CommandLine. Calculation aborted."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    TRun r = RunMagmarin("run --calc reverse " + c.args + out);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
  TRun forward = RunMagmarin("run --calc fractional --exclude plagioclase:t=1200" + out);
  EXPECT_EQ(forward.status, 1);
  EXPECT_NE(forward.out.find("--exclude applies to --calc reverse only"), std::string::npos) << forward.out;
  fs::remove_all(dir);
}

}  // namespace
