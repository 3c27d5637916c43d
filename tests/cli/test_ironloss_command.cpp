// magmarin run --calc ironloss as a user runs it: one inclusion from the command line and its
// melt read back by the next run, the host Fo and final FeO* of each sample of a data file, a
// sample without them, and the settings the calculation needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

const std::string Inclusion =
    "SiO2=49.5,TiO2=1.0,Al2O3=15.5,FeO=8.0,MnO=0.15,MgO=10.5,CaO=11.5,Na2O=2.4,K2O=0.3,"
    "P2O5=0.1,Cr2O3=0.06";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

std::string LineStarting(const std::string& text, const std::string& start) {
  for (const std::string& l : Lines(text))
    if (l.rfind(start, 0) == 0) return l;
  return {};
}

// Cells of a table by column label, one map per row.
std::vector<std::vector<std::pair<std::string, std::string>>> Rows(const fs::path& file) {
  std::vector<std::string> lines = Lines(ReadFile(file));
  auto split = [](const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
    return cells;
  };
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = split(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = split(lines[i]);
    std::vector<std::pair<std::string, std::string>> row;
    for (size_t j = 0; j < header.size() && j < cells.size(); ++j) row.emplace_back(header[j], cells[j]);
    rows.push_back(row);
  }
  return rows;
}

std::string Cell(const std::vector<std::pair<std::string, std::string>>& row, const std::string& label) {
  for (const auto& [k, v] : row)
    if (k == label) return v;
  return "missing " + label;
}

TEST(IronLossCommand, ReconstructsAnInclusionAndTheNextRunStartsFromItsMelt) {
  const fs::path dir = TempFolder("irl_cli_one");
  TRun r = RunMagmarin("run --calc ironloss --melt \"" + Inclusion +
                       "\" --host-fo 88 --final-feo 9.5 --out " + (dir / "mi").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Correcting MI in olivine for post-entrapment re-equilibration"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Inclusion No. 1"), std::string::npos);
  const std::string result = LineStarting(r.out, "Result   ");
  ASSERT_FALSE(result.empty()) << r.out;
  const auto rows = Rows(dir / "mi_IRL__.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Cell(rows[0], "Sample"), "CommandLine");
  EXPECT_EQ(Cell(rows[0], "FO_Host"), "88");
  EXPECT_EQ(Cell(rows[0], "FEO_Final"), "9.5");
  EXPECT_NEAR(std::stod(Cell(rows[0], "FEO*")), 9.5, 0.015);
  EXPECT_LT(std::stod(Cell(rows[0], "OL_PER")), 0);  // iron was lost: olivine added back
  EXPECT_EQ(Rows(dir / "mi_IRL__EL.csv").size(), 1u);
  ASSERT_TRUE(fs::exists(dir / "LAST_RES.DAT"));

  // The trapped melt read back as the starting melt: the start line shows the result line's
  // oxides, and reconstructing it again with the same host and target leaves it as it is.
  TRun again = RunMagmarin("run --calc ironloss --last-result " + (dir / "LAST_RES.DAT").string() +
                           " --host-fo 88 --final-feo 9.5 --out " + (dir / "again").string());
  ASSERT_EQ(again.status, 0) << again.out;
  const std::string start = LineStarting(again.out, "Start    ");
  ASSERT_FALSE(start.empty()) << again.out;
  EXPECT_EQ(start.substr(9), result.substr(9));
  const auto rows2 = Rows(dir / "again_IRL__.csv");
  ASSERT_EQ(rows2.size(), 1u);
  EXPECT_EQ(Cell(rows2[0], "Sample"), "CommandLine");
  EXPECT_NEAR(std::stod(Cell(rows2[0], "OL_PER")), 0, 0.05);
}

TEST(IronLossCommand, EachSampleOfADataFileHasItsOwnHostAndTarget) {
  const fs::path dir = TempFolder("irl_cli_file");
  const fs::path data = dir / "inclusions.csv";
  std::ofstream(data) << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,Host_Fo,Final_FeO\n"
                         "MI-1,49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1,88,9.5\n"
                         "MI-2,50.5,1.2,15.8,7.5,0.16,8.5,11.8,2.6,0.4,0.1,86.5,9\n"
                         "MI-3,49.0,0.9,15.0,8.5,0.15,11.0,11.2,2.3,0.3,0.1,,9.8\n";
  // MI-3 gives no host Fo: the whole-file run stops there with the program's message.
  TRun r =
      RunMagmarin("run --calc ironloss --data " + data.string() + " --all --out " + (dir / "a").string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(
      r.out.find(
          " The data file chosen does not contain values for host Fo (column Host_Fo) of the inclusions. "
          "Add required data and reload the file."),
      std::string::npos)
      << r.out;
  auto rows = Rows(dir / "a_IRL__.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[0], "FO_Host"), "88");
  EXPECT_EQ(Cell(rows[1], "FO_Host"), "86.5");
  EXPECT_EQ(Cell(rows[1], "FEO_Final"), "9");
  EXPECT_EQ(Cell(rows[1], "Number"), "2");

  // --host-fo gives the samples without one theirs; the file's values stay.
  r = RunMagmarin("run --calc ironloss --data " + data.string() + " --all --host-fo 89 --out " +
                  (dir / "b").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("3 samples: 3 completed"), std::string::npos) << r.out;
  rows = Rows(dir / "b_IRL__.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Cell(rows[0], "FO_Host"), "88");
  EXPECT_EQ(Cell(rows[2], "FO_Host"), "89");
  EXPECT_EQ(Cell(rows[2], "Sample"), "MI-3");
  for (const auto& row : rows)
    EXPECT_NEAR(std::stod(Cell(row, "FEO*")), std::stod(Cell(row, "FEO_Final")), 0.1) << Cell(row, "Sample");

  // One sample takes its own values from the file; an option replaces them.
  r = RunMagmarin("run --calc ironloss --data " + data.string() + " --sample MI-2 --out " +
                  (dir / "c").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Cell(Rows(dir / "c_IRL__.csv").at(0), "FO_Host"), "86.5");
  r = RunMagmarin("run --calc ironloss --data " + data.string() + " --sample MI-2 --host-fo 87 --out " +
                  (dir / "d").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Cell(Rows(dir / "d_IRL__.csv").at(0), "FO_Host"), "87");
}

// Without the options an inclusion takes the program's host Fo and final FeO*; values outside
// what an olivine and a melt can have are refused.
TEST(IronLossCommand, TheHostFoAndTargetFeOHaveDefaultsAndLimits) {
  const fs::path dir = TempFolder("irl_cli_defaults");
  TRun r = RunMagmarin("run --calc ironloss --melt \"" + Inclusion + "\" --out " + (dir / "d").string());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = Rows(dir / "d_IRL__.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Cell(rows[0], "FO_Host"), "90.31");
  EXPECT_EQ(Cell(rows[0], "FEO_Final"), "9");
  for (const std::string& args : {std::string("--host-fo 100"), std::string("--host-fo 0"),
                                  std::string("--final-feo 0"), std::string("--final-feo x")}) {
    r = RunMagmarin("run --calc ironloss --out " + (dir / "e").string() + " " + args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find(args.substr(0, args.find(' ')) + ": "), std::string::npos) << args << "\n" << r.out;
  }
}

// --last-result without a file reads LAST_RES.DAT where a reconstruction writes it, beside the
// tables of --out; it looked in the program's folder instead, where no run leaves one.
TEST(IronLossCommand, TheLastResultIsFoundWhereTheReconstructionLeftIt) {
  const fs::path dir = TempFolder("irl_cli_last");
  TRun r = RunMagmarin("run --calc ironloss --melt \"" + Inclusion +
                       "\" --host-fo 88 --final-feo 9.5 --out " + (dir / "mi").string());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(fs::exists(dir / "LAST_RES.DAT"));
  r = RunMagmarin("run --calc fractional --stop frac=1 --last-result --out " + (dir / "next").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("the result of the previous calculation"), std::string::npos) << r.out;
  fs::remove_all(dir);
}

// A melt given on the command line without the host's Fo or the trapped melt's FeO*: the
// reconstruction takes the program's defaults and a warning names each value used.
TEST(IronLossCommand, AnInclusionWithoutHostOrTargetSaysWhichValuesItUsed) {
  const fs::path dir = TempFolder("irl_cli_defaults");
  TRun r = RunMagmarin("run --calc ironloss --melt \"" + Inclusion + "\" --out " + (dir / "d").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(
      r.out.find(
          "The inclusion is given no host olivine Fo (--host-fo): the reconstruction uses Fo 90.31 mol%"),
      std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("The inclusion is given no FeO* of the trapped melt (--final-feo): the reconstruction uses "
                 "FeO* 9 wt%"),
      std::string::npos)
      << r.out;
  r = RunMagmarin("run --calc ironloss --host-fo 88 --final-feo 9.5 --melt \"" + Inclusion + "\" --out " +
                  (dir / "e").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("The inclusion is given no"), std::string::npos) << r.out;
}

}  // namespace
