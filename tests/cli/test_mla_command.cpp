// magmarin run --calc mla as a user runs it: its temperatures against magmarin liquidus, the
// report and the table telling the same numbers, a data file with a bad sample, a whole file
// against its samples one at a time, and the model ticks of --mla-models.
#include <gtest/gtest.h>

#include <cstdio>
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

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> cells;
  std::stringstream s(line);
  for (std::string c; std::getline(s, c, sep);) cells.push_back(c);
  return cells;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream s(line);
  for (std::string w; s >> w;) words.push_back(w);
  return words;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A table of the run: its header and rows, cells by label (no quoted cells expected).
struct TTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  explicit TTable(const fs::path& file) {
    std::istringstream in(ReadFile(file));
    std::string line;
    std::getline(in, line);
    header = Split(line, ',');
    while (std::getline(in, line)) rows.push_back(Split(line, ','));
  }
  std::string Cell(size_t row, const std::string& label) const {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == label) return i < rows.at(row).size() ? rows.at(row)[i] : "";
    ADD_FAILURE() << "no column " << label;
    return "";
  }
};

struct TFolder {
  fs::path dir;
  explicit TFolder(const std::string& name) : dir(TempFolder("mla_cli_" + name)) {}
  ~TFolder() { fs::remove_all(dir); }
  std::string Out(const std::string& stem) const { return (dir / stem).string(); }
  fs::path Table(const std::string& stem) const { return dir / (stem + "_MLA__.csv"); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

// With a fixed Fe2+/Fe3+ and no corrections, the liquidus association gives each model's own
// liquidus, as magmarin liquidus prints it for the same melt and pressure.
TEST(MLACommand, TemperaturesAreThoseOfMagmarinLiquidus) {
  struct TPair {
    const char* mineral;  // as magmarin liquidus names it
    const char* name;
    const char* shortName;
  };
  const std::vector<TPair> pairs = {{"Olivine", "Ford et al. 1983", "Ford83"},
                                    {"Olivine", "Danyushevsky 2001", "Danyus01"},
                                    {"Olivine", "Beattie 1993", "Beatt93"},
                                    {"Olivine", "Putirka 2005 (C-D)", "Put05cd"},
                                    {"Clinopyroxene", "Ariskin et al. 1993", "Arisk93"},
                                    {"Clinopyroxene", "Nielsen 1988", "Niels88"}};
  TFolder f("vs_liquidus");
  const std::string conditions = " --p-kbar 2 --fe2-fe3 9";
  TRun mla = RunMagmarin(
      "run --calc mla" + conditions +
          " --mla-models \"olivine=Ford83;Danyus01;Beatt93;Put05cd,clinopyroxene=Arisk93;Niels88\""
          " --out " +
          f.Out("t"),
      false);
  ASSERT_EQ(mla.status, 0) << mla.out;
  TRun liq = RunMagmarin("liquidus" + conditions, false);
  ASSERT_EQ(liq.status, 0) << liq.out;

  // The report's rows of model short names and temperatures.
  std::vector<std::string> lines = Split(mla.out, '\n');
  size_t mod = 0;
  while (mod < lines.size() && lines[mod].rfind("Ford83", 0) != 0) ++mod;
  ASSERT_LT(mod + 1, lines.size()) << mla.out;
  const std::vector<std::string> shorts = Words(lines[mod]), temps = Words(lines[mod + 1]);
  ASSERT_EQ(shorts.size(), pairs.size());
  ASSERT_EQ(temps.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].name);
    EXPECT_EQ(shorts[i], pairs[i].shortName);
    std::string expected;
    for (const std::string& l : Split(liq.out, '\n')) {
      std::vector<std::string> w = Words(l);
      if (!w.empty() && w.back().rfind("!", 0) == 0) w.pop_back();  // the mark of a warning below the rows
      if (w.size() > 4 && w[1] == pairs[i].mineral && l.find(pairs[i].name) != std::string::npos)
        expected = w[w.size() - 3];
    }
    EXPECT_EQ(temps[i], expected);
  }
}

// Every number of the table is the one the report printed, to the report's digits.
TEST(MLACommand, ReportAndTableTellTheSameNumbers) {
  TFolder f("same_numbers");
  TRun r = RunMagmarin(
      "run --calc mla --mla-models olivine=all,clinopyroxene=all --p-kbar 1 --out " + f.Out("t"), false);
  ASSERT_EQ(r.status, 0) << r.out;
  const TTable table(f.Table("t"));
  ASSERT_EQ(table.rows.size(), 1u);
  const std::vector<std::string> lines = Split(r.out, '\n');

  // The melt row: the line after the oxide header.
  size_t h = 0;
  while (h < lines.size() && lines[h].find(" SiO2  TiO2 Al2O3") == std::string::npos) ++h;
  ASSERT_LT(h + 1, lines.size());
  const std::vector<std::string> oxides = Words(lines[h]), values = Words(lines[h + 1]);
  ASSERT_EQ(oxides.size(), values.size());
  ASSERT_EQ(values.size(), 12u);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(Fixed(std::stod(table.rows[0][i]), 2), values[i]) << oxides[i];

  // The pair rows: short names, temperatures, parameter labels, parameters.
  const std::vector<std::string> mod = Words(lines[h + 3]), temps = Words(lines[h + 4]),
                                 labels = Words(lines[h + 5]), params = Words(lines[h + 6]);
  ASSERT_GT(mod.size(), 10u);
  ASSERT_EQ(temps.size(), mod.size());
  ASSERT_EQ(params.size(), mod.size());
  // The table has every ticked pair in the report's order; the report leaves out the pairs it has
  // nothing to show for.
  size_t checked = 0, j = 0;
  for (size_t c = 0; c < table.header.size() && j < mod.size(); ++c) {
    if (table.header[c].rfind("T ", 0) != 0) continue;
    const std::string label = table.header[c].substr(2);
    const std::string t = table.rows[0][c], p = table.rows[0][c + 1];
    if (Words(label).front() != mod[j] || (t == "N/A" && temps[j] != "N/A")) continue;
    SCOPED_TRACE(label);
    EXPECT_EQ(table.header[c + 1], labels[j] + " " + label);
    if (t == "N/A") {
      EXPECT_EQ(p, "N/A");
    } else {
      EXPECT_EQ(Fixed(std::stod(t), 1), temps[j]);
      EXPECT_EQ(Fixed(std::stod(p), 2), params[j]);
      ++checked;
    }
    ++j;
  }
  EXPECT_EQ(j, mod.size());
  EXPECT_GT(checked, 10u);
  // Olivine and clinopyroxene by Danyushevsky 2001: the cotectic pressure of the report.
  const std::string pcalc = table.Cell(0, "Pcalc_Kbar");
  ASSERT_NE(pcalc, "N/A");
  EXPECT_NE(
      r.out.find(" Estimated Pressure for an Olv-Cpx cotectic = " + Fixed(std::stod(pcalc), 3) + " kbar"),
      std::string::npos);
}

// A data file with one sample the models cannot take: its row says why, every other row is
// complete.
TEST(MLACommand, ABadSampleSaysWhyAndTheOthersAreComplete) {
  TFolder f("bad_sample");
  const std::string data = f.Write("bad.csv",
                                   "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
                                   "A-1,50,1,15,9,0.1,10,12,2.5,0.2\n"
                                   "B-2,n.d.,1,15,9,0.1,10,12,2.5,0.2\n"
                                   "C-3,49,1.2,15.5,9.5,0.1,9,11.5,2.7,0.3\n");
  TRun r = RunMagmarin("run --calc mla --data " + data + " --all --out " + f.Out("t"), false);
  EXPECT_EQ(r.status, 0) << r.out;
  const TTable table(f.Table("t"));
  ASSERT_EQ(table.rows.size(), 3u);
  for (size_t i : {0u, 2u}) {
    SCOPED_TRACE(table.Cell(i, "Sample"));
    EXPECT_NE(table.Cell(i, "T Ford83  "), "N/A");
    EXPECT_NE(table.Cell(i, "Fo Ford83  "), "N/A");
    EXPECT_NE(table.Cell(i, "log(fO2)"), "N/A");
    EXPECT_EQ(table.Cell(i, "Note"), "");
  }
  EXPECT_EQ(table.Cell(1, "Sample"), "B-2");
  EXPECT_EQ(table.Cell(1, "T Ford83  "), "N/A");
  EXPECT_NE(table.Cell(1, "Note").find("Ford et al. 1983 cannot be applied to this melt"), std::string::npos)
      << table.Cell(1, "Note");
}

// A whole file gives, row for row, what each of its samples gives alone.
TEST(MLACommand, AWholeFileEqualsItsSamplesOneAtATime) {
  TFolder f("whole_file");
  const std::string data = f.Write("three.csv",
                                   "Sample,SiO2,TiO2,Al2O3,Fe2O3,FeO,MnO,MgO,CaO,Na2O,K2O,Ni\n"
                                   "A-1,50,1,15,1,8,0.1,10,12,2.5,0.2,150\n"
                                   "B-2,48,1.5,16,1.5,8.5,0.2,8,11,3,0.4,90\n"
                                   "C-3,52,0.8,14,0.8,7,0.1,11,10.5,2.2,0.3,200\n");
  const std::string models = " --mla-models \"olivine=Ford83;Herzb02,clinopyroxene=Arisk93\" --p-kbar 3";
  TRun all =
      RunMagmarin("run --calc mla --data " + data + " --all" + models + " --out " + f.Out("all"), false);
  ASSERT_EQ(all.status, 0) << all.out;
  const std::vector<std::string> rows = Split(ReadFile(f.Table("all")), '\n');
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> names = {"A-1", "B-2", "C-3"};
  for (size_t i = 0; i < names.size(); ++i) {
    TRun one = RunMagmarin(
        "run --calc mla --data " + data + " --sample " + names[i] + models + " --out " + f.Out(names[i]),
        false);
    ASSERT_EQ(one.status, 0) << one.out;
    const std::vector<std::string> single = Split(ReadFile(f.Table(names[i])), '\n');
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0], rows[0]);
    EXPECT_EQ(single[1], rows[i + 1]);
  }
}

// --mla-models replaces the ticks of the minerals it names; every mistake names what is valid.
TEST(MLACommand, MLAModelsTicksModelsAndRefusesMistakes) {
  TFolder f("ticks");
  TRun r = RunMagmarin(
      "run --calc mla --mla-models \"olivine=none,clinopyroxene=Ariskin et al. 1993;Niels88\" "
      "--mla-models spinel=all --out " +
          f.Out("t"),
      false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   Cpx: Ariskin et al. 1993, Nielsen 1988\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   Spl: Ariskin & Nikolaev 1996, Nielsen 1985\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("   Olv:"), std::string::npos);
  const TTable table(f.Table("t"));
  std::vector<std::string> pairs;
  for (const std::string& c : table.header)
    if (c.rfind("T ", 0) == 0) pairs.push_back(c);
  EXPECT_EQ(pairs, (std::vector<std::string>{"T Arisk93 ", "T Niels88 ", "T Arisk96 ", "T Niels85 "}));

  struct TCase {
    std::string args;
    std::vector<std::string> parts;
  };
  const std::vector<TCase> cases = {
      {"--calc mla --mla-models olivinite=all", {"--mla-models", "unknown mineral \"olivinite\"", "Leucite"}},
      {"--calc mla --mla-models olivine=Nope",
       {"--mla-models", "unknown Olivine model \"Nope\"", "Ford et al. 1983"}},
      {"--calc mla --mla-models \"olivine=Ford83;\"", {"--mla-models", "names no model"}},
      {"--calc mla --mla-models olivine", {"--mla-models", "KIND=VALUE"}},
      {"--calc fractional --mla-models olivine=all", {"--calc mla only"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    TRun bad = RunMagmarin("run " + c.args + " --out " + f.Out("bad"));
    EXPECT_EQ(bad.status, 1);
    for (const std::string& p : c.parts) EXPECT_NE(bad.out.find(p), std::string::npos) << bad.out;
  }
  TRun help = RunMagmarin("run --help");
  EXPECT_NE(help.out.find("--mla-models"), std::string::npos);
}

// --p-kbar saturation: each sample at its own fluid saturation pressure at its liquidus, under the
// fluid model chosen, named in the report and the row. Nothing is degassed, so the row is the melt
// as given: its water, its liquidus, and its saturation pressure under that model, the row's pressure.
TEST(MLACommand, EachSampleAtItsOwnFluidSaturationPressure) {
  TFolder f("saturation");
  const std::string data = f.Write("wet.csv",
                                   "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,H2O\n"
                                   "W2,50.5,0.9,18.5,8.5,0.17,6.0,10.5,2.8,0.7,0.15,2\n"
                                   "W4,50.5,0.9,18.5,8.5,0.17,6.0,10.5,2.8,0.7,0.15,4\n");
  TRun r = RunMagmarin("run --calc mla --p-kbar saturation --model fluid=Iacono12 --tidy --data " + data +
                       " --all --out " + f.Out("s"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("taken out"), std::string::npos) << r.out;  // no melt was degassed
  EXPECT_NE(r.out.find("Pressure = the fluid saturation pressure of each melt at its liquidus under "
                       "Iacono-Marziano et al 2012"),
            std::string::npos)
      << r.out;
  const TTable t(f.Table("s"));
  ASSERT_EQ(t.rows.size(), 2u);
  double previous = 0;
  for (size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const double P = std::stod(t.Cell(row, "P_kbar")), Psat = std::stod(t.Cell(row, "Psat_Iacono12_kbar"));
    EXPECT_NEAR(Psat, P, 2e-5);  // a hundredth of a bar below it
    EXPECT_LE(Psat, P);
    EXPECT_GT(P, previous);  // the wetter melt saturates deeper
    previous = P;
    const double water = row == 0 ? 2 : 4;
    EXPECT_NEAR(std::stod(t.Cell(row, "H2O_wt_pct")), water / (98.72 + water) * 100, 0.01);
    EXPECT_NE(t.Cell(row, "Note")
                  .find("Taken at its own fluid saturation pressure under Iacono-Marziano et al 2012"),
              std::string::npos);
  }
  // Only the melt liquidus association takes it.
  TRun forward = RunMagmarin("run --calc fractional --p-kbar saturation --out " + f.Out("fwd"));
  EXPECT_EQ(forward.status, 1);
  EXPECT_NE(forward.out.find("--p-kbar saturation applies to --calc mla only."), std::string::npos)
      << forward.out;
}

}  // namespace
