// The magmarin program as a user runs it.
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using magmarin::testing::RunMagmarin;
using magmarin::testing::TRun;

TEST(Cli, Version) {
  TRun r = RunMagmarin("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Magmarin 4.2.0.1\n");
}

TEST(Cli, UnknownCommandsAndOptionsFail) {
  TRun r = RunMagmarin("frobnicate");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("frobnicate"), std::string::npos);
  r = RunMagmarin("models --colour");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("--colour"), std::string::npos);
}

TEST(Cli, ModelsListsEverySetInOrder) {
  TRun r = RunMagmarin("models");
  ASSERT_EQ(r.status, 0) << r.out;
  size_t ol = r.out.find("Olivine"), lc = r.out.find("Leucite"), tr = r.out.find("Trace");
  EXPECT_LT(ol, lc);
  EXPECT_LT(lc, tr);
  EXPECT_NE(r.out.find("Ford et al. 1983"), std::string::npos);
  r = RunMagmarin("models --json");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.front(), '[');
  EXPECT_NE(r.out.find("\"name\": \"Ford et al. 1983\", \"short\": \"Ford83  \""), std::string::npos);
}

TEST(Cli, DefaultsShowTheStartingMelt) {
  TRun r = RunMagmarin("defaults");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("MagmarinDefault"), std::string::npos);
  EXPECT_NE(r.out.find(" SiO2  50.00"), std::string::npos);
  // The folder magmarin run writes to without --out.
  EXPECT_NE(r.out.find("Result folder: " + std::filesystem::current_path().string() + "\n"), std::string::npos)
      << r.out;
}

}  // namespace
