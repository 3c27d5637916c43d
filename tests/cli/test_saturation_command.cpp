// magmarin saturation, run as a user runs it. Expected values from tests/models/saturation_reference.py
// (the published equations evaluated independently), as printed with two to five decimals.
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using magmarin::testing::RunMagmarin;
using magmarin::testing::TRun;

struct TCsvRow {
  std::string sample, model, quantity, value, warning;
};

// Rows of a CSV with the header Sample,Model,Quantity,Value,Warning.
std::vector<TCsvRow> ReadCsv(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Sample,Model,Quantity,Value,Warning");
  std::vector<TCsvRow> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = magmarin::testing::CsvCells(line);
    EXPECT_EQ(cells.size(), 5u) << line;
    if (cells.size() == 5) rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
  }
  return rows;
}

const TCsvRow* Find(const std::vector<TCsvRow>& rows, const std::string& model, const std::string& quantity,
                    const std::string& sample = "") {
  for (const TCsvRow& r : rows)
    if (r.model == model && r.quantity == quantity && (sample.empty() || r.sample == sample)) return &r;
  return nullptr;
}

double Value(const std::vector<TCsvRow>& rows, const std::string& model, const std::string& quantity,
             const std::string& sample = "") {
  const TCsvRow* r = Find(rows, model, quantity, sample);
  if (r == nullptr) {
    ADD_FAILURE() << "no row " << model << " " << quantity;
    return NAN;
  }
  try {
    return std::stod(r->value);
  } catch (...) {
    ADD_FAILURE() << model << " " << quantity << ": " << r->value;
    return NAN;
  }
}

const std::string kDefaultOxides =
    "SiO2=50,TiO2=1,Al2O3=15,FeO=9,MnO=0.1,MgO=10,CaO=12,Na2O=2.5,K2O=0.2,P2O5=0.1,Cr2O3=0.1";
const std::string kAndesite =
    "SiO2=55.5,TiO2=1.4,Al2O3=16,Fe2O3=1.0557,FeO=8.55,MnO=0.17,MgO=4,CaO=7.6,Na2O=3.6,K2O=1.3,P2O5=0.3,"
    "Cr2O3=0.01,H2O=2,Ni=150,Cu=100";

// The default melt with 3 wt% H2O and 1000 ppm CO2 at 1200 degrees C and 0.5 kbar: every model's row.
TEST(CliSaturation, EveryModelAnswersForAWetBasalt) {
  TRun r = RunMagmarin("saturation --melt \"" + kDefaultOxides + ",H2O=3,CO2=1000\" --t-c 1200 --p-kbar 0.5 --csv",
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = ReadCsv(r.out);
  // 8 SCSS, 1 SCAS, 3 fluid saturation pressures, 3 fluid models x 4 quantities.
  EXPECT_EQ(rows.size(), 8u + 1 + 3 + 12);
  for (const TCsvRow& row : rows) EXPECT_EQ(row.sample, "CommandLine");

  EXPECT_NEAR(Value(rows, "Moore et al. 1998", "Psat_bar"), 801.344215, 0.006);
  EXPECT_NEAR(Value(rows, "Newman & Lowenstern 2002", "Psat_bar"), 2483.474410, 0.15);
  EXPECT_NEAR(Value(rows, "Iacono-Marziano et al 2012", "Psat_bar"), 1866.812493, 0.006);
  EXPECT_NEAR(Value(rows, "Iacono-Marziano et al 2012 (fluid)", "Psat_bar"), 1866.812493, 0.006);
  EXPECT_NEAR(Value(rows, "Pure H2O (fluid)", "Psat_bar"), 801.344215, 0.006);
  EXPECT_NEAR(Value(rows, "VolatileCalc 2002 (fluid)", "H2O_melt_wt"), 2.172701598, 6e-5);
  EXPECT_NEAR(Value(rows, "VolatileCalc 2002 (fluid)", "CO2_melt_ppm"), 12.124012, 0.006);
  EXPECT_NEAR(Value(rows, "VolatileCalc 2002 (fluid)", "XH2O_fluid"), 0.950704831, 6e-6);
  EXPECT_NEAR(Value(rows, "Iacono-Marziano et al 2012 (fluid)", "H2O_melt_wt"), 2.348196260, 6e-5);
  EXPECT_NEAR(Value(rows, "Iacono-Marziano et al 2012 (fluid)", "CO2_melt_ppm"), 21.225921, 0.006);
  EXPECT_NEAR(Value(rows, "Iacono-Marziano et al 2012 (fluid)", "XH2O_fluid"), 0.937020283, 6e-6);
  EXPECT_NEAR(Value(rows, "Pure H2O (fluid)", "H2O_melt_wt"), 2.215222323, 6e-5);
  EXPECT_NEAR(Value(rows, "Pure H2O (fluid)", "XH2O_fluid"), 1, 6e-6);
  EXPECT_NEAR(Value(rows, "No S saturation", "SCSS_ppm_S"), 1e6, 0.006);
  EXPECT_GT(Value(rows, "Zajacz & Tsay 2019", "SCAS_ppm_S"), 0);
  // The melt holds no Fe2O3: its log fO2 is unknown, and the model that needs it says so.
  const TCsvRow* wallace = Find(rows, "Wallace & Carmichael 1992", "SCSS_ppm_S");
  ASSERT_NE(wallace, nullptr);
  EXPECT_NE(wallace->value.find("Wallace & Carmichael 1992 cannot be applied"), std::string::npos) << wallace->value;
  EXPECT_NE(wallace->value.find("log fO2"), std::string::npos) << wallace->value;
}

TEST(CliSaturation, BelowSaturationTheMeltKeepsItsVolatilesAndNoFluidForms) {
  TRun r = RunMagmarin("saturation --melt \"" + kDefaultOxides + ",H2O=3,CO2=1000\" --t-c 1200 --p-kbar 5 --csv",
                       false);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = ReadCsv(r.out);
  for (const char* model : {"VolatileCalc 2002 (fluid)", "Pure H2O (fluid)", "Iacono-Marziano et al 2012 (fluid)"}) {
    SCOPED_TRACE(model);
    EXPECT_NEAR(Value(rows, model, "H2O_melt_wt"), 3 / 1.031, 6e-5);
    EXPECT_NEAR(Value(rows, model, "CO2_melt_ppm"), 1000 / 1.031, 0.006);
    const TCsvRow* x = Find(rows, model, "XH2O_fluid");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, "no fluid");
  }
}

// A hydrous basaltic andesite with Ni and Cu at 1100 degrees C and 2 kbar, the O'Neill 2021 sulfide.
TEST(CliSaturation, SulfurAtSaturationMatchesThePublishedEquations) {
  TRun r = RunMagmarin("saturation --melt \"" + kAndesite + "\" --t-c 1100 --p-kbar 2 --csv", false);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = ReadCsv(r.out);
  const std::vector<std::pair<std::string, double>> scss = {
      {"O'Neill 2021", 521.444748},      {"Li & Ripley 2009", 679.535215}, {"Fortin et al. 2015", 880.198215},
      {"Li & Ripley 2005", 450.502243},  {"Smythe et al. 2017", 431.247568}, {"Ding et al. 2018", 693.757130},
  };
  for (const auto& [model, ppm] : scss) EXPECT_NEAR(Value(rows, model, "SCSS_ppm_S"), ppm, 0.006) << model;
  EXPECT_NEAR(Value(rows, "Zajacz & Tsay 2019", "SCAS_ppm_S"), 3480.670437, 0.006);
  // Both iron species are present: the log fO2 comes from the melt's Fe2+/Fe3+.
  EXPECT_GT(Value(rows, "Wallace & Carmichael 1992", "SCSS_ppm_S"), 0);
}

// The chosen sulfide reaches the SCSS models that take it; Smythe et al. 2017 keeps the default
// O'Neill 2021 sulfide in place of a pure FeS.
TEST(CliSaturation, TheSulfideOptionReachesTheModelsThatReadTheSulfide) {
  TRun byDefault = RunMagmarin("saturation --melt \"" + kAndesite + "\" --t-c 1100 --p-kbar 2 --csv", false);
  TRun fes = RunMagmarin("saturation --melt \"" + kAndesite + "\" --t-c 1100 --p-kbar 2 --sulfide FeS --csv", false);
  ASSERT_EQ(byDefault.status, 0) << byDefault.out;
  ASSERT_EQ(fes.status, 0) << fes.out;
  const auto a = ReadCsv(byDefault.out), b = ReadCsv(fes.out);
  EXPECT_EQ(Find(a, "Smythe et al. 2017", "SCSS_ppm_S")->value, Find(b, "Smythe et al. 2017", "SCSS_ppm_S")->value);
  // Wallace & Carmichael with X(FeS) 1 in place of 0.66.
  EXPECT_GT(Value(b, "Wallace & Carmichael 1992", "SCSS_ppm_S"), 1.2 * Value(a, "Wallace & Carmichael 1992", "SCSS_ppm_S"));
  // Ding et al. with no Ni in the sulfide, so no Ni correction.
  EXPECT_GT(Value(b, "Ding et al. 2018", "SCSS_ppm_S"), Value(a, "Ding et al. 2018", "SCSS_ppm_S"));
}

TEST(CliSaturation, ABufferOrAnIronRatioGivesTheLogFO2TheSulfurModelsRead) {
  TRun buffer = RunMagmarin("saturation --t-c 1200 --p-kbar 1 --buffer NNO --shift -1 --fe-model \"Kress & Carmichael 1991\"");
  ASSERT_EQ(buffer.status, 0) << buffer.out;
  EXPECT_NE(buffer.out.find("(Ni-NiO - 1.00, Fe2+/Fe3+ by Kress & Carmichael 1991)"), std::string::npos) << buffer.out;
  EXPECT_NE(buffer.out.find("sulfide O'Neill 2021"), std::string::npos) << buffer.out;
  EXPECT_EQ(buffer.out.find("log fO2 of the melt is not known"), std::string::npos) << buffer.out;

  TRun ratio = RunMagmarin("saturation --t-c 1200 --p-kbar 1 --fe2-fe3 5 --csv", false);
  ASSERT_EQ(ratio.status, 0) << ratio.out;
  EXPECT_GT(Value(ReadCsv(ratio.out), "Wallace & Carmichael 1992", "SCSS_ppm_S"), 0);
}

TEST(CliSaturation, EverySampleOfADataFile) {
  const auto file =
      std::filesystem::temp_directory_path() / ("magmarin_saturation_samples_" + std::to_string(getpid()) + ".csv");
  {
    std::ofstream out(file);
    out << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,Cr2O3,H2O,CO2\n"
        << "wet basalt,50,1,15,9,0.1,10,12,2.5,0.2,0.1,0.1,3,1000\n"
        << "\"dry, basalt\",50,1,15,9,0.1,10,12,2.5,0.2,0.1,0.1,0,0\n";
  }
  const std::string csv = (std::filesystem::temp_directory_path() /
                           ("magmarin_saturation_out_" + std::to_string(getpid()) + ".csv"))
                              .string();
  TRun r = RunMagmarin("saturation --data " + file.string() + " --t-c 1200 --p-kbar 0.5 --csv " + csv);
  std::filesystem::remove(file);
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(csv);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(csv);
  const auto rows = ReadCsv(text.str());
  EXPECT_EQ(rows.size(), 2u * 24);
  EXPECT_NEAR(Value(rows, "Moore et al. 1998", "Psat_bar", "wet basalt"), 801.344215, 0.006);
  EXPECT_EQ(Value(rows, "Moore et al. 1998", "Psat_bar", "dry, basalt"), 0);
  EXPECT_EQ(Value(rows, "Iacono-Marziano et al 2012 (fluid)", "Psat_bar", "dry, basalt"), 0);
}

// A sample's own T_C and P_kbar are its conditions: --t-c and --p-kbar only stand in for the samples
// that give none, and a sample with neither says so in its row while the others are calculated.
TEST(CliSaturation, ASampleOfADataFileKeepsItsOwnConditions) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(getpid());
  const auto file = dir / ("magmarin_saturation_own_" + tag + ".csv");
  {
    std::ofstream out(file);
    out << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,Cr2O3,H2O,CO2,T_C,P_kbar\n"
        << "own,50,1,15,9,0.1,10,12,2.5,0.2,0.1,0.1,3,1000,1200,0.5\n"
        << "none,50,1,15,9,0.1,10,12,2.5,0.2,0.1,0.1,3,1000,,\n";
  }
  auto rowsOf = [&](const std::string& options, int status) {
    const std::string csv = (dir / ("magmarin_saturation_own_out_" + tag + ".csv")).string();
    TRun r = RunMagmarin("saturation --data " + file.string() + options + " --csv " + csv);
    EXPECT_EQ(r.status, status) << r.out;
    std::ifstream in(csv);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(csv);
    return ReadCsv(text.str());
  };
  // No option: the first sample at its own 1200 °C and 0.5 kbar (the published value of the wet
  // basalt above), the second not calculated.
  const auto own = rowsOf("", 1);
  EXPECT_NEAR(Value(own, "Moore et al. 1998", "Psat_bar", "own"), 801.344215, 0.006);
  const TCsvRow* none = Find(own, "(sample)", "not calculated", "none");
  ASSERT_NE(none, nullptr);
  EXPECT_NE(none->value.find("no temperature"), std::string::npos) << none->value;
  // The options give the second sample its conditions and leave the first its own.
  const auto both = rowsOf(" --t-c 1200 --p-kbar 0.5 ", 0);
  EXPECT_NEAR(Value(both, "Moore et al. 1998", "Psat_bar", "own"), 801.344215, 0.006);
  EXPECT_NEAR(Value(both, "Moore et al. 1998", "Psat_bar", "none"), 801.344215, 0.006);
  const auto hotter = rowsOf(" --t-c 1300 --p-kbar 2 ", 0);
  EXPECT_NEAR(Value(hotter, "Moore et al. 1998", "Psat_bar", "own"), 801.344215, 0.006);
  std::filesystem::remove(file);
}

TEST(CliSaturation, WrongSettingsAreRefusedWithTheReason) {
  struct TCase {
    std::string args, says;
  };
  const TCase cases[] = {
      {"--p-kbar 1", "--t-c"},
      {"--t-c 1200", "--p-kbar"},
      {"--t-c 1200 --p-kbar 0", "--p-kbar"},
      {"--t-c 4000 --p-kbar 1", "--t-c"},
      {"--t-c 1200 --p-kbar 1 --fe2-fe3 5 --buffer QFM", "exclude"},
      {"--t-c 1200 --p-kbar 1 --buffer XYZ", "XYZ"},
      {"--t-c 1200 --p-kbar 1 --fe-model \"Jugo 2009\"", "not an Fe oxidation model"},
      {"--t-c 1200 --p-kbar 1 --sulfide Pyrite", "Kiseeva & Wood 2015"},
      {"--t-c 1200 --p-kbar 1 --melt \"H2O=2\"", "no oxide"},
  };
  for (const auto& c : cases) {
    TRun r = RunMagmarin("saturation " + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
