// magmarin dset show / check, run as a user runs them.
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/declarations.h"
#include "results/dset_file.h"

namespace {

using magmarin::testing::RunMagmarin;
using magmarin::testing::TRun;

std::string Line(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

class DSetCli : public ::testing::Test {
 protected:
  // One file per test process: ctest runs the tests of this fixture in parallel.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("magmarin_cli_test_" + std::to_string(getpid()) + ".MgmDSet"))
                         .string();
  void SetUp() override {
    magmarin::TDSet set;
    for (auto& methods : set.TraceCalcMethod) methods.fill("Kd");
    const auto ni = static_cast<size_t>(magmarin::TraceIndex("Ni")), co = static_cast<size_t>(magmarin::TraceIndex("Co"));
    set.DValues[0][ni] = 12.5;
    set.TraceCalcMethod[0][co] = "Beatt91 ";
    set.TraceCalcMethod[9][magmarin::NTraces + magmarin::volSminus] = "Ding2023";
    std::ofstream(path, std::ios::binary) << magmarin::FormatDSet(set);
  }
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(DSetCli, ShowPrintsOneRowPerElementAndOneColumnPerMineral) {
  TRun r = RunMagmarin("dset show " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string header = Line(r.out, "Element");
  EXPECT_NE(header.find("Olv"), std::string::npos);
  EXPECT_NE(header.find("Lct"), std::string::npos);
  const std::string ni = Line(r.out, "Ni ");
  EXPECT_EQ(ni.substr(0, 18), "Ni            12.5") << ni;
  EXPECT_NE(Line(r.out, "Co ").find("Beatt91"), std::string::npos);
  EXPECT_NE(Line(r.out, "S- ").find("Ding2023"), std::string::npos);
  EXPECT_LT(r.out.find("\nH "), r.out.find("\nLi "));  // volatiles first, as in the dialog
}

TEST_F(DSetCli, CheckAcceptsAGoodFileAndRefusesADamagedOne) {
  TRun r = RunMagmarin("dset check " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("a valid D set (version 1): 1 D values above 0"), std::string::npos) << r.out;

  std::ofstream(path, std::ios::app) << "Olivine\tNi\t1\t\"Kd\"\n";
  r = RunMagmarin("dset check " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Could not load a D set from file " + path), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after \"end\""), std::string::npos) << r.out;

  r = RunMagmarin("dset show /nonexistent/x.MgmDSet");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot be opened"), std::string::npos) << r.out;
  EXPECT_NE(RunMagmarin("dset check").status, 0);
  EXPECT_NE(RunMagmarin("dset").status, 0);
}

}  // namespace
