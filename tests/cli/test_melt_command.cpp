// magmarin melt, run as a user runs it. Expected values from tests/chemistry/phy_reference.py.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/cli/run_magmarin.h"

namespace {

using magmarin::testing::RunMagmarin;
using magmarin::testing::TRun;

// "Model|Quantity" -> value of a CSV with the header Model,Quantity,Value,Warning.
std::map<std::string, double> ReadCsv(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Model,Quantity,Value,Warning");
  std::map<std::string, double> values;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = magmarin::testing::CsvCells(line);
    EXPECT_EQ(cells.size(), 4u) << line;
    if (cells.size() == 4) values[cells[0] + "|" + cells[1]] = std::stod(cells[2]);
  }
  return values;
}

TEST(CliMelt, CsvOfTheDefaultMeltAndOfARhyolite) {
  struct Case {
    std::string args;
    double lange, nelson, expansion, bottinga, giordano;
  };
  const Case cases[] = {
      {"melt --csv", 2.69676585097, 2.69226479366, 1.21902851787e-4, 6.83527399789, 7.11658963342},
      {"melt --melt \"SiO2=76.5,TiO2=0.1,Al2O3=12.5,Fe2O3=0.3,FeO=0.9,MnO=0.05,MgO=0.1,CaO=0.6,Na2O=3.8,"
       "K2O=4.8,P2O5=0.02\" --t-c 1000 --csv -",
       2.32746872843, 2.31319821777, 3.87081675e-05, 13.4711074164, 22.2049220244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TRun r = RunMagmarin(c.args, false);  // the notes on ignored components go to standard error
    ASSERT_EQ(r.status, 0) << r.out;
    auto v = ReadCsv(r.out);
    ASSERT_EQ(v.size(), 9u) << r.out;
    EXPECT_NEAR(v["Lange & Carmichael 1987|Density_g_cm3"], c.lange, 1e-6);
    EXPECT_NEAR(v["Nelson & Carmichael 1979|Density_g_cm3"], c.nelson, 1e-6);
    EXPECT_NEAR(v["Nelson & Carmichael 1979|Expansion_1_K"], c.expansion, 1e-12);
    EXPECT_NEAR(v["Bottinga & Weill 1972|LnViscosity_poise"], c.bottinga, 1e-8);
    EXPECT_NEAR(v["Giordano & Dingwell 2003|LnViscosity_poise"], c.giordano, 1e-8);
    // The same viscosity as log10 of Pa s (1 Pa s = 10 poise).
    EXPECT_NEAR(v["Giordano & Dingwell 2003|Log10Viscosity_Pa_s"], c.giordano / std::log(10.0) - 1, 1e-8);
  }
}

TEST(CliMelt, TextReportAndCsvFile) {
  TRun r = RunMagmarin("melt --t-c 1300");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Melt MagmarinDefault at 1300.0 °C"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Giordano & Dingwell 2003"), std::string::npos);
  EXPECT_NE(r.out.find("5.4971"), std::string::npos) << r.out;  // ln(poise) of Giordano & Dingwell

  const std::string file = (std::filesystem::temp_directory_path() / "magmarin_melt_test.csv").string();
  r = RunMagmarin("melt --csv " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(ReadCsv(text.str()).size(), 9u);
  std::filesystem::remove(file);
}

TEST(CliMelt, UndefinedResultsAreNoNumbers) {
  // Cr2O3 has no molar volume in either density model, and no Bottinga & Weill component: a melt of
  // Cr2O3 alone has no density or viscosity. As a melt without iron it is refused, like every melt
  // without iron in every command, rather than printing "nan" or "n/a" rows.
  TRun r = RunMagmarin("melt --melt \"Cr2O3=1\"");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("holds no iron"), std::string::npos) << r.out;
  r = RunMagmarin("melt --melt \"Cr2O3=1\" --csv", false);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Density_g_cm3"), std::string::npos) << r.out;
}

TEST(CliMelt, BadInputIsNamed) {
  struct Case {
    const char* args;
    const char* mentions;
  };
  for (const Case& c : {Case{"melt --t-c -300", "--t-c"}, Case{"melt --t-c 1e308", "at most 3000"},
                        Case{"melt --melt \"SiO2=abc\"", "--melt"},
                        Case{"melt --melt \"H2O=2\"", "no oxide"},
                        Case{"melt --csv /nonexistent-dir/x.csv", "cannot write"}}) {
    SCOPED_TRACE(c.args);
    TRun r = RunMagmarin(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--melt: --melt"), std::string::npos) << r.out;
  }
}

}  // namespace
