// Whole-file commands on several workers, in shards joined by magmarin merge, and interrupted:
// the same bytes whatever the number of workers or slices, every row whole, no sample twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engines/ordered_pool.h"
#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

extern char** environ;

namespace magmarin::testing {
namespace {

namespace fs = std::filesystem;

// A data file of n basalts; the sample at `bad` holds no oxide, so it cannot be calculated.
fs::path BasaltFile(const fs::path& dir, int n, int bad) {
  const fs::path file = dir / "basalts.csv";
  std::ofstream out(file);
  out << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
  for (int i = 0; i < n; ++i) {
    if (i == bad) {
      out << "BAD-" << i << ",0,0,0,0,0,0,0,0,0,0\n";
      continue;
    }
    // Compositions that differ from sample to sample, so that a row out of place shows.
    const double t = (i * 37 % 101) / 100.0;
    out << "S-" << i << ',' << 48 + 4 * t << ",1.1,15.5," << 8 + 3 * (1 - t) << ",0.17," << 6 + 6 * t
        << ",11.2,2.5,0.4,0.2\n";
  }
  return file;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The cells of a CSV line (no quoted delimiters in these tables).
size_t Cells(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The Sample column (the first) as blocks of consecutive rows: one block per sample written.
std::vector<std::string> SampleBlocks(const std::vector<std::string>& lines) {
  std::vector<std::string> blocks;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find(','));
    if (blocks.empty() || blocks.back() != name) blocks.push_back(name);
  }
  return blocks;
}

TEST(OrderedPool, ResultsComeInOrderAndWorkersWaitBehindASlowItem) {
  // Item 0 is slow: the others finish first, wait in the reorder buffer, and no worker takes more
  // than the window allows beyond the oldest item not yet written (memory flat behind it).
  constexpr int Jobs = 3, Items = 200;
  constexpr std::size_t Window = 6;
  std::mutex m;
  int next = 0, taken = 0, emitted = 0, mostAhead = 0;
  std::vector<int> order;
  TOrderedPool<int, int>::Run(
      Jobs, Window,
      [&](int& item) {
        std::lock_guard lock(m);
        if (next == Items) return false;
        item = next++;
        mostAhead = std::max(mostAhead, ++taken - emitted);
        return true;
      },
      [](int, int& item) {
        if (item == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return item * 10;
      },
      [&](int& result) {
        order.push_back(result / 10);
        std::lock_guard lock(m);
        ++emitted;
      });
  ASSERT_EQ(order.size(), static_cast<size_t>(Items));
  for (int i = 0; i < Items; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_LE(mostAhead, static_cast<int>(Window));
  EXPECT_GE(mostAhead, Jobs);  // the workers did run ahead of the slow item

  // An exception of one item ends the pool and is raised once every worker has stopped.
  EXPECT_THROW((TOrderedPool<int, int>::Run(
                   2, 4, [n = 0](int& item) mutable { item = n++; return item < 50; },
                   [](int, int& item) -> int {
                     if (item == 7) throw std::runtime_error("item 7");
                     return item;
                   },
                   [](int&) {})),
               std::runtime_error);
}

// The thread of Run is a worker too and writes between its own items: with any number of workers
// and any window (down to one item, where everyone waits on everyone) every item comes out once
// and in order, written on the thread of Run, never beyond the window; and a fault of the source
// or of the writing ends the pool like a fault of the work.
TEST(OrderedPool, TheCallingThreadWorksAndWritesWithoutDeadlockForAnyWindow) {
  constexpr int Items = 400;
  for (const int jobs : {2, 3, 4}) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", window " + std::to_string(window));
      std::mutex m;
      int next = 0, taken = 0, emitted = 0, mostAhead = 0;
      std::vector<int> order;
      std::set<std::thread::id> workers;
      bool writtenElsewhere = false;
      const std::thread::id caller = std::this_thread::get_id();
      TOrderedPool<int, int>::Run(
          jobs, window,
          [&](int& item) {
            std::lock_guard lock(m);
            if (next == Items) return false;
            item = next++;
            mostAhead = std::max(mostAhead, ++taken - emitted);
            return true;
          },
          [&](int, int& item) {
            {
              std::lock_guard lock(m);
              workers.insert(std::this_thread::get_id());
            }
            // Now and then an item far slower than the others, so that the rest wait behind it.
            if (item % 97 == 5) std::this_thread::sleep_for(std::chrono::milliseconds(3));
            return item;
          },
          [&](int& result) {
            writtenElsewhere = writtenElsewhere || std::this_thread::get_id() != caller;
            order.push_back(result);
            std::lock_guard lock(m);
            ++emitted;
          });
      ASSERT_EQ(order.size(), static_cast<size_t>(Items));
      for (int i = 0; i < Items; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
      EXPECT_LE(mostAhead, static_cast<int>(std::max<std::size_t>(window, static_cast<std::size_t>(jobs))));
      EXPECT_FALSE(writtenElsewhere);
      EXPECT_GE(workers.size(), 2u);
    }
  }
  for (const int jobs : {2, 3}) {
    int written = 0;
    EXPECT_THROW((TOrderedPool<int, int>::Run(
                     jobs, 8,
                     [n = 0](int& item) mutable {
                       if (n == 30) throw std::runtime_error("source");
                       item = n++;
                       return true;
                     },
                     [](int, int& item) { return item; }, [&](int&) { ++written; })),
                 std::runtime_error);
    EXPECT_LE(written, 30);
    written = 0;
    EXPECT_THROW((TOrderedPool<int, int>::Run(
                     jobs, 8, [n = 0](int& item) mutable { item = n++; return item < 1000; },
                     [](int, int& item) { return item; },
                     [&](int& r) {
                       if (r == 20) throw std::runtime_error("write");
                       ++written;
                     })),
                 std::runtime_error);
    EXPECT_EQ(written, 20);
  }
}

// The thread of Run takes work between its writing, but not the room a waiting worker needs: every
// worker gets its share of quick items, even one held up at its start (as a busy machine holds up a
// thread) while the others filled the window. The work sleeps, so a busy machine does not decide it.
TEST(OrderedPool, EveryWorkerGetsItsShareOfQuickItems) {
  constexpr int Items = 3000;
  for (const int jobs : {2, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::vector<int> done(static_cast<size_t>(jobs), 0);
    TOrderedPool<int, int>::Run(
        jobs, static_cast<std::size_t>(jobs) * 64, [n = 0](int& item) mutable { item = n++; return item < Items; },
        [&](int w, int& item) {
          const bool first = done[static_cast<size_t>(w)]++ == 0;  // each worker its own counter
          std::this_thread::sleep_for(first && w == jobs - 1 ? std::chrono::microseconds(30000)
                                                             : std::chrono::microseconds(40));
          return item;
        },
        [](int&) {});
    for (int w = 0; w < jobs; ++w) EXPECT_GT(done[static_cast<size_t>(w)], Items / jobs / 2) << "worker " << w;
  }
}

class Parallel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(TempFolder("parallel"));
    data_ = new fs::path(BasaltFile(*dir_, 500, 250));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete data_;
    delete dir_;
  }
  static fs::path* dir_;
  static fs::path* data_;
};
fs::path* Parallel::dir_ = nullptr;
fs::path* Parallel::data_ = nullptr;

TEST_F(Parallel, LiquidusGivesTheSameBytesForAnyNumberOfWorkersAndForMergedShards) {
  const fs::path& d = *dir_;
  const std::string base = "liquidus --data " + Quoted(*data_) + " --mineral olivine --mineral plagioclase";
  const TRun one = RunMagmarin(base + " --jobs 1 --csv " + Quoted(d / "j1.csv"));
  const TRun two = RunMagmarin(base + " --jobs 2 --csv " + Quoted(d / "j2.csv"));
  EXPECT_EQ(one.status, 1) << one.out;  // the bad sample fails, the others are calculated
  EXPECT_EQ(two.status, 1) << two.out;
  EXPECT_NE(one.out.find("500 samples: 499 calculated, 1 failed"), std::string::npos) << one.out;
  EXPECT_EQ(one.out, two.out);
  const std::string whole = ReadFile(d / "j1.csv");
  EXPECT_EQ(ReadFile(d / "j2.csv"), whole);
  EXPECT_NE(whole.find("BAD-250,Olivine,"), std::string::npos);

  // The text table on standard output too.
  EXPECT_EQ(RunMagmarin(base + " --jobs 1", false).out, RunMagmarin(base + " --jobs 3", false).out);

  for (int k = 1; k <= 3; ++k) {
    const fs::path out = d / ("s" + std::to_string(k) + ".csv");
    const TRun r = RunMagmarin(base + " --jobs 2 --shard " + std::to_string(k) + "/3 --csv " + Quoted(out));
    EXPECT_EQ(r.status, k == 250 % 3 + 1 ? 1 : 0) << r.out;  // the bad sample is in one shard only
  }
  // Given in any order.
  const TRun merged = RunMagmarin("merge " + Quoted(d / "s3.csv") + " " + Quoted(d / "s1.csv") + " " +
                                  Quoted(d / "s2.csv") + " --out " + Quoted(d / "m.csv"));
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_EQ(ReadFile(d / "m.csv"), whole);
}

TEST_F(Parallel, RunAllGivesTheSameTablesAndReportForAnyNumberOfWorkersAndForMergedShards) {
  const fs::path& d = *dir_;
  const std::string base = "run --calc fractional --data " + Quoted(*data_) +
                           " --all --stop frac=3 --output frac=1 --step 0.5 --tidy";
  const TRun one = RunMagmarin(base + " --jobs 1 --out " + Quoted(d / "r1" / "x"), false);
  const TRun two = RunMagmarin(base + " --jobs 2 --out " + Quoted(d / "r2" / "x"), false);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(two.status, 1);
  // The report differs only in the command line it quotes.
  auto withoutCommandLine = [](const std::string& report) {
    std::string out;
    for (const std::string& l : Lines(report))
      if (l.rfind("Command line:", 0) != 0) out += l + "\n";
    return out;
  };
  EXPECT_EQ(withoutCommandLine(one.out), withoutCommandLine(two.out));
  for (const char* table : {"x_FRAC__.csv", "x_FRAC__EL.csv"}) {
    SCOPED_TRACE(table);
    const std::string whole = ReadFile(d / "r1" / table);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(ReadFile(d / "r2" / table), whole);
    EXPECT_EQ(SampleBlocks(Lines(whole)).size(), 499u);  // every sample but the bad one has rows
  }

  std::string shards;
  for (int k = 1; k <= 3; ++k) {
    const fs::path out = d / ("rs" + std::to_string(k)) / "x";
    RunMagmarin(base + " --jobs 2 --shard " + std::to_string(k) + "/3 --out " + Quoted(out), false);
    shards += " " + Quoted(out);
  }
  const TRun merged = RunMagmarin("merge" + shards + " --out " + Quoted(d / "rm"));
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_EQ(ReadFile(d / "rm_FRAC__.csv"), ReadFile(d / "r1" / "x_FRAC__.csv"));
  EXPECT_EQ(ReadFile(d / "rm_FRAC__EL.csv"), ReadFile(d / "r1" / "x_FRAC__EL.csv"));
}

TEST_F(Parallel, OtherWholeFileCommandsGiveTheSameBytesForAnyNumberOfWorkers) {
  struct TCase {
    const char* command;
  };
  const TCase cases[] = {{"redox"}, {"melt"}, {"saturation --t-c 1150 --p-kbar 1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    for (const char* form : {" --csv", ""}) {
      const std::string base = std::string(c.command) + " --data " + Quoted(*data_) + form;
      const TRun one = RunMagmarin(base + " --jobs 1");
      const TRun three = RunMagmarin(base + " --jobs 3");
      EXPECT_EQ(one.status, 1);
      EXPECT_EQ(three.status, 1);
      EXPECT_EQ(one.out, three.out);
      EXPECT_NE(one.out.find("BAD-250"), std::string::npos);
    }
  }
}

TEST_F(Parallel, ALiquidusRowDoesNotDependOnTheSamplesBeforeIt) {
  // A model that works out the melt's fO2 (spinel, ilmenite) once left it for the next model and
  // the next sample: the Fo of a Bychkov et al. 2023 olivine then hung on the sample above.
  const fs::path& d = *dir_;
  {
    std::ofstream two(d / "two.csv"), one(d / "one.csv");
    const char* a = "A,48.5,2.2,13.5,12.5,0.2,6.5,10.5,3.1,0.8,0.3\n";
    const char* b = "B,50.5,1.0,16.0,8.0,0.16,9.5,11.8,2.3,0.2,0.1\n";
    const char* header = "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
    two << header << a << b;
    one << header << b;
  }
  const std::string args = " --csv - --jobs 1";
  auto rowsOfB = [](const std::string& csv) {
    std::string out;
    for (const std::string& l : Lines(csv))
      if (l.rfind("B,", 0) == 0) out += l + "\n";
    return out;
  };
  const std::string alone = rowsOfB(RunMagmarin("liquidus --data " + Quoted(d / "one.csv") + args, false).out);
  ASSERT_NE(alone.find("Bychkov"), std::string::npos) << alone;
  EXPECT_EQ(rowsOfB(RunMagmarin("liquidus --data " + Quoted(d / "two.csv") + args, false).out), alone);
}

TEST_F(Parallel, EverySampleOfTheSaturationTextTableHasItsOwnHeader) {
  // Two samples named alike, one after the other, once joined into one block: every later sample
  // then stood under the header of the one before it.
  const fs::path file = *dir_ / "alike.csv";
  std::ofstream(file) << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
                         "A,50,1,15,9,0.1,8,11,2.5,0.3,0.1\nA,48,1,15,11,0.1,9,11,2.5,0.3,0.1\n"
                         "C,0,0,0,0,0,0,0,0,0,0\nD,52,1,16,8,0.1,6,10,3,0.5,0.1\n";
  const TRun r = RunMagmarin("saturation --t-c 1150 --p-kbar 1 --jobs 2 --data " + Quoted(file), false);
  std::vector<std::string> headers;
  for (const std::string& l : Lines(r.out))
    if (!l.empty() && l[0] != ' ') headers.push_back(l.substr(0, l.find(' ')));
  EXPECT_EQ(headers, (std::vector<std::string>{"A", "A", "C:", "D"})) << r.out;
}

TEST_F(Parallel, ADataFileGivenThroughAPipeIsReadOnce) {
  // A file is checked whole and then read again sample by sample; a pipe can be read only once.
  const std::string liquidus = "liquidus --mineral olivine --csv - --jobs 2 --data ";
  const TRun fromFile = RunMagmarin(liquidus + Quoted(*data_), false);
  const TRun fromPipe = RunMagmarin(liquidus + "/dev/stdin < " + Quoted(*data_), false);
  EXPECT_EQ(fromPipe.status, 1);
  EXPECT_EQ(fromPipe.out, fromFile.out);
  const std::string run = "run --calc mla --all --tidy --jobs 2 --data ";
  RunMagmarin(run + Quoted(*data_) + " --out " + Quoted(*dir_ / "pf"));
  RunMagmarin(run + "/dev/stdin --out " + Quoted(*dir_ / "pp") + " < " + Quoted(*data_));
  const std::string table = ReadFile(*dir_ / "pf_MLA__.csv");
  EXPECT_EQ(Lines(table).size(), 501u);  // the header and a row per sample
  EXPECT_EQ(ReadFile(*dir_ / "pp_MLA__.csv"), table);
}

TEST_F(Parallel, MergeRefusesShardsThatDoNotMakeOneRun) {
  const fs::path& d = *dir_;
  const std::string base = "liquidus --data " + Quoted(*data_) + " --mineral olivine --model Ford83";
  for (int k = 1; k <= 3; ++k)
    RunMagmarin(base + " --shard " + std::to_string(k) + "/3 --csv " + Quoted(d / ("f" + std::to_string(k) + ".csv")));
  RunMagmarin(base + " --p-kbar 2 --shard 3/3 --csv " + Quoted(d / "other3.csv"));
  // A shard cut short: its record has no end.
  fs::copy_file(d / "f2.csv", d / "cut2.csv");
  {
    const std::string record = ReadFile(d / "f2.csv.shard");
    std::ofstream(d / "cut2.csv.shard") << record.substr(0, record.rfind("end"));
  }
  auto f = [&](const char* name) { return Quoted(d / name); };
  struct TCase {
    std::string shards, message;
  };
  const std::vector<TCase> cases = {
      {f("f1.csv") + " " + f("f2.csv"), "shard 3/3 is missing"},
      {f("f1.csv") + " " + f("f2.csv") + " " + f("f2.csv") + " " + f("f3.csv"), "given twice"},
      {f("f1.csv") + " " + f("f2.csv") + " " + f("other3.csv"), "come from different runs"},
      {f("f1.csv") + " " + f("cut2.csv") + " " + f("f3.csv"), "did not run to its end"},
      {f("f1.csv") + " " + f("nothing.csv"), "no shard record"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.shards);
    const TRun r = RunMagmarin("merge " + c.shards + " --out " + Quoted(d / "never.csv"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(d / "never.csv"));
  }

  // "01/03" names another output than a shell loop's 1/3 (or is an octal number): a typing slip.
  for (const char* bad : {"0/3", "4/3", "1/0", "a/b", "3", "1/3/5", "-1/3", "01/03", "1/03"}) {
    SCOPED_TRACE(bad);
    const TRun r = RunMagmarin(base + " --shard " + bad + " --csv " + Quoted(d / "x.csv"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("--shard"), std::string::npos) << r.out;
  }
  // A shard's output must be a file merge can join.
  EXPECT_NE(RunMagmarin(base + " --shard 1/3").status, 0);
}

TEST_F(Parallel, AnInterruptedRunKeepsEveryFinishedRowWholeAndNoSampleTwice) {
  const fs::path& d = *dir_;
  const fs::path prefix = d / "int" / "x";
  const fs::path table = d / "int" / "x_FRAC__.csv";
  // Forward runs with the default small step: long enough to be interrupted.
  std::vector<std::string> args = {MAGMARIN_EXE, "run",    "--calc", "fractional", "--data", data_->string(),
                                   "--all",      "--stop", "frac=5", "--output",   "frac=1", "--tidy",
                                   "--jobs",     "2",      "--out",  prefix.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string errFile = (d / "int.err").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, MAGMARIN_EXE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Interrupt once a few samples are written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(table, ec) && Lines(ReadFile(table)).size() > 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);  // as a shell reports Ctrl-C
  const std::string err = ReadFile(errFile);
  // The samples under way stop after their current step: whether one was still under way or
  // each was in its last step (and so completed) depends on when the signal came.
  EXPECT_NE(err.find("interrupting"), std::string::npos) << err;
  EXPECT_NE(err.find("not run"), std::string::npos) << err;

  for (const char* name : {"x_FRAC__.csv", "x_FRAC__EL.csv"}) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(d / "int" / name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    for (const std::string& l : lines) EXPECT_EQ(Cells(l), Cells(lines.front())) << l;
    const std::vector<std::string> blocks = SampleBlocks(lines);
    EXPECT_EQ(std::set<std::string>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_LT(blocks.size(), 499u);
    // Samples are written in the file's order.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
      EXPECT_LT(std::stoi(blocks[i].substr(2)), std::stoi(blocks[i + 1].substr(2)));
  }
}

}  // namespace
}  // namespace magmarin::testing
