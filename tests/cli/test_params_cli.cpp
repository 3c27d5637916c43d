// Parameter files, the last result and workbooks from the command line: a run from a saved file
// gives the tables of the run that saved it, options override the file, and damaged files or
// missing tables are refused with what is wrong.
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

// A table with the cells of its elapsed-time column emptied: the only cells that differ between
// two runs of the same settings.
std::string WithoutTime(const std::string& table) {
  std::istringstream in(table);
  std::string line, out;
  int timeColumn = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
    if (timeColumn < 0)
      for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] == "Time") timeColumn = static_cast<int>(i);
    if (timeColumn >= 0 && static_cast<size_t>(timeColumn) < cells.size() && out.size() > 0)
      cells[static_cast<size_t>(timeColumn)].clear();
    for (const std::string& c : cells) out += c + ",";
    out += "\n";
  }
  return out;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Settings away from the defaults in every part of a forward run: melt with a volatile and
// traces, model, fractionation, redox, pressure path, step, stop and output.
const std::string Settings =
    "--melt SiO2=49.5,TiO2=1.2,Al2O3=15,FeO=9.5,MgO=9.8,CaO=11.5,Na2O=2.6,K2O=0.3,Cl=300,La=5,Ni=180 "
    "--model olivine=Herzb02 --frac olivine=70 --buffer NNO --shift -0.5 --p-kbar 2 --dpdf 1@10 --step 0.05 "
    "--stop frac=12 --output frac=3";

TEST(ParamsCommand, ARunFromASavedFileGivesTheTablesOfTheRunThatSavedIt) {
  const fs::path dir = TempFolder("params_cli_same");
  const std::string file = (dir / "basalt.MgmParam").string();
  TRun saved = RunMagmarin("params save " + file + " " + Settings);
  ASSERT_EQ(saved.status, 0) << saved.out;
  EXPECT_NE(saved.out.find("Parameters saved to " + file), std::string::npos) << saved.out;

  TRun direct = RunMagmarin("run --calc fractional " + Settings + " --out " + (dir / "a/run").string());
  ASSERT_EQ(direct.status, 0) << direct.out;
  TRun fromFile =
      RunMagmarin("run --calc fractional --params " + file + " --out " + (dir / "b/run").string());
  ASSERT_EQ(fromFile.status, 0) << fromFile.out;
  for (const char* table : {"run_FRAC__.csv", "run_FRAC__EL.csv"}) {
    SCOPED_TRACE(table);
    const std::string a = ReadFile(dir / "a" / table), b = ReadFile(dir / "b" / table);
    EXPECT_GT(Lines(a), 3);
    EXPECT_EQ(WithoutTime(b), WithoutTime(a));
  }
  // The same report after the lines that say how each run was started (the command line and where
  // the melt came from); the settings they list are the same too.
  auto report = [](const std::string& out) { return out.substr(out.find("Settings that differ")); };
  EXPECT_EQ(report(fromFile.out), report(direct.out));

  // Options given with the file override it: an earlier stop gives fewer rows.
  TRun overridden = RunMagmarin("run --calc fractional --params " + file + " --stop frac=6 --out " +
                                (dir / "c/run").string());
  ASSERT_EQ(overridden.status, 0) << overridden.out;
  EXPECT_LT(Lines(ReadFile(dir / "c/run_FRAC__.csv")), Lines(ReadFile(dir / "a/run_FRAC__.csv")));

  // params show names models by name and every setting with its value.
  TRun shown = RunMagmarin("params show " + file);
  ASSERT_EQ(shown.status, 0) << shown.out;
  for (const char* part :
       {"CalcStep = 0.05", "NBuf = Ni-NiO", "BufShift = -0.5", "SelectedModel = Herzberg & O'Hara 2002",
        "Frac_Percent = 70", "Followed volatiles = Cl", "Followed traces = Ni La", "Pressure_step = true"})
    EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n" << shown.out.substr(0, 3000);
  fs::remove_all(dir);
}

TEST(ParamsCommand, BadOptionsAndBadFilesAreRefused) {
  const fs::path dir = TempFolder("params_cli_refused");
  const std::string file = (dir / "x.MgmParam").string();
  struct TCase {
    std::string Args;
    std::vector<std::string> Parts;
  };
  std::ofstream(dir / "cut.MgmParam")
      << "<?xml version=\"1.0\"?>\n<MagmarinParameters version=\"420\">\n  <Parameters";
  const std::vector<TCase> cases = {
      // params save reads the options of run with the same rules.
      {"params save " + file + " --step 30", {"--step", "25"}},
      {"params save " + file + " --model olivine=Nope", {"unknown Olivine model \"Nope\""}},
      {"params save " + file + " --calc forward", {"unknown calculation \"forward\""}},
      {"run --calc fractional --params " + (dir / "none.MgmParam").string(),
       {"--params", "none.MgmParam", "cannot be opened"}},
      {"run --calc fractional --params " + (dir / "cut.MgmParam").string(),
       {"--params", "cut.MgmParam, line 3, element <Parameters>", "cut short"}},
      {"params show " + (dir / "cut.MgmParam").string(), {"cut.MgmParam, line 3"}},
      {"run --calc fractional --last-result " + (dir / "none.DAT").string(),
       {"File " + (dir / "none.DAT").string() +
        " with the results of the previous calculation does not exist"}},
      {"run --calc fractional --last-result " + file + " --melt SiO2=50", {"exclude each other"}},
      {"export-xlsx " + (dir / "nothing").string(),
       {"No result tables found for " + (dir / "nothing").string()}},
  };
  for (const TCase& c : cases) {
    TRun r = RunMagmarin(c.Args);
    EXPECT_EQ(r.status, 1) << c.Args << "\n" << r.out;
    for (const std::string& part : c.Parts)
      EXPECT_NE(r.out.find(part), std::string::npos) << c.Args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(file));
  fs::remove_all(dir);
}

TEST(ParamsCommand, ARunStartsFromTheLastResult) {
  const fs::path dir = TempFolder("params_cli_last");
  // The layout of LAST_RES.DAT: radius, an ignored number, 12 oxides, then the name.
  std::ofstream(dir / "LAST_RES.DAT") << "120 0\n49 1.1 15.5 0 9.5 0.15 9 11.5 2.6 0.3 0.1 0.05 MI-7 host\n";
  TRun r = RunMagmarin("run --calc fractional --stop frac=1 --last-result " +
                       (dir / "LAST_RES.DAT").string() + " --out " + (dir / "run").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"MI-7 host\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Start     49.00  1.10 15.50  0.00  9.50  0.15  9.00 11.50  2.60  0.30  0.10  0.05"),
            std::string::npos)
      << r.out;
  fs::remove_all(dir);
}

TEST(ParamsCommand, TheTablesOfARunBecomeOneWorkbook) {
  const fs::path dir = TempFolder("params_cli_xlsx");
  const std::string stem = (dir / "run").string();
  TRun r = RunMagmarin("run --calc fractional --stop frac=2 --out " + stem + " --xlsx");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Workbook " + stem + "_FRAC.xlsx: run_FRAC__.csv, run_FRAC__EL.csv"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(stem + "_FRAC.xlsx").substr(0, 2), "PK");
  // Either table of a run stands for the run.
  TRun e = RunMagmarin("export-xlsx " + stem + "_FRAC__EL.csv " + (dir / "both.xlsx").string());
  ASSERT_EQ(e.status, 0) << e.out;
  EXPECT_NE(e.out.find("2 sheets (run_FRAC__.csv, run_FRAC__EL.csv)"), std::string::npos) << e.out;
  EXPECT_TRUE(fs::exists(dir / "both.xlsx"));
  fs::remove_all(dir);
}

TEST(ParamsCommand, HelpNamesTheNewOptions) {
  TRun run = RunMagmarin("run --help");
  for (const char* o : {"--params", "--last-result", "--xlsx"})
    EXPECT_NE(run.out.find(o), std::string::npos) << o;
  TRun save = RunMagmarin("params save --help");
  for (const char* o :
       {"--melt", "--model", "--stop", "--params", "--save-data-file-name", "--save-dset-file-name"})
    EXPECT_NE(save.out.find(o), std::string::npos) << o;
  TRun xlsx = RunMagmarin("export-xlsx --help");
  EXPECT_NE(xlsx.out.find("PREFIX"), std::string::npos);
}

}  // namespace
