// What a petrologist relies on in magmarin run: each sample's own conditions from its data file,
// trace elements that partition, warnings where the program changes or assumes something, and
// table labels whose units say what the cells hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

using magmarin::testing::CsvCells;
using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

const char* const MORB =
    "SiO2=50.5,TiO2=1.5,Al2O3=15,FeO=9.5,MnO=0.17,MgO=7.5,CaO=11.5,Na2O=2.7,K2O=0.15,P2O5=0.15";

// The rows of a tidy table by its header labels.
struct TTable {
  std::vector<std::string> Labels;
  std::vector<std::vector<std::string>> Rows;
  int Column(const std::string& label) const {
    for (size_t i = 0; i < Labels.size(); ++i)
      if (Labels[i] == label) return static_cast<int>(i);
    return -1;
  }
  double Number(size_t row, const std::string& label) const {
    const int c = Column(label);
    if (c < 0 || row >= Rows.size() || static_cast<size_t>(c) >= Rows[row].size() || Rows[row][c].empty())
      return NAN;
    return std::stod(Rows[row][static_cast<size_t>(c)]);
  }
};

TTable ReadTable(const fs::path& file) {
  TTable t;
  std::stringstream s(ReadFile(file));
  std::string line;
  if (std::getline(s, line)) t.Labels = CsvCells(line);
  while (std::getline(s, line))
    if (!line.empty()) t.Rows.push_back(CsvCells(line));
  return t;
}

// The rows of a table without their sample names: a sample's rows from a whole-file run against
// the rows of the same melt run alone.
std::vector<std::string> RowsOf(const TTable& t, const std::string& sample) {
  std::vector<std::string> out;
  const int c = t.Column("Sample");
  for (const auto& row : t.Rows) {
    if (c >= 0 && row.at(static_cast<size_t>(c)) != sample) continue;
    std::string joined;
    for (size_t i = 0; i < row.size(); ++i)
      if (static_cast<int>(i) != c) joined += row[i] + ",";
    out.push_back(joined);
  }
  return out;
}

// A data file whose samples carry their own pressure and redox gives, sample by sample, the rows
// that the options give each melt run alone.
TEST(RunTrust, ConditionsFromTheDataFileAreThoseOfTheOptions) {
  const fs::path dir = TempFolder("trust_conditions");
  const fs::path data = dir / "samples.csv";
  std::ofstream(data) << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,P_kbar,dQFM,Fe3Fet_Liq\n"
                         "A,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1,2,1,\n"
                         "B,49.0,1.1,16.0,9.4,0.17,7.9,12.0,2.4,0.25,0.12,5,,0.15\n"
                         "C,49.5,1.0,15.5,9.0,0.16,8.5,11.5,2.5,0.2,0.1,,,\n";
  struct TSample {
    std::string name, melt, options;
  };
  const std::vector<TSample> samples = {
      {"A", "SiO2=50.1,TiO2=1.2,Al2O3=15.3,FeO=9.1,MnO=0.15,MgO=8.2,CaO=11.9,Na2O=2.6,K2O=0.3,P2O5=0.1",
       "--p-kbar 2 --buffer QFM+1"},
      {"B", "SiO2=49.0,TiO2=1.1,Al2O3=16.0,FeO=9.4,MnO=0.17,MgO=7.9,CaO=12.0,Na2O=2.4,K2O=0.25,P2O5=0.12",
       "--p-kbar 5 --fe3-fet 0.15"},
      {"C", "SiO2=49.5,TiO2=1.0,Al2O3=15.5,FeO=9.0,MnO=0.16,MgO=8.5,CaO=11.5,Na2O=2.5,K2O=0.2,P2O5=0.1", ""},
  };
  const std::map<std::string, std::string> calcs = {
      {"fractional", "_FRAC__.csv"}, {"reverse", "_REV__.csv"}, {"mla", "_MLA__.csv"}};
  for (const auto& [calc, suffix] : calcs) {
    SCOPED_TRACE(calc);
    const std::string common = "run --calc " + calc + " --tidy --jobs 1 --stop frac=6 --output frac=3 ";
    TRun all = RunMagmarin(common + "--data " + data.string() + " --all --out " + (dir / "all").string());
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find("each sample's own conditions from the columns P_kbar, dQFM, Fe3Fet_Liq"),
              std::string::npos);
    const TTable whole = ReadTable(dir / ("all" + suffix));
    for (const TSample& s : samples) {
      TRun one = RunMagmarin(common + "--melt \"" + s.melt + "\" " + s.options + " --out " +
                             (dir / s.name).string());
      ASSERT_EQ(one.status, 0) << one.out;
      const std::vector<std::string> alone = RowsOf(ReadTable(dir / (s.name + suffix)), "CommandLine");
      ASSERT_FALSE(alone.empty());
      EXPECT_EQ(RowsOf(whole, s.name), alone) << s.name;
    }
  }
}

// A MORB following Ni, Cu and Sr with the shipped basaltic D set and a sulfide model: Ni falls while
// olivine crystallises, Sr while plagioclase does, and Cu stays near the level at which the sulfide
// holds it. Without D values each of them only rises, as the run warns.
TEST(RunTrust, BasaltDSetPartitionsNiSrAndCu) {
  const fs::path dir = TempFolder("trust_dset");
  const std::string melt = std::string(MORB) + ",Ni=150,Cu=100,Sr=130,S=1100";
  const std::string common =
      "run --calc fractional --tidy --stop frac=50 --output frac=5 --model plagioclase=Arisk93 "
      "--model clinopyroxene=Arisk93 --model sulfide=\"O'Neill 2021\" --model sulfate=\"Ca sulphate\" "
      "--melt \"" +
      melt + "\" ";
  TRun r = RunMagmarin(common + "--dset basalt --out " + (dir / "d").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("perfectly incompatible"), std::string::npos) << r.out;
  const TTable t = ReadTable(dir / "d_FRAC__.csv");
  ASSERT_GT(t.Rows.size(), 8u);
  const size_t last = t.Rows.size() - 1;
  // Olivine and plagioclase both crystallise from the start: both fall over the run.
  EXPECT_LT(t.Number(last, "Ni_melt_ppm"), 0.7 * t.Number(0, "Ni_melt_ppm"));
  EXPECT_LT(t.Number(last, "Sr_melt_ppm"), 0.9 * t.Number(0, "Sr_melt_ppm"));
  EXPECT_GT(t.Number(last, "Slf_cumulate_g"), 0);
  for (size_t i = 0; i <= last; ++i) EXPECT_NEAR(t.Number(i, "Cu_melt_ppm"), 100, 20) << "row " << i;

  // No D set, no sulfide: every one is said to be perfectly incompatible and doubles by 50 %.
  TRun none = RunMagmarin(
      "run --calc fractional --tidy --stop frac=50 --model plagioclase=Arisk93 "
      "--model clinopyroxene=Arisk93 --melt \"" +
      std::string(MORB) + ",Ni=150,Cu=100,Sr=130\" --out " + (dir / "n").string());
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_NE(none.out.find("D = 0 in every mineral chosen for Ni, Cu, Sr"), std::string::npos) << none.out;
  EXPECT_NE(ReadFile(dir / "n_FRAC__.csv").find("Ni"), std::string::npos);
  const TTable n = ReadTable(dir / "n_FRAC__.csv");
  EXPECT_NEAR(n.Number(n.Rows.size() - 1, "Ni_melt_ppm") / n.Number(0, "Ni_melt_ppm"), 2, 0.1);

  // A sulfide model takes its own Ni and Cu without --trace-model: only Sr is left.
  TRun sulfide = RunMagmarin(common + "--out " + (dir / "s").string());
  ASSERT_EQ(sulfide.status, 0) << sulfide.out;
  EXPECT_NE(sulfide.out.find("D = 0 in every mineral chosen for Sr:"), std::string::npos) << sulfide.out;
}

// A forward run that ends early with only olivine chosen names the minerals that have no model and
// the option; one with them says nothing of the kind.
TEST(RunTrust, EarlyEndNamesTheMineralsWithoutAModel) {
  const fs::path dir = TempFolder("trust_hint");
  TRun r = RunMagmarin(
      "run --calc fractional --stop frac=60 --model plagioclase=none --model clinopyroxene=none "
      "--melt \"" +
      std::string(MORB) + "\" --out " + (dir / "o").string());
  ASSERT_EQ(r.status, 3) << r.out;
  for (const char* part : {"ended before its stop condition",
                           "no model is chosen for plagioclase, clinopyroxene, "
                           "orthopyroxene, magnetite",
                           "--model MINERAL=MODEL", "--minerals basalt"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  TRun help = RunMagmarin("run --help");
  EXPECT_NE(help.out.find("--model plagioclase=none --model clinopyroxene=none   (olivine alone)"),
            std::string::npos);
}

// --melt takes the labels of a data file: total iron, the _Liq suffix, NiO for Ni (0.02 wt% NiO is
// 157.2 ppm Ni), and refuses total iron beside FeO.
TEST(RunTrust, MeltOptionTakesTheLabelsOfDataFiles) {
  const fs::path dir = TempFolder("trust_melt");
  const std::string plain = "SiO2=50,TiO2=1,Al2O3=15,FeO=9.5,MgO=8,CaO=11,Na2O=2.5,Ni=157.16";
  const std::string labels = "SiO2_Liq=50,TiO2=1,Al2O3_Liq=15,FeOt=9.5,MgO=8,CaO=11,Na2O_Liq=2.5,NiO=0.02";
  TRun a = RunMagmarin("run --calc fractional --tidy --stop frac=3 --melt \"" + plain + "\" --out " +
                       (dir / "a").string());
  TRun b = RunMagmarin("run --calc fractional --tidy --stop frac=3 --melt \"" + labels + "\" --out " +
                       (dir / "b").string());
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  const TTable ta = ReadTable(dir / "a_FRAC__.csv"), tb = ReadTable(dir / "b_FRAC__.csv");
  ASSERT_EQ(ta.Rows.size(), tb.Rows.size());
  for (size_t i = 0; i < ta.Rows.size(); ++i) {
    EXPECT_NEAR(tb.Number(i, "SiO2_melt_wt_pct"), ta.Number(i, "SiO2_melt_wt_pct"), 1e-6);
    EXPECT_NEAR(tb.Number(i, "Ni_melt_ppm"), ta.Number(i, "Ni_melt_ppm"), 0.01);
  }
  TRun twice = RunMagmarin("run --calc fractional --melt \"SiO2=50,FeOt=9,FeO=3,MgO=8\"");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.out.find("total iron such as FeOt"), std::string::npos) << twice.out;
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Every label of every table form that names a unit holds that unit: the first row of each table of
// a melt with known volatiles and traces against its composition worked out by hand, in the unit
// the label names. The reference, for the melt below normalised to 100: SiO2 50.5 wt% (Si 23.6
// wt%), H2O 0.15 wt% (H 0.15 x 2.016 / 18.015 = 168 ppm), CO2 100 ppm (C 100 x 12.011 / 44.01 = 27.3
// ppm), reduced S 500 ppm (as FeS 500 x 87.91 / 32.06 = 1371 ppm), Cl 300 ppm, Ni 150 ppm, La 5 ppm.
// A cell within 30 % of its reference is in the unit of its label; a wrong unit is off by a factor
// of 2.7 (FeS for S), 9 (H for H2O) or 10000 (ppm for wt%).
TEST(RunTrust, EveryLabelSaysTheUnitOfItsCells) {
  const fs::path dir = TempFolder("trust_units");
  const std::string melt = std::string(MORB) + ",H2O=0.15,CO2=100,S=500,Cl=300,Ni=150,La=5";
  const std::map<std::string, double> reference = {// (not MgO: the inclusion reconstruction adds olivine)
                                                   {"SiO2", 50.5},
                                                   {"Al2O3", 15},
                                                   {"CaO", 11.5},
                                                   {"Na2O", 2.7},
                                                   {"Si", 50.5 * 28.086 / 60.084},
                                                   {"Al", 15 * 2 * 26.982 / 101.96},
                                                   {"Ca", 11.5 * 40.078 / 56.077},
                                                   {"Na", 2.7 * 2 * 22.99 / 61.979},
                                                   {"H2O", 0.15},
                                                   {"H", 0.15 * 2.016 / 18.015 * 1e4},
                                                   {"CO2", 100},
                                                   {"C+", 100 * 12.011 / 44.01},
                                                   {"S", 500},
                                                   {"S-", 500},
                                                   {"FeS", 500 * 87.91 / 32.06},
                                                   {"Cl", 300},
                                                   {"Ni", 150},
                                                   {"La", 5}};
  struct TForm {
    std::string calc, files;
  };
  const std::string models =
      "--model fluid=\"Iacono-Marziano et al 2012\" --model sulfide=\"O'Neill 2021\" "
      "--model sulfate=\"Ca sulphate\" ";
  for (const char* calc : {"fractional", "reverse", "mla", "ironloss"}) {
    for (const bool tidy : {false, true}) {
      SCOPED_TRACE(std::string(calc) + (tidy ? " tidy" : " classic"));
      const std::string stem = (dir / (std::string(calc) + (tidy ? "_t" : "_c"))).string();
      TRun r = RunMagmarin("run --calc " + std::string(calc) + (tidy ? " --tidy" : "") +
                           " --stop frac=3 --output frac=3 --p-kbar 2 " + models + "--melt \"" + melt +
                           "\" --out " + stem);
      ASSERT_EQ(r.status, 0) << r.out;
      const std::string kind = std::string(calc) == "fractional" ? "_FRAC"
                               : std::string(calc) == "reverse"  ? "_REV"
                               : std::string(calc) == "mla"      ? "_MLA"
                                                                 : "_IRL";
      for (const char* table : {"__.csv", "__EL.csv"}) {
        SCOPED_TRACE(table);
        const TTable t = ReadTable(stem + kind + table);
        ASSERT_FALSE(t.Rows.empty());
        int checked = 0;
        for (size_t c = 0; c < t.Labels.size(); ++c) {
          const std::string label = Trimmed(t.Labels[c]);
          // NAME_UNIT_BLOCK (classic) or NAME_BLOCK_UNIT (tidy), the block empty in tables of one melt.
          std::string name, unit, block;
          for (const char* u : {"_wt_pct", "_wt%", "_ppm"}) {
            const size_t at = label.find(u);
            if (at == std::string::npos) continue;
            unit = std::string(u) == "_ppm" ? "ppm" : "wt%";
            name = label.substr(0, at);
            block = label.substr(at + std::string(u).size());
            if (tidy && name.find('_') != std::string::npos) {
              block = name.substr(name.find('_') + 1);
              name = name.substr(0, name.find('_'));
            }
            break;
          }
          if (unit.empty() || !reference.count(name)) continue;
          if (!block.empty() && block != "_melt" && block != "_magma" && block != "melt" &&
              block != "magma" && block != "_Melt" && block != "_Magma")
            continue;
          const std::string cell = c < t.Rows[0].size() ? t.Rows[0][c] : "";
          ASSERT_FALSE(cell.empty()) << label;
          const double value = std::stod(cell);
          // The reference holds oxides, cations in wt% and the rest in ppm, except H2O (wt%).
          static const std::vector<std::string> inWt = {"SiO2", "Al2O3", "CaO", "Na2O", "H2O",
                                                        "Si",   "Al",    "Ca",  "Na"};
          const bool wt = std::find(inWt.begin(), inWt.end(), name) != inWt.end();
          EXPECT_EQ(unit, wt ? "wt%" : "ppm") << label;
          EXPECT_NEAR(value / reference.at(name), 1, 0.3) << label << " holds " << value;
          ++checked;
        }
        EXPECT_GE(checked, 6) << "labels with a unit checked";
      }
    }
  }
}

// The CSV of a per-melt command as rows without the sample's name and note: the rows of a sample of
// a data file against those of the same melt given with --melt.
std::vector<std::string> CsvRows(const std::string& csv, const std::string& sample) {
  std::stringstream in(csv);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> labels = CsvCells(line);
  std::vector<std::string> out;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = CsvCells(line);
    std::string row;
    bool mine = true;
    for (size_t i = 0; i < labels.size() && i < cells.size(); ++i) {
      if (labels[i] == "Sample")
        mine = cells[i] == sample || cells[i] == "CommandLine";
      else if (labels[i] != "Note")
        row += cells[i] + ",";
    }
    if (mine) out.push_back(row);
  }
  return out;
}

// liquidus, redox, melt and saturation take each sample's pressure, temperature and redox from the
// data file exactly as the options give them to the same melt alone.
TEST(RunTrust, PerMeltCommandsTakeEachSamplesConditions) {
  const fs::path dir = TempFolder("trust_commands");
  const std::string oxides = "SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,H2O,CO2,S";
  const std::vector<std::pair<std::string, std::string>> melts = {
      {"A", "50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1,2,500,900"},
      {"B", "49.0,1.1,16.0,9.4,0.17,7.9,12.0,2.4,0.25,0.12,0.5,100,1200"}};
  auto meltOption = [&](const std::string& values) {
    std::vector<std::string> names = CsvCells(oxides), v = CsvCells(values);
    std::string m;
    for (size_t i = 0; i < names.size(); ++i) m += (i ? "," : "") + names[i] + "=" + v[i];
    return m;
  };
  struct TCommand {
    std::string args, columns;
    std::vector<std::string> own, options;  // per sample: the file's values and the options they stand for
  };
  const std::vector<TCommand> commands = {
      {"liquidus --mineral Olivine",
       "P_kbar,Fe3Fet_Liq",
       {"2,0.1", "5,0.2"},
       {"--p-kbar 2 --fe3-fet 0.1", "--p-kbar 5 --fe3-fet 0.2"}},
      {"redox",
       "T_C,P_kbar,dQFM",
       {"1150,2,1", "1250,0.5,-1"},
       {"--t-c 1150 --p-kbar 2 --buffer QFM --shift 1", "--t-c 1250 --p-kbar 0.5 --buffer QFM --shift -1"}},
      {"melt", "T_K", {"1423.15", "1523.15"}, {"--t-c 1150", "--t-c 1250"}},
      {"saturation --t-c 1000 --p-kbar 1",
       "T_C,P_kbar,dNNO",
       {"1150,2,1", "1250,0.5,-1"},
       {"--t-c 1150 --p-kbar 2 --buffer NNO --shift 1", "--t-c 1250 --p-kbar 0.5 --buffer NNO --shift -1"}},
  };
  for (const TCommand& c : commands) {
    SCOPED_TRACE(c.args);
    const fs::path data = dir / "samples.csv";
    {
      std::ofstream f(data);
      f << "Sample," << oxides << "," << c.columns << "\n";
      for (size_t i = 0; i < melts.size(); ++i)
        f << melts[i].first << "," << melts[i].second << "," << c.own[i] << "\n";
    }
    TRun all = RunMagmarin(c.args + " --jobs 1 --data " + data.string() + " --csv", false);
    ASSERT_EQ(all.status, 0) << all.out;
    // The options of the command for a melt alone (saturation's defaults are replaced by them).
    std::string base = c.args;
    if (base.rfind("saturation", 0) == 0) base = "saturation";
    for (size_t i = 0; i < melts.size(); ++i) {
      TRun one = RunMagmarin(
          base + " --melt \"" + meltOption(melts[i].second) + "\" " + c.options[i] + " --csv", false);
      ASSERT_EQ(one.status, 0) << one.out;
      const std::vector<std::string> alone = CsvRows(one.out, melts[i].first);
      ASSERT_FALSE(alone.empty());
      EXPECT_EQ(CsvRows(all.out, melts[i].first), alone) << melts[i].first;
    }
  }
}

}  // namespace

namespace {

const char* const ArcBasalt =
    "SiO2=50.5,TiO2=0.9,Al2O3=18.5,FeO=8.5,MnO=0.17,MgO=6.0,CaO=10.5,Na2O=2.8,K2O=0.7,P2O5=0.15";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every tidy main table gives all the iron as FeO beside FeO and Fe2O3 in each of its blocks of
// oxides: FeOt = FeO + 0.8998 Fe2O3 (the masses of FeO and FeO1.5 per Fe, 71.85 / 79.85). The
// forward table also gives the viscosity as log10 of Pa s, the melt liquidus association its
// water as H2O (wt%), the inclusion table the olivine added as a positive percentage.
TEST(RunTrust, TidyTablesGiveFeOtAndTheUnitsUsersExpect) {
  const fs::path dir = TempFolder("trust_feot");
  const double perFe = 71.85 / 79.85;
  struct TCalc {
    std::string calc, suffix, options;
    std::vector<std::string> blocks;  // the blocks whose FeOt the table must give
  };
  const std::vector<TCalc> calcs = {
      {"fractional",
       "_FRAC__.csv",
       "--stop frac=4 --output frac=2 --anhydrous",
       {"_magma", "_melt", "_cumulate"}},
      {"reverse", "_REV__.csv", "--stop frac=4 --output frac=2", {"_melt"}},
      {"mla", "_MLA__.csv", "--p-kbar 3", {""}},
      {"ironloss", "_IRL__.csv", "--host-fo 88 --final-feo 9.5", {""}},
  };
  for (const TCalc& c : calcs) {
    SCOPED_TRACE(c.calc);
    const std::string stem = (dir / c.calc).string();
    TRun r = RunMagmarin("run --calc " + c.calc + " --tidy --buffer NNO --melt \"" + ArcBasalt + ",H2O=1\" " +
                             c.options + " --model fluid=Iacono12 --out " + stem,
                         false);
    ASSERT_EQ(r.status, 0) << r.out;
    const TTable t = ReadTable(stem + c.suffix);
    ASSERT_FALSE(t.Rows.empty());
    for (const std::string& block : c.blocks) {
      const std::string feot = "FeOt" + block + "_wt_pct";
      ASSERT_GE(t.Column(feot), 0) << feot;
      // FeOt follows FeO (the inclusion table gives it in its tail).
      if (c.calc != "ironloss") EXPECT_EQ(t.Column(feot), t.Column("FeO" + block + "_wt_pct") + 1);
      int checked = 0;
      for (size_t row = 0; row < t.Rows.size(); ++row) {
        const double total = t.Number(row, feot), feo = t.Number(row, "FeO" + block + "_wt_pct"),
                     fe2o3 = t.Number(row, "Fe2O3" + block + "_wt_pct");
        if (std::isnan(total)) continue;  // a cumulate before the first crystals
        if (block == "_melt") EXPECT_GT(fe2o3, 0);
        EXPECT_NEAR(total, feo + perFe * fe2o3, 1e-9 * total) << feot << " row " << row;
        ++checked;
      }
      EXPECT_GT(checked, 0) << feot;
    }
  }
  const TTable forward = ReadTable((dir / "fractional_FRAC__.csv").string());
  // --anhydrous: the melt's oxides normalised to 100 free of its volatiles.
  const char* const oxides[] = {"SiO2", "TiO2", "Al2O3", "Fe2O3", "FeO",  "MnO",
                                "MgO",  "CaO",  "Na2O",  "K2O",   "P2O5", "Cr2O3"};
  for (size_t row = 0; row < forward.Rows.size(); ++row) {
    double sum = 0, given = 0;
    for (const char* o : oxides) {
      sum += forward.Number(row, std::string(o) + "_melt_anhydrous_wt_pct");
      given += forward.Number(row, std::string(o) + "_melt_wt_pct");
    }
    EXPECT_NEAR(sum, 100, 1e-9);
    EXPECT_NEAR(forward.Number(row, "FeOt_melt_anhydrous_wt_pct"),
                forward.Number(row, "FeOt_melt_wt_pct") * 100 / given, 1e-9);
  }
  for (size_t row = 0; row < forward.Rows.size(); ++row)
    EXPECT_NEAR(forward.Number(row, "log10_viscosity_Pa_s"),
                forward.Number(row, "ln_viscosity_poise") / std::log(10.0) - 1, 1e-9);
  const TTable mla = ReadTable((dir / "mla_MLA__.csv").string());
  EXPECT_LT(mla.Column("H_ppm"), 0);
  EXPECT_NEAR(mla.Number(0, "H2O_wt_pct"), 1 / (98.72 + 1) * 100, 0.02);
  const TTable irl = ReadTable((dir / "ironloss_IRL__.csv").string());
  EXPECT_GT(irl.Number(0, "Olv_added_pct"), 0);
  EXPECT_EQ(irl.Number(0, "Olv_added_pct"), -irl.Number(0, "Olv_pct"));  // olivine was added
}

// A wet arc basalt at 1 kbar under Pletchov & Gerya 1998 (plagioclase), Ariskin et al. 1993
// (clinopyroxene) and Iacono-Marziano et al. 2012 (fluid) crystallises to its stop: the water
// activity of the plagioclase model no longer refuses the melt. A rhyolite holding water and no CO2
// runs under VolatileCalc, whose pure-H2O case takes it.
TEST(RunTrust, WetMeltsRunUnderTheModelsMadeForThem) {
  const fs::path dir = TempFolder("trust_wet");
  TRun arc = RunMagmarin("run --calc fractional --melt \"" + std::string(ArcBasalt) +
                         ",H2O=4\" --p-kbar 1 --model plagioclase=Plech98 --model clinopyroxene=Arisk93 "
                         "--model fluid=Iacono12 --stop frac=20 --output frac=10 --out " +
                         (dir / "arc").string());
  EXPECT_EQ(arc.status, 0) << arc.out;
  EXPECT_EQ(arc.out.find("is not defined"), std::string::npos) << arc.out;
  EXPECT_EQ(arc.out.find("cannot be applied to this melt"), std::string::npos) << arc.out;
  TRun rhyolite = RunMagmarin(
      "run --calc fractional --melt \"SiO2=71.85,TiO2=0.09,Al2O3=11.8,FeO=0.94,MnO=0.05,MgO=0.09,CaO=0.57,"
      "Na2O=3.59,K2O=4.53,P2O5=0.02,H2O=6\" --p-kbar 1.5 --model fluid=\"VolatileCalc 2002\" "
      "--model plagioclase=Arisk93 --stop frac=5 --out " +
      (dir / "rhyolite").string());
  EXPECT_EQ(rhyolite.status, 0) << rhyolite.out;
  EXPECT_EQ(rhyolite.out.find("CO2 < 10 ppm"), std::string::npos) << rhyolite.out;
}

// A wet melt without a fluid model: the program's message once, and the sample's line naming the
// option that chooses one.
TEST(RunTrust, AMissingFluidModelIsNamedOnceWithItsOption) {
  TRun r = RunMagmarin("run --calc fractional --melt \"" + std::string(ArcBasalt) +
                       ",H2O=4\" --stop frac=5 --out " + (TempFolder("trust_no_fluid") / "x").string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(Count(r.out, "Please choose a model for calculating fluid composition"), 1u) << r.out;
  EXPECT_NE(
      r.out.find(
          "failed: its melt holds H2O or CO2: no fluid model is chosen: choose one with --model fluid="),
      std::string::npos)
      << r.out;
}

// --normalise: the melt's water as given (anhydrous), scaled with the oxides (hydrous, the
// default), or the melt refused unless it sums to 100 g (none); each run says which.
TEST(RunTrust, TheNormalisationOfTheMeltIsChosenAndSaid) {
  const fs::path dir = TempFolder("trust_normalise");
  struct TCase {
    std::string mode;
    int status;
    double h2o;  // wt% in the table
    std::string said;
  };
  const std::vector<TCase> cases = {
      {"", 0, 4 * 100 / 102.72, "H2O 4 -> 3.894 wt% (--normalise anhydrous keeps the volatiles as given)"},
      {"hydrous", 0, 4 * 100 / 102.72, "sum to 102.72 g"},
      {"anhydrous", 0, 4, "its H2O stays 4 wt%"},
      {"none", 1, NAN, "--normalise none: the melt \"CommandLine\" sums to 102.72 g, not 100"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string stem = (dir / ("n" + c.mode)).string();
    TRun r = RunMagmarin("run --calc mla --tidy --p-kbar 3 --model fluid=Iacono12 --melt \"" +
                         std::string(ArcBasalt) + ",H2O=4\"" +
                         (c.mode.empty() ? "" : " --normalise " + c.mode) + " --out " + stem);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    // The oxygen the redox setting then gives the melt moves its mass by about 0.1 %.
    if (c.status == 0) EXPECT_NEAR(ReadTable(stem + "_MLA__.csv").Number(0, "H2O_wt_pct"), c.h2o, 0.01);
  }
}

}  // namespace
