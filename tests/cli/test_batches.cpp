// Batches, provenance and the usual spellings, as a user runs them: --data on the commands that take
// one melt, the run's record of how it was made, buffer and redox conventions, D values from the
// command line, the model list's legend and the melt models' notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

std::string Fixture(const std::string& name) {
  return std::string(MAGMARIN_TEST_DATA) + "/datafiles/" + name;
}

// The cells of the lines of a CSV text without quoted cells, the header first.
std::vector<std::vector<std::string>> Cells(const std::string& text, char delimiter = ',') {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells(1);
    for (char c : line) {
      if (c == delimiter)
        cells.emplace_back();
      else
        cells.back() += c;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The samples of tests/data/datafiles/batch.csv; "B-2 no iron" has neither FeO nor Fe2O3.
const std::vector<std::string> kSamples = {"B-1", "B-2 no iron", "B-3"};
const std::string kB1 =
    "SiO2=49.5,TiO2=1.2,Al2O3=15.0,Fe2O3=1.5,FeO=8.2,MnO=0.17,MgO=9.0,CaO=11.5,Na2O=2.6,K2O=0.3,"
    "P2O5=0.1";

// redox, melt and saturation over a file of three samples, the second without iron: one block of
// rows per sample, the sample without iron saying why in its place, the others complete and equal
// to the same melt given alone; exit status 1 (a sample failed) and a count on standard error.
TEST(Batches, EveryCommandTakesADataFileAndReportsABadSampleInItsPlace) {
  struct TCommand {
    std::string name, args, why;  // why: the cell or line that says why B-2 has no values
  };
  const TCommand commands[] = {
      {"redox", "--t-c 1200", "holds no iron"},
      {"melt", "--t-c 1200", "holds no iron"},
      {"saturation", "--t-c 1200 --p-kbar 1", "holds no iron"},
      {"liquidus", "--mineral olivine", "holds no iron"},
  };
  for (const TCommand& c : commands) {
    SCOPED_TRACE(c.name);
    TRun csv = RunMagmarin(c.name + " " + c.args + " --data " + Fixture("batch.csv") + " --csv", false);
    EXPECT_EQ(csv.status, 1) << csv.out;
    const auto rows = Cells(csv.out);
    ASSERT_GT(rows.size(), 3u) << csv.out;
    std::map<std::string, std::vector<std::vector<std::string>>> bySample;
    for (size_t i = 1; i < rows.size(); ++i) bySample[rows[i][0]].push_back(rows[i]);
    ASSERT_EQ(bySample.size(), 3u) << csv.out;
    EXPECT_EQ(bySample["B-1"].size(), bySample["B-3"].size());
    bool said = false;
    for (const auto& row : bySample["B-2 no iron"])
      for (const std::string& cell : row) said = said || cell.find(c.why) != std::string::npos;
    EXPECT_TRUE(said) << csv.out;
    for (const char* good : {"B-1", "B-3"})
      for (const auto& row : bySample[good])
        for (const std::string& cell : row) EXPECT_EQ(cell.find("iron"), std::string::npos) << good;

    // B-1 alone, given on the command line: the same numbers.
    TRun alone = RunMagmarin(c.name + " " + c.args + " --melt \"" + kB1 + "\" --csv", false);
    ASSERT_EQ(alone.status, 0) << alone.out;
    const auto single = Cells(alone.out);
    const auto& batch = bySample["B-1"];
    ASSERT_EQ(single.size() - 1, batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
      const auto& one = single[i + 1];
      // Single melts of redox and melt keep their table without Sample (and Note, before the last
      // cell, Warning); the other commands name the sample in their first cell, "CommandLine" for a
      // melt given alone.
      if (one.size() < batch[i].size()) {
        ASSERT_FALSE(one.empty());
        for (size_t j = 0; j + 1 < one.size(); ++j) EXPECT_EQ(batch[i][j + 1], one[j]) << "row " << i;
        EXPECT_EQ(batch[i].back(), one.back()) << "row " << i;
      } else {
        for (size_t j = 1; j < one.size(); ++j) EXPECT_EQ(batch[i][j], one[j]) << "row " << i;
      }
    }

    TRun text = RunMagmarin(c.name + " " + c.args + " --data " + Fixture("batch.csv"));
    EXPECT_EQ(text.status, 1);
    for (const std::string& s : kSamples) EXPECT_NE(text.out.find(s), std::string::npos) << s;
    EXPECT_NE(text.out.find("magmarin " + c.name + ": 3 samples: 2 calculated, 1 failed"), std::string::npos)
        << text.out;
  }
}

// A run records how it was made: the report opens with the version, the command line, the melt's
// origin and every setting that differs from the defaults, and PREFIX_run.txt holds the same lines.
TEST(Batches, ARunRecordsItsProvenance) {
  fs::path dir = TempFolder("provenance");
  const std::string out = (dir / "p").string();
  TRun r = RunMagmarin(
      "run --calc fractional --data " + Fixture("batch.csv") +
          " --sample B-1 --step 0.05 --stop frac=2 --buffer NNO-1 --d olivine:Ni=12.5 --out " + out,
      false);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string run = ReadFile(dir / "p_FRAC_run.txt");
  for (const std::string& line :
       {std::string("Program: Magmarin 4.2.0.1 (April 2025)\n"), std::string("Command line: "),
        " --sample B-1 --step 0.05 --stop frac=2 --buffer NNO-1 --d olivine:Ni=12.5 --out " + out + "\n",
        // The melt as run, with every component: the file may change after the run.
        "Data file: " + fs::path(Fixture("batch.csv")).lexically_normal().string() +
            ", sample \"B-1\" (SiO2=49.5,TiO2=1.2,",
        std::string("Settings that differ from the program's defaults:\n"),
        std::string("   Parameters.fugacity.BufShift = -1 (default 0)\n"),
        std::string("   Parameters.fugacity.NBuf = Ni-NiO (default QFM)\n"),
        std::string("   Parameters.CalcStep = 0.05 (default 0.01)\n"),
        std::string("   Parameters.stop_conditions.LastFrac = 2 (default 0)\n"),
        std::string("   Olivine.D.Ni = 12.5 (default 0)\n")}) {
    EXPECT_NE(run.find(line), std::string::npos) << line << "\n" << run;
  }
  EXPECT_EQ(run.find("Saving_Dir"), std::string::npos) << run;  // where the tables go is in the command line
  // The report opens with the same lines; the file ends with how the run ended.
  const std::string outcome = "Outcome: completed\n";
  ASSERT_GT(run.size(), outcome.size());
  EXPECT_EQ(run.substr(run.size() - outcome.size()), outcome) << run;
  EXPECT_EQ(r.out.rfind(run.substr(0, run.size() - outcome.size()), 0), 0u)
      << "the report opens with the same lines:\n"
      << r.out.substr(0, 2000);

  // Nothing changed: said so.
  TRun plain = RunMagmarin("run --calc fractional --out " + (dir / "q").string(), false);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_NE(ReadFile(dir / "q_FRAC_run.txt").find("\nSettings: the program's defaults\n"), std::string::npos);
  EXPECT_NE(plain.out.find("Melt: \"MagmarinDefault\", the program's default melt (SiO2="),
            std::string::npos);

  // A melt given on the command line is recorded with every component it is run with, volatiles and
  // traces too, under names --melt reads back.
  RunMagmarin("run --calc fractional --melt \"" + kB1 + ",H2O=4,CO2=500,Ni=150\" --model fluid=Iacono12 --stop frac=1 --out " +
                  (dir / "w").string(),
              false);
  const std::string wet = ReadFile(dir / "w_FRAC_run.txt");
  EXPECT_NE(wet.find(", given with --melt (SiO2="), std::string::npos) << wet;
  for (const char* part : {",H2O_wt%=4", ",CO2_ppm=500", ",Ni_ppm=150"})
    EXPECT_NE(wet.find(part), std::string::npos) << part << "\n" << wet;
  fs::remove_all(dir);
}

// The usual spellings of buffers and of the melt's redox ratio give the same answers as the
// program's own.
TEST(Batches, UsualSpellingsOfBuffersAndRedoxRatios) {
  struct TSame {
    std::string a, b;
  };
  const TSame same[] = {
      {"redox --csv --buffer FMQ+1", "redox --csv --buffer QFM --shift 1"},
      {"redox --csv --buffer iw-0.5", "redox --csv --buffer Fe-W --shift -0.5"},
      {"redox --csv --buffer Ni-NiO+2", "redox --csv --buffer NNO --shift 2"},
      {"saturation --csv --t-c 1150 --p-kbar 1 --buffer HM",
       "saturation --csv --t-c 1150 --p-kbar 1 --buffer MH"},
      {"liquidus --csv --fe3-fet 0.1", "liquidus --csv --fe2-fe3 9"},
      {"saturation --csv --t-c 1150 --p-kbar 1 --fe3-fet 0.25",
       "saturation --csv --t-c 1150 --p-kbar 1 --fe2-fe3 3"},
  };
  for (const TSame& s : same) {
    SCOPED_TRACE(s.a);
    TRun a = RunMagmarin(s.a, false), b = RunMagmarin(s.b, false);
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.out, b.out);
  }
  fs::path dir = TempFolder("spellings");
  TRun a = RunMagmarin(
      "run --calc fractional --stop frac=1 --tidy --fe3-fet 0.2 --out " + (dir / "a").string(), false);
  TRun b = RunMagmarin("run --calc fractional --stop frac=1 --tidy --fe2-fe3 4 --out " + (dir / "b").string(),
                       false);
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(ReadFile(dir / "a_FRAC__.csv"), ReadFile(dir / "b_FRAC__.csv"));
  fs::remove_all(dir);

  struct TRefused {
    std::string args, says;
  };
  const TRefused refused[] = {
      {"run --calc fractional --buffer QFM+1 --shift 1", "give it once"},
      {"run --calc fractional --buffer QFM+12", "-10..10"},
      {"run --calc fractional --buffer XYZ+1", "FMQ, IW, HM and MW"},
      {"run --calc fractional --fe3-fet 0.2 --fe2-fe3 4", "exclude each other"},
      {"run --calc fractional --fe3-fet 0", "0.00991..0.999"},
      {"redox --buffer QFM+1 --shift 1", "give it once"},
      {"liquidus --fe3-fet 1", "0.00991..0.999"},
      {"saturation --t-c 1200 --p-kbar 1 --fe3-fet 0.2 --buffer NNO", "exclude each other"},
  };
  for (const TRefused& r : refused) {
    TRun run = RunMagmarin(r.args);
    EXPECT_NE(run.status, 0) << r.args;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << r.args << "\n" << run.out;
  }
}

// The report's "Ds for phases" row of a mineral, cut into its cells.
std::vector<std::string> DRow(const std::string& report, const std::string& mineralShort) {
  const size_t table = report.find("Ds for phases:");
  if (table == std::string::npos) return {};
  std::istringstream in(report.substr(table));
  std::vector<std::string> cells;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != mineralShort) continue;
    for (std::string w; words >> w;) cells.push_back(w);
    break;
  }
  return cells;
}

// D values and methods from the command line reach the run: the report shows them under "Ds for
// phases" (columns Ni, La), and a D-set file saved with them gives the same table.
TEST(Batches, DValuesAndTraceModelsFromTheCommandLine) {
  fs::path dir = TempFolder("dvalues");
  const std::string melt = "--melt \"" + kB1 + ",Ni=150,La=5\" --stop frac=1 --model plagioclase=none";
  TRun r = RunMagmarin("run --calc fractional " + melt + " --d olivine:Ni=12.5 --d olivine:La=0.0007 --out " +
                           (dir / "d").string(),
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(DRow(r.out, "Olv"), (std::vector<std::string>{"12.5", "0.0007"})) << r.out.substr(0, 3000);

  r = RunMagmarin(
      "run --calc fractional " + melt + " --trace-model olivine=Beatt91 --out " + (dir / "t").string(),
      false);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(DRow(r.out, "Olv").size(), 2u) << r.out.substr(0, 3000);
  EXPECT_EQ(DRow(r.out, "Olv")[0], "Beatt91");

  // The same settings saved as a D-set file and loaded with --dset.
  const std::string dset = (dir / "set.MgmDSet").string();
  {
    std::ostringstream text;
    text << "MagmarinDSet\t1\n";
    const char* minerals[] = {"Olivine", "Plagioclase", "Clinopyroxene", "Orthopyroxene", "Pigeonite",
                              "Spinel",  "Ilmenite",    "Magnetite",     "Sulfide",       "Fluid",
                              "Sulfate", "Quartz",      "Orthoclase",    "Nepheline",     "Leucite"};
    const char* elements[] = {"Li", "B",  "Be", "Sc", "V",  "Co", "Ni", "Cu", "Zn", "Ga", "Rb", "Sr", "Y",
                              "Zr", "Nb", "Ru", "Rd", "Pd", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Sm", "Eu",
                              "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "Re", "Os", "Ir",
                              "Pt", "Pb", "Th", "U",  "H",  "C+", "S-", "S+", "Cl", "O",  "C-"};
    for (const char* m : minerals)
      for (const char* e : elements)
        text << m << '\t' << e << '\t'
             << (std::string(m) == "Olivine" && std::string(e) == "Ni" ? "7.25" : "0") << "\t\"Kd\"\n";
    text << "end\n";
    std::ofstream(dset) << text.str();
  }
  r = RunMagmarin("run --calc fractional " + melt + " --dset " + dset + " --out " + (dir / "s").string(),
                  false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(DRow(r.out, "Olv"), (std::vector<std::string>{"7.25", "0"}));
  EXPECT_NE(ReadFile(dir / "s_FRAC_run.txt").find("Options.FileWith_D_Values = \"" + dset + "\""),
            std::string::npos);

  struct TRefused {
    std::string args, says;
  };
  const TRefused refused[] = {
      {"--d olivine:Xx=1", "unknown element \"Xx\""},
      {"--d olivine=1", "names no element"},
      {"--d olivine:Ni=-1", "0..100000000"},
      {"--d garnet:Ni=1", "unknown mineral \"garnet\""},
      {"--trace-model plagioclase=Beatt91", "into another phase"},
      {"--trace-model olivine:La=Beatt91", "not La"},
      {"--trace-model olivine=Nobody", "Blundy & Wood 1991"},
      {"--dset " + (dir / "missing.MgmDSet").string(), "could not load a D set"},
  };
  for (const TRefused& c : refused) {
    TRun bad = RunMagmarin("run --calc fractional " + c.args);
    EXPECT_EQ(bad.status, 1) << c.args;
    EXPECT_NE(bad.out.find(c.says), std::string::npos) << c.args << "\n" << bad.out;
  }
  fs::remove_all(dir);
}

// magmarin models explains its columns and marks the models this version cannot run.
TEST(Batches, ModelsExplainTheirColumnsAndAvailability) {
  TRun r = RunMagmarin("models");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Columns: ", 0), 0u) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("Avail: - when its equations are not in this version"), std::string::npos);
  EXPECT_NE(r.out.find("Default MLA Avail\n"), std::string::npos);
  TRun json = RunMagmarin("models --json");
  ASSERT_EQ(json.status, 0);
  const size_t models = [&] {
    size_t n = 0;
    for (size_t at = json.out.find("\"position\""); at != std::string::npos;
         at = json.out.find("\"position\"", at + 1))
      ++n;
    return n;
  }();
  size_t available = 0;
  for (size_t at = json.out.find("\"available\": "); at != std::string::npos;
       at = json.out.find("\"available\": ", at + 1))
    ++available;
  EXPECT_EQ(available, models);
  EXPECT_NE(json.out.find("\"name\": \"Ford et al. 1983\""), std::string::npos);
  EXPECT_NE(json.out.find("\"mla\": true, \"available\": true}"), std::string::npos);
}

// melt says which models take no account of a component the melt holds, instead of printing the
// dry value without comment.
TEST(Batches, MeltNamesTheComponentsAModelIgnores) {
  TRun wet = RunMagmarin("melt --melt \"" + kB1 + ",H2O=0.5,CO2=500,Cr2O3=0.05\"");
  ASSERT_EQ(wet.status, 0) << wet.out;
  EXPECT_NE(
      wet.out.find("Note: Bottinga & Weill 1972: the model takes no H2O (0.5 wt%), CO2 (500 ppm) and Cr2O3 "
                   "(0.05 wt%): its value is that of the melt without them"),
      std::string::npos)
      << wet.out;
  EXPECT_NE(
      wet.out.find("Note: Giordano & Dingwell 2003: the model takes no H2O (0.5 wt%) and CO2 (500 ppm)"),
      std::string::npos);
  TRun chromium = RunMagmarin("melt --melt \"" + kB1 + ",Cr2O3=0.1\"");
  EXPECT_NE(chromium.out.find(
                "Note: Bottinga & Weill 1972: the model takes no Cr2O3 (0.1 wt%): its value is that of "
                "the melt without it\n"),
            std::string::npos)
      << chromium.out;
  EXPECT_EQ(chromium.out.find("Lange & Carmichael 1987: the model takes"), std::string::npos);
  TRun dry = RunMagmarin("melt --melt \"" + kB1 + "\"");
  EXPECT_EQ(dry.out.find("Note:"), std::string::npos) << dry.out;

  TRun csv = RunMagmarin("melt --csv --data " + Fixture("batch.csv"), false);
  const auto rows = Cells(csv.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Sample", "Model", "Quantity", "Value", "Note", "Warning"}));
  int noted = 0;
  for (const auto& row : rows)
    if (row.size() == 6 && row[0] == "B-3" && row[4].empty() &&
        row[5].find("takes no H2O (2 wt%)") != std::string::npos)
      ++noted;
  // Every quantity of the four dry models (their viscosities twice, as ln poise and log10 Pa s);
  // Giordano, Russell & Dingwell 2008 takes the H2O.
  EXPECT_EQ(noted, 7);
}

// Decimal commas: asked for, the tables carry them between semicolons; a semicolon file whose
// numbers carry them is read so without being asked.
TEST(Batches, DecimalCommas) {
  fs::path dir = TempFolder("comma");
  const std::string file = (dir / "comma.csv").string();
  std::ofstream(file) << "Sample;SiO2;TiO2;Al2O3;Fe2O3;FeO;MnO;MgO;CaO;Na2O;K2O;P2O5;H2O\n"
                         "B-1;49,5;1,2;15;1,5;8,2;0,17;9;11,5;2,6;0,3;0,1;\n";
  TRun detected = RunMagmarin("redox --csv --data " + file, false);
  TRun given = RunMagmarin("redox --csv --data " + Fixture("batch.csv"), false);
  ASSERT_EQ(detected.status, 0) << detected.out;
  const auto a = Cells(detected.out), b = Cells(given.out);
  ASSERT_GT(a.size(), 2u);
  for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]);  // B-1 comes first in both

  TRun comma = RunMagmarin("redox --csv --decimal-comma --data " + file, false);
  const auto c = Cells(comma.out, ';');
  ASSERT_EQ(c.size(), a.size()) << comma.out;
  EXPECT_EQ(c[0], a[0]);
  for (size_t i = 1; i < a.size(); ++i) {
    std::string v = a[i][3];
    for (char& ch : v)
      if (ch == '.') ch = ',';
    EXPECT_EQ(c[i][3], v);
  }
  fs::remove_all(dir);
}

}  // namespace
