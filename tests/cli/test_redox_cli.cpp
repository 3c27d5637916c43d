// magmarin redox as a user runs it. The Kress & Carmichael 1991 ratio and the QFM log fO2 are those
// of tests/chemistry/redox_reference.py (published equations evaluated in python).
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using magmarin::testing::RunMagmarin;
using magmarin::testing::TRun;

TRun Redox(const std::string& args, bool withStderr = true) { return RunMagmarin("redox " + args, withStderr); }

// The Value of the CSV row Model,Quantity; NaN when absent or empty.
double CsvValue(const std::string& csv, const std::string& model, const std::string& quantity) {
  std::istringstream in(csv);
  std::string line, prefix = model + "," + quantity + ",";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) {
      const std::string v = line.substr(prefix.size(), line.find(',', prefix.size()) - prefix.size());
      return v.empty() ? NAN : std::stod(v);
    }
  return NAN;
}

TEST(RedoxCommand, TableForTheDefaultMelt) {
  TRun r = Redox("--t-c 1200");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("log fO2 = -8.3008"), std::string::npos) << r.out;
  for (const char* model : {"Sack et al. 1980", "Kilinc et al. 1983", "Kress & Carmichael 1988",
                            "Kress & Carmichael 1991", "Borisov & Shapkin 1990", "Borisov et al 2018", "Jugo 2009",
                            "O'Neill & Mavrogenes 2022", "Nash et al 2019", "Boulliung & Wood 2023"})
    EXPECT_NE(r.out.find(model), std::string::npos) << model;
  EXPECT_NE(r.out.find("Kress & Carmichael 1991             5.2999      0.1587"), std::string::npos) << r.out;
}

TEST(RedoxCommand, CsvOnStandardOutput) {
  TRun r = Redox("--csv --t-c 1200 --buffer qfm", false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("Model,Quantity,Value,Warning\n", 0), 0u);
  EXPECT_NEAR(CsvValue(r.out, "QFM", "LgfO2"), -8.300808, 1e-4);
  EXPECT_NEAR(CsvValue(r.out, "Kress & Carmichael 1991", "Fe2_Fe3"), 5.29993215, 5e-4);
  EXPECT_NEAR(CsvValue(r.out, "Kress & Carmichael 1991", "Fe3_FeT"), 0.15873187, 1e-5);
  // 6 Fe models x 2 + 4 S models + LgfO2 + header
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 18);
}

TEST(RedoxCommand, CsvFileAtPressureAndShift) {
  const std::string file = ::testing::TempDir() + "redox_cli.csv";
  std::remove(file.c_str());
  TRun r = Redox("--csv " + file + " --t-c 1200 --p-kbar 5 --buffer NNO --shift 1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.empty()) << r.out;
  std::ifstream in(file);
  std::stringstream csv;
  csv << in.rdbuf();
  // Frost 1991 NNO at 1200 C and 5 kbar, plus one
  EXPECT_NEAR(CsvValue(csv.str(), "Ni-NiO", "LgfO2"), -6.406823, 2e-4);
  const double s6 = CsvValue(csv.str(), "Jugo 2009", "S6_ST");
  EXPECT_GT(s6, 0);
  EXPECT_LT(s6, 1);
}

TEST(RedoxCommand, GivenMeltChangesTheRatios) {
  TRun basalt = Redox("--csv", false);
  TRun rhyolite = Redox("--csv --melt \"SiO2=74,Al2O3=13,FeO=1.5,CaO=1,Na2O=4,K2O=4.5\"", false);
  ASSERT_EQ(rhyolite.status, 0) << rhyolite.out;
  // Alkalis raise Fe3+ at a given fO2 in every model of the family
  EXPECT_LT(CsvValue(rhyolite.out, "Kress & Carmichael 1991", "Fe2_Fe3"),
            CsvValue(basalt.out, "Kress & Carmichael 1991", "Fe2_Fe3"));
}

TEST(RedoxCommand, RefusesBadInput) {
  struct TCase {
    const char* args;
    const char* message;
  };
  const TCase cases[] = {
      {"--buffer XYZ", "unknown buffer \"XYZ\""},
      {"--shift 11", "between -10 and 10"},
      {"--t-c -300", "above -273.15"},
      {"--t-c inf", "above -273.15"},
      {"--t-c 1e308", "at most 3000"},
      {"--p-kbar 0", "0..100 kbar"},
      {"--melt \"SiO2=50,Foo=1\"", "Foo"},
      {"--melt \"Cl=5\"", "no oxides"},
      {"--fe-model \"Jugo 2009\"", "not an Fe oxidation model"},
      {"--csv /nonexistent-dir/x.csv", "cannot write"},
  };
  for (const TCase& c : cases) {
    TRun r = Redox(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
  }
}

}  // namespace
