// magmarin run as a user runs it, and the --melt parser it shares with the other melt commands.
#include <gtest/gtest.h>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli/melt_option.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

std::string Fixture(const std::string& name) { return std::string(MAGMARIN_TEST_DATA) + "/datafiles/" + name; }

TEST(RunCommand, ACalculationWithoutEngineSaysSoAndFails) {
  TRun r = RunMagmarin("run --calc ironloss");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("melt inclusion reconstruction"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not available"), std::string::npos) << r.out;
}

TEST(RunCommand, HelpNamesEveryOption) {
  TRun r = RunMagmarin("run --help");
  ASSERT_EQ(r.status, 0);
  for (const char* o : {"--calc", "--melt", "--data", "--sample", "--all", "--out", "--params", "--model", "--p-kbar",
                        "--buffer", "--shift", "--fe2-fe3", "--closed-system", "--fe-model", "--s-model", "--step",
                        "--stop", "--output", "--frac", "130"})
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
}

TEST(RunCommand, WrongSettingsAreRefusedWithWhatIsValid) {
  struct TCase {
    std::string args;
    std::vector<std::string> parts;
  };
  const std::vector<TCase> cases = {
      {"--calc forward", {"unknown calculation \"forward\"", "fractional, reverse, mla, ironloss"}},
      {"--calc fractional --model Olivine=Nope", {"unknown Olivine model \"Nope\"", "Ford et al. 1983"}},
      {"--calc fractional --model Olivinite=none", {"unknown mineral \"Olivinite\"", "Leucite"}},
      {"--calc fractional --stop depth=3", {"unknown kind \"depth\"", "frac, temp, mgo"}},
      {"--calc fractional --stop frac=150", {"--stop frac", "0..100"}},
      {"--calc fractional --output frac=0", {"--output frac"}},
      {"--calc fractional --step 30", {"--step", "25"}},
      {"--calc fractional --buffer XYZ", {"unknown oxygen buffer \"XYZ\"", "QFM"}},
      {"--calc fractional --buffer QFM --fe2-fe3 9", {"exclude each other"}},
      {"--calc fractional --buffer NNO --shift 11", {"--shift", "-10..10"}},
      {"--calc fractional --fe-model Nobody", {"unknown Fe oxidation model \"Nobody\""}},
      {"--calc fractional --params my.MgmParam", {"parameter files cannot be read"}},
      {"--calc fractional --melt SiO2=abc", {"--melt", "\"SiO2\"", "number"}},
      {"--calc fractional --sample A-1", {"need --data"}},
      {"--calc fractional --data " + Fixture("comma.csv"), {"holds 3 samples", "--sample NAME", "--all"}},
      {"--calc fractional --data " + Fixture("comma.csv") + " --sample Z-9", {"no sample \"Z-9\"", "\"A-1\""}},
      {"--calc fractional --data " + Fixture("bad_number.csv") + " --all", {"bad_number.csv", "line 3", "column 3"}},
      {"--calc fractional --out results/", {"--out", "name stem"}},
      {"--calc fractional --dpdt 5 --dpdf 3@20", {"exclude each other"}},
      {"--calc fractional --dpdf 3", {"PKBAR@F"}},
      {"--calc fractional --dpdf 2@20 --dpdf 3@10", {"must increase"}},
      {"--calc fractional --recharge volume=2", {"unknown trigger \"volume\"", "crystals"}},
      {"--calc fractional --recharge-amount 5", {"need --recharge"}},
      {"--calc fractional --density heavy", {"unknown model \"heavy\"", "lange", "nelson"}},
      {"--calc fractional --fluid-sat-model Nobody", {"unknown fluid saturation model", "Moore et al. 1998"}},
      {"--calc fractional --file-stops", {"needs --data FILE --all"}},
  };
  for (const TCase& c : cases) {
    TRun r = RunMagmarin("run " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    for (const std::string& part : c.parts) EXPECT_NE(r.out.find(part), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(RunCommand, AMissingSampleOfALargeFileNamesOnlyTheFirstSamples) {
  fs::path dir = TempFolder("run_many_samples");
  const std::string file = (dir / "many.csv").string();
  {
    std::ofstream out(file);
    out << "Sample,SiO2,FeO,MgO\n";
    for (int i = 0; i < 5000; ++i) out << "S" << i << ",50,10,8\n";
  }
  TRun r = RunMagmarin("run --calc fractional --data " + file + " --sample nope");
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 500);
  EXPECT_NE(r.out.find("no sample \"nope\""), std::string::npos) << r.out.substr(0, 500);
  EXPECT_NE(r.out.find("\"S19\" and 4980 more."), std::string::npos) << r.out.substr(0, 500);
  EXPECT_LT(r.out.size(), 1000u);
  fs::remove_all(dir);
}

TEST(RunCommand, SettingsReachTheRun) {
  fs::path dir = TempFolder("run_settings");
  TRun r = RunMagmarin("run --calc fractional --p-kbar 1 --dpdf 2@1 --dpdf 3@2 --step 0.05 --stop frac=0.5 "
                       "--density nelson --model olivine=ford83 --buffer nno --shift 1 --out " +
                       (dir / "s").string());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"   The model used for Olivine is: Ford et al. 1983\n",
                           "   f(O2) is calculated Ni-NiO buffer of oxygen fugacity\n",
                           "    deviation from the buffer equals 1 log units\n", "Initial Pressure = 1 kbar\n",
                           "   During calculations Pressure is changed at 1 % crystallisation to 2 kbars\n",
                           "at 2 % crystallisation to 3 kbars\n",
                           "Melt density is calculated following the model of Nelson & Carmichael 1979\n",
                           "   Final degree of fractionation: 0.5 %\n", "   100% of melt on each step is:    0.05 %\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_TRUE(fs::exists(dir / "s_FRAC__.csv"));
  fs::remove_all(dir);
}

TEST(RunCommand, MakesTheFolderNamedByOut) {
  fs::path dir = TempFolder("run_made") / "new" / "deeper";
  ASSERT_FALSE(fs::exists(dir));
  TRun r = RunMagmarin("run --calc fractional --stop frac=0.1 --out " + (dir / "m").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir / "m_FRAC__.csv"));
  fs::remove_all(dir.parent_path().parent_path());
}

TEST(RunCommand, ForwardRunOverAWholeDataFile) {
  fs::path dir = TempFolder("run_whole");
  TRun r = RunMagmarin("run --calc fractional --data " + Fixture("tab.dat") + " --all --stop frac=2 --out " +
                       (dir / "t").string());
  ASSERT_EQ(r.status, 0) << r.out;
  size_t first = r.out.find("New calculation");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(r.out.find("New calculation", first + 1), std::string::npos);  // one run header
  EXPECT_NE(r.out.find("The starting composition \"T-1\""), std::string::npos);
  EXPECT_NE(r.out.find("The starting composition \"T-2\""), std::string::npos);
  std::string table = ReadFile(dir / "t_FRAC__.csv");
  EXPECT_NE(table.find(",T-1,"), std::string::npos);
  EXPECT_NE(table.find(",T-2,"), std::string::npos);
  fs::remove_all(dir);
}

// Ctrl-C: the run ends after its current step with status 130, every table row whole.
TEST(RunCommand, InterruptKeepsFinishedRowsWhole) {
  fs::path dir = TempFolder("run_sigint");
  std::string out = (dir / "report.txt").string(), stem = (dir / "i").string();
  std::vector<std::string> args = {MAGMARIN_EXE, "run",      "--calc",   "fractional", "--step", "0.0005",
                                   "--stop",     "frac=20",  "--output", "frac=0.1",   "--out",  stem};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, MAGMARIN_EXE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait for a few reported steps, then interrupt.
  fs::path table = dir / "i_FRAC__.csv";
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::exists(table) && fs::file_size(table, ec) > 3000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);

  std::string text = ReadFile(table);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line, header;
  std::getline(lines, header);
  size_t cells = std::count(header.begin(), header.end(), ',');
  int rows = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), ',')), cells);
    ++rows;
  }
  EXPECT_GT(rows, 0);
  // Interrupted well before 20 %: the last row's crystallised amount is far from the stop.
  EXPECT_EQ(ReadFile(out).find("The final composition"), std::string::npos);
  fs::remove_all(dir);
}

TEST(MeltOption, ParsesOxidesVolatilesAndTraces) {
  magmarin::cli::TMeltOption m;
  std::string error;
  ASSERT_TRUE(magmarin::cli::ParseMeltOption(" SiO2=50.5, feo=9 ,H2O=0.5,CO2=1200,S=800,Cl=300,Rh=0.1,li=3,U=0.25",
                                             m, error))
      << error;
  EXPECT_EQ(m.Melt.Phase, "Melt");
  EXPECT_DOUBLE_EQ(m.Melt.Val[magmarin::oxSiO2], 50.5);
  EXPECT_DOUBLE_EQ(m.Melt.Val[magmarin::oxFeO], 9);
  EXPECT_DOUBLE_EQ(m.Melt.Val[magmarin::oxMgO], 0);
  EXPECT_DOUBLE_EQ(m.Melt.Volatiles[magmarin::volH].value, 0.5);
  EXPECT_DOUBLE_EQ(m.Melt.Volatiles[magmarin::volCplus].value, 1200);
  EXPECT_DOUBLE_EQ(m.Melt.Volatiles[magmarin::volSminus].value, 800);
  EXPECT_DOUBLE_EQ(m.Melt.Volatiles[magmarin::volCl].value, 300);
  EXPECT_DOUBLE_EQ(m.Melt.Trace_elements[static_cast<size_t>(magmarin::TraceIndex("Rd"))].value, 0.1);
  EXPECT_DOUBLE_EQ(m.Melt.Trace_elements[static_cast<size_t>(magmarin::TraceIndex(" U"))].value, 0.25);
  EXPECT_EQ(m.VolatileIndices, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(m.TraceIndices, (std::vector<int>{1, magmarin::TraceIndex("Rd") + 1, magmarin::NTraces}));

  const std::pair<const char*, const char*> bad[] = {
      {"", "no entries"},
      {"SiO2", "not NAME=VALUE"},
      {"SiO2=50,Xy=1", "unknown name \"Xy\""},
      {"SiO2=50,sio2=51", "given twice"},
      {"MgO=-1", "at least 0"},
      {"MgO=1,5", "The decimal separator is \".\""},
      {"SiO2=1e308,FeO=1e308", "too large to add up"},
  };
  for (const auto& [text, part] : bad) {
    EXPECT_FALSE(magmarin::cli::ParseMeltOption(text, m, error)) << text;
    EXPECT_NE(error.find(part), std::string::npos) << text << ": " << error;
  }
}

}  // namespace
