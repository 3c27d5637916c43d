// The magmarin program as a user runs it.
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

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

// Every refusal exits 1, as the README's table says: the command line parser's own numbers (105,
// 106, 109, ...) and 2 were statuses no script could rely on, and a data file or an output that
// cannot be used said 105 where the table said 1.
TEST(Cli, EveryRefusalExitsOne) {
  const std::string missing = "/nonexistent-dir/x.csv";
  for (const std::string& args :
       {std::string("frobnicate"), std::string("models --colour"), std::string("liquidus --p-kbar abc"),
        std::string("liquidus --data ") + missing, std::string("liquidus --csv ") + missing,
        std::string("redox --data ") + missing, std::string("run"),
        std::string("run --calc fractional --step 0"), std::string("export-xlsx")}) {
    SCOPED_TRACE(args);
    const TRun r = RunMagmarin(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.out.empty());
  }
  EXPECT_EQ(RunMagmarin("liquidus --help").status, 0);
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

// --ranges prints each model's calibration range with its basis and source, "not stated" where none
// is recorded, and leaves the plain listing as it was.
TEST(Cli, ModelsRangesPrintsEachModelsCalibration) {
  TRun r = RunMagmarin("models --ranges");
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t gw = r.out.find("Gaetani & Watson 2002\n");
  ASSERT_NE(gw, std::string::npos) << r.out;
  EXPECT_EQ(
      r.out.substr(gw, r.out.find('\n', r.out.find('\n', gw) + 1) - gw),
      "Gaetani & Watson 2002\n      SiO2 41.00 to 52.00 wt%; MgO up to 18.00 wt%; Na2O+K2O up to 5.00 wt%; "
      "the "
      "rest not stated [domain] Gaetani & Watson 2002, Chemical Geology 183, 25-41 (basaltic melts); bounds "
      "of basaltic rocks, Le Bas et al. 1986 and Le Bas 2000");
  EXPECT_NE(r.out.find("Ford et al. 1983\n      not stated\n"), std::string::npos);
  EXPECT_EQ(RunMagmarin("models").out.find("not stated"), std::string::npos);
  r = RunMagmarin("models --ranges --json");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"name\": \"Iacono-Marziano et al 2012\", \"h2o\": true, \"basis\": \"domain\""),
            std::string::npos);
  EXPECT_NE(r.out.find("\"SiO2\": [null, 52]"), std::string::npos) << r.out.substr(0, 2000);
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

// A melt no calculation can use is refused by every command that takes a melt, naming the sample
// and the cause, and gives no number: a melt without iron (run refused it; liquidus answered
// 1231 °C and Fo 100), and one whose sulfide S needs more iron than it holds (liquidus answered
// -18 °C and Fo -3e8).
TEST(Cli, EveryCommandRefusesAMeltItCannotUse) {
  struct TMelt {
    const char* melt;
    const char* cause;
  };
  const TMelt melts[] = {
      {"SiO2=50,Al2O3=15,MgO=10,CaO=12,Na2O=2.5", "holds no iron"},
      {"SiO2=50,Al2O3=15,FeO=0.1,MgO=10,CaO=12,Na2O=2.5,S=5000", "sulfide S needs more"},
  };
  const char* commands[] = {"liquidus", "liquidus --csv", "melt", "melt --csv", "redox", "redox --csv"};
  for (const TMelt& m : melts) {
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(command) + " " + m.melt);
      TRun r = RunMagmarin(std::string(command) + " --melt \"" + m.melt + "\"");
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(m.cause), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("sample \""), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Fo "), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("g/cm3"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Fe2+/Fe3+"), std::string::npos) << r.out;
    }
  }
  // The forward crystallisation refuses the melt without iron with its own message.
  TRun run = RunMagmarin(std::string("run --calc fractional --out /tmp/magmarin_refused_") + std::to_string(::getpid()) +
                         " --melt \"" + melts[0].melt + "\"");
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("do not contain Fe"), std::string::npos) << run.out;
}

}  // namespace
