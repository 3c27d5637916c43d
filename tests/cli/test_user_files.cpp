// What is the user's stays the user's: a run touches only the files it names, a run that is refused
// or fails leaves every file of the run before as it was, a closed standard stream is never taken
// for a table, and no fault of a file ends the program by an abort that leaves its litter behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

namespace fs = std::filesystem;
using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::Snapshot;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;
using magmarin::testing::WriteText;

namespace {

const char* const Samples =
    "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
    "A,49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n"
    "B,50.5,1.5,15.0,9.5,0.17,7.5,11.5,2.7,0.15,0.15\n";

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

const std::string Exe = MAGMARIN_EXE;

// A command as another user than root runs it: as root through setpriv as nobody; empty (the
// test is skipped) when root has no setpriv.
std::string AsNonRoot(const std::string& args) {
  if (::geteuid() != 0) return Exe + " " + args;
  if (::system("command -v setpriv >/dev/null 2>&1") != 0) return {};
  return "setpriv --reuid=65534 --regid=65534 --clear-groups " + Exe + " " + args;
}

// Holds the lock file of an output as a run holds it (flock), for as long as it lives.
class THeldLock {
 public:
  explicit THeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~THeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// The temporary files of the program's writers (".NAME.TAG.part") in a folder.
int PartFiles(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".part") ++n;
  return n;
}

// The user's own files beside the tables of a run, named like them.
const char* const UserFiles[] = {"morb_REVISED.csv", "morb_FRACTIONATION_summary.csv", "morb_FRAC_notes.csv",
                                 "morb_REV_notes.csv", "morb_FRAC__EL_by_hand.csv"};

// A run deletes and replaces only its own tables, by their exact names; the workbook of a run
// gathers only them.
TEST(UserFiles, ARunTouchesOnlyTheFilesItNames) {
  const fs::path dir = TempFolder("user_files_own");
  for (const char* f : UserFiles) WriteText(dir / f, std::string("the user's ") + f + "\n");
  const std::string out = " --out " + Quoted(dir / "morb");
  for (const char* calc : {"reverse --stop frac=2", "fractional --stop frac=2 --xlsx"}) {
    SCOPED_TRACE(calc);
    const TRun r = RunMagmarin(std::string("run --calc ") + calc + out);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  for (const char* f : UserFiles) EXPECT_EQ(ReadFile(dir / f), std::string("the user's ") + f + "\n") << f;
  // A second run replaces its own tables and leaves the user's.
  ASSERT_EQ(RunMagmarin("run --calc fractional --stop frac=1" + out).status, 0);
  for (const char* f : UserFiles) EXPECT_TRUE(fs::exists(dir / f)) << f;

  const TRun book = RunMagmarin("export-xlsx " + Quoted(dir / "morb_FRAC"));
  EXPECT_EQ(book.status, 0) << book.out;
  EXPECT_NE(book.out.find("2 sheets (morb_FRAC__.csv, morb_FRAC__EL.csv)"), std::string::npos) << book.out;
  const TRun byTable =
      RunMagmarin("export-xlsx " + Quoted(dir / "morb_FRAC__EL.csv") + " " + Quoted(dir / "b.xlsx"));
  EXPECT_NE(byTable.out.find("2 sheets (morb_FRAC__.csv, morb_FRAC__EL.csv)"), std::string::npos)
      << byTable.out;
  fs::remove_all(dir);
}

// A run refused at its settings or its sample, or whose only sample fails, leaves the tables, the
// record _run.txt, the workbook and LAST_RES.DAT of the run before exactly as they were.
TEST(UserFiles, ARefusedOrFailedRunChangesNothing) {
  struct TCase {
    const char* What;
    std::string Args;
    const char* Says;
  };
  const std::string noIron = "--melt SiO2=50,Al2O3=15,MgO=10,CaO=12,Na2O=2.5";
  const std::string wet = "--melt SiO2=50,TiO2=1,Al2O3=15,FeO=9,MgO=9,CaO=11,Na2O=2.5,K2O=0.5,H2O=4";
  const TCase cases[] = {
      {"a stop that can never be met", "--calc fractional --stop frac=99.9999", "can never be met"},
      {"olivine left out while the stop needs it",
       "--calc fractional --model olivine=none --model plagioclase=Arisk93 --stop fo=80", "can never be met"},
      {"a melt without iron", "--calc fractional --stop frac=2 " + noIron, "contain Fe"},
      {"a wet melt without a fluid model", "--calc fractional --stop frac=2 --p-kbar 0.1 " + wet,
       "model for calculating fluid composition"},
      {"an oversaturated melt refused",
       "--calc fractional --stop frac=2 --p-kbar 0.1 --on-oversaturated refuse --model "
       "fluid=\"Iacono-Marziano et "
       "al 2012\" " +
           wet,
       "--on-oversaturated refuse stops here"},
      {"a chosen model that cannot run",
       "--calc fractional --stop frac=2 --model \"magnetite=Nathan & VanKirk 1978\"", "cannot run"},
      {"a reconstruction without iron", "--calc ironloss --host-fo 88 --final-feo 9.5 " + noIron,
       "holds no iron"},
  };
  const fs::path dir = TempFolder("user_files_refused");
  const std::string out = " --out " + Quoted(dir / "x");
  ASSERT_EQ(RunMagmarin("run --calc fractional --stop frac=2 --xlsx" + out).status, 0);
  ASSERT_EQ(RunMagmarin("run --calc reverse --stop frac=2" + out).status, 0);
  ASSERT_EQ(RunMagmarin("run --calc ironloss --host-fo 88 --final-feo 9.5" + out).status, 0);
  const auto before = Snapshot(dir);
  ASSERT_TRUE(before.count("x_FRAC__.csv") && before.count("x_FRAC_run.txt") && before.count("x_FRAC.xlsx") &&
              before.count("LAST_RES.DAT"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRun r = RunMagmarin("run " + c.Args + " --xlsx" + out);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.Says), std::string::npos) << r.out;
    const auto after = Snapshot(dir);
    for (const auto& [name, content] : before) {
      const auto it = after.find(name);
      EXPECT_TRUE(it != after.end() && it->second == content) << name << " changed\n" << r.out;
    }
    for (const auto& [name, content] : after) EXPECT_TRUE(before.count(name)) << name << " is new\n" << r.out;
  }
  fs::remove_all(dir);
}

// A program started with a standard stream closed was given that descriptor for its first table
// or lock file: the warnings went into the header of a table, the report into the lock. The closed
// streams are opened on /dev/null first.
TEST(UserFiles, ClosedStandardStreamsAreNeverTakenForAFile) {
  const fs::path dir = TempFolder("user_files_closed");
  const std::string run = Exe + " run --calc fractional --stop frac=2 --tidy --out ";
  ASSERT_EQ(RunMagmarin("run --calc fractional --stop frac=2 --tidy --out " + Quoted(dir / "ref")).status, 0);
  const std::string header =
      ReadFile(dir / "ref_FRAC__.csv").substr(0, ReadFile(dir / "ref_FRAC__.csv").find('\n'));
  for (const char* closed : {">&- 2>&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const fs::path prefix = dir / "x";
    RunMagmarin("--version >/dev/null; " + run + Quoted(prefix) + " " + closed + "; echo $? >" +
                Quoted(dir / "status"));
    EXPECT_EQ(ReadFile(dir / "status"), "0\n");
    const std::string table = ReadFile(dir / "x_FRAC__.csv");
    EXPECT_EQ(table.substr(0, table.find('\n')), header);
    EXPECT_FALSE(fs::exists(dir / "x_FRAC.lock"));
    EXPECT_NE(ReadFile(dir / "x_FRAC_run.txt").find("Outcome: completed"), std::string::npos);
  }
  fs::remove_all(dir);
}

// The record of a shard is refused, like the output itself, when a link, a pipe or a folder stands
// at its name: before, the command aborted (exit 134) with its lock and temporary file left.
TEST(UserFiles, AShardRecordThatCannotBeWrittenIsAMessageAndNoLitter) {
  enum class TKind { Link, Fifo, Folder };
  const fs::path dir = TempFolder("user_files_shard");
  WriteText(dir / "d.csv", Samples);
  WriteText(dir / "victim", "not the program's");
  for (const TKind kind : {TKind::Link, TKind::Fifo, TKind::Folder}) {
    const fs::path record = dir / "out.csv.shard";
    switch (kind) {
      case TKind::Link:
        fs::create_symlink(dir / "victim", record);
        break;
      case TKind::Fifo:
        ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0);
        break;
      case TKind::Folder:
        fs::create_directory(record);
        break;
    }
    const auto before = Snapshot(dir);
    for (const char* command :
         {"liquidus --model Ford83 --mineral Olivine", "redox --t-c 1200", "melt --t-c 1200"}) {
      SCOPED_TRACE(command);
      const TRun r = RunMagmarin(std::string(command) + " --jobs 1 --data " + Quoted(dir / "d.csv") +
                                 " --shard 1/2 --csv " + Quoted(dir / "out.csv"));
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("out.csv.shard"), std::string::npos) << r.out;
      EXPECT_EQ(Snapshot(dir), before) << r.out;
    }
    fs::remove_all(record);
  }
  EXPECT_EQ(ReadFile(dir / "victim"), "not the program's");
  fs::remove_all(dir);
}

// A folder its user can write but not list: the run named its old tables by listing the folder and
// ended on an uncaught exception. Its files are named exactly now, and no listing is needed.
TEST(UserFiles, AFolderThatCannotBeListedTakesTheTables) {
  const std::string probe = AsNonRoot("--version");
  if (probe.empty()) GTEST_SKIP() << "running as root without setpriv: no other user to test with";
  const fs::path dir = TempFolder("user_files_unlisted");
  fs::create_directory(dir / "w");
  fs::permissions(dir / "w", fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                 fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const char* calc : {"fractional --stop frac=2", "mla"}) {
    SCOPED_TRACE(calc);
    const TRun r = RunMagmarin("--version >/dev/null; " + AsNonRoot(std::string("run --calc ") + calc +
                                                                    " --out " + Quoted(dir / "w" / "p")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("terminate called"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(fs::exists(dir / "w" / "p_FRAC__.csv"));
  EXPECT_TRUE(fs::exists(dir / "w" / "p_MLA__.csv"));
  fs::permissions(dir / "w", fs::perms::owner_all);
  fs::remove_all(dir);
}

// Ctrl-C of a command over a data file: the file of the run before stays (a partial one would look
// complete), no temporary file is left, and the count says how many samples were not run.
TEST(UserFiles, AnInterruptedCommandKeepsThePreviousFile) {
  const fs::path dir = TempFolder("user_files_interrupt");
  std::string text = "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
  for (int i = 0; i < 400000; ++i)
    text += "S" + std::to_string(i) + ",49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n";
  WriteText(dir / "many.csv", text);
  WriteText(dir / "out.csv", "the complete file of the run before\n");
  std::vector<std::string> args = {Exe,         "liquidus",
                                   "--model",   "Ford83",
                                   "--mineral", "Olivine",
                                   "--jobs",    "1",
                                   "--data",    (dir / "many.csv").string(),
                                   "--csv",     (dir / "out.csv").string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string err = (dir / "err").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, Exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Interrupted once rows are being written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".part" && fs::file_size(e.path()) > 10000) writing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing);
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "the complete file of the run before\n");
  EXPECT_EQ(PartFiles(dir), 0);
  EXPECT_FALSE(fs::exists(dir / "out.csv.lock"));
  const std::string said = ReadFile(err);
  EXPECT_NE(said.find("400000 samples: "), std::string::npos) << said;
  EXPECT_NE(said.find(" not run (interrupted)"), std::string::npos) << said;
  EXPECT_NE(said.find("is left as it was"), std::string::npos) << said;
  fs::remove_all(dir);
}

// merge and export-xlsx hold the lock of the tables they write or read; merge records the shards
// it joined; each calculation of a sharded --out keeps a shard record of its own.
TEST(UserFiles, MergeAndWorkbooksTakeTheLockAndShardsKeepTheirKinds) {
  const fs::path dir = TempFolder("user_files_merge");
  WriteText(dir / "d.csv", Samples);
  const std::string data = " --data " + Quoted(dir / "d.csv") + " --all --jobs 1";
  for (const char* k : {"1", "2"}) {
    const std::string out = " --out " + Quoted(dir / ("s" + std::string(k)));
    ASSERT_EQ(RunMagmarin("run --calc fractional --stop frac=2 --tidy" + data + " --shard " + k + "/2" + out)
                  .status,
              0);
    ASSERT_EQ(RunMagmarin("run --calc mla" + data + " --shard " + k + "/2" + out).status, 0);
    EXPECT_TRUE(fs::exists(dir / ("s" + std::string(k) + "_FRAC.shard")));
    EXPECT_TRUE(fs::exists(dir / ("s" + std::string(k) + "_MLA.shard")));
  }
  const std::string merge =
      "merge " + Quoted(dir / "s1") + " " + Quoted(dir / "s2") + " --out " + Quoted(dir / "m");
  {
    THeldLock held(dir / "m_FRAC.lock");
    const TRun refused = RunMagmarin(merge);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("m_FRAC.lock"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(dir / "m_FRAC__.csv"));
  }
  const TRun merged = RunMagmarin(merge);
  ASSERT_EQ(merged.status, 0) << merged.out;
  for (const char* kind : {"_FRAC", "_MLA"}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(fs::exists(dir / ("m" + std::string(kind) + "__.csv")));
    const std::string record = ReadFile(dir / ("m" + std::string(kind) + "_run.txt"));
    EXPECT_NE(record.find("Merged from the shards: " + (dir / "s1").string() + kind + " (1/2) " +
                          (dir / "s2").string() + kind + " (2/2)"),
              std::string::npos)
        << record;
  }
  // The merged tables are those of the run unsharded.
  ASSERT_EQ(
      RunMagmarin("run --calc fractional --stop frac=2 --tidy" + data + " --out " + Quoted(dir / "whole"))
          .status,
      0);
  EXPECT_EQ(ReadFile(dir / "m_FRAC__.csv"), ReadFile(dir / "whole_FRAC__.csv"));

  THeldLock held(dir / "m_FRAC.lock");
  const TRun book = RunMagmarin("export-xlsx " + Quoted(dir / "m_FRAC"));
  EXPECT_EQ(book.status, 1) << book.out;
  EXPECT_NE(book.out.find("m_FRAC.lock"), std::string::npos) << book.out;
  EXPECT_FALSE(fs::exists(dir / "m_FRAC.xlsx"));
  fs::remove_all(dir);
}

// The small faults of the probe, each with its case: a named pipe no program writes to held the
// command for ever; an empty --csv or --last-result was taken as left out; a file saved as UTF-16
// said "no header row"; params show printed a file's escape sequences to the terminal.
TEST(UserFiles, SmallFaultsOfInputsAreMessages) {
  const fs::path dir = TempFolder("user_files_small");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  struct TCase {
    std::string Args;
    const char* Says;
  };
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(Samples)) utf16 += std::string{c, '\0'};
  WriteText(dir / "utf16.csv", utf16);
  const std::string out = " --out " + Quoted(dir / "x");
  const TCase cases[] = {
      {"liquidus --data " + Quoted(dir / "pipe"), "no program writes to"},
      {"run --calc fractional --params " + Quoted(dir / "pipe") + out, "cannot be opened"},
      {"run --calc fractional --dset " + Quoted(dir / "pipe") + out, "no program writes to"},
      {"run --calc fractional --last-result " + Quoted(dir / "pipe") + out, "pipe"},
      {"liquidus --csv ''", "--csv: an empty value is not accepted"},
      {"run --calc fractional --last-result ''" + out, "--last-result: an empty value is not accepted"},
      {"liquidus --data " + Quoted(dir / "utf16.csv"), "UTF-16"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    const TRun r = RunMagmarin(c.Args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.Says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "x_FRAC__.csv"));

  // A parameter file whose prefix holds an escape sequence (it sets a terminal's title): shown, not
  // obeyed.
  ASSERT_EQ(RunMagmarin("params save " + Quoted(dir / "p.MgmParam")).status, 0);
  std::string text = ReadFile(dir / "p.MgmParam");
  const std::string attribute = "Default_prefix=\"";
  const size_t at = text.find(attribute);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + attribute.size(), "&#27;]0;owned&#7;");
  WriteText(dir / "p.MgmParam", text);
  const TRun shown = RunMagmarin("params show " + Quoted(dir / "p.MgmParam"));
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  EXPECT_NE(shown.out.find("^[]0;owned^G"), std::string::npos) << shown.out;
  fs::remove_all(dir);
}

// A sample named like a formula goes into CSV as it is by default (the tables stay byte for byte
// those of earlier versions) and with a leading ' under --csv-safe; a number keeps its sign.
TEST(UserFiles, CsvSafeQuotesFormulasOnlyWhenAsked) {
  const fs::path dir = TempFolder("user_files_safe");
  WriteText(dir / "d.csv",
            "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
            "=HYPERLINK(\"http://x\"),49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n"
            "-7,50.5,1.5,15.0,9.5,0.17,7.5,11.5,2.7,0.15,0.15\n");
  const std::string data = " --data " + Quoted(dir / "d.csv");
  const std::string liquidus = "liquidus --model Ford83 --mineral Olivine --jobs 1 --csv" + data;
  const TRun plain = RunMagmarin(liquidus, false);
  const TRun safe = RunMagmarin(liquidus + " --csv-safe", false);
  EXPECT_NE(plain.out.find("\n\"=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << plain.out;
  EXPECT_NE(safe.out.find("\n\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << safe.out;
  EXPECT_NE(safe.out.find("\n-7,"), std::string::npos) << safe.out;

  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    const TRun r = RunMagmarin("run --calc fractional --stop frac=1 --tidy --all --jobs 1" + data +
                               " --out " + Quoted(dir / "x") + (asked ? " --csv-safe" : ""));
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string table = ReadFile(dir / "x_FRAC__.csv");
    EXPECT_EQ(table.find("\n\"'=HYPERLINK") != std::string::npos, asked);
    EXPECT_EQ(table.find("\n\"=HYPERLINK") != std::string::npos, !asked);
    EXPECT_NE(table.find("\n-7,"), std::string::npos);
  }
  fs::remove_all(dir);
}

// Memory in proportion to the data: a header of empty columns, a row of empty cells or a name of
// megabytes took gigabytes; a row written with another delimiter than its header was read with
// its values in the wrong columns. Each is refused with its line (and column).
TEST(UserFiles, DataFilesOfEmptyCellsHugeNamesOrMixedDelimitersAreRefused) {
  const fs::path dir = TempFolder("user_files_memory");
  const std::string header = "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
  const std::string row = "A,49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n";
  struct TCase {
    const char* What;
    std::string Text;
    const char* Says;
  };
  const TCase cases[] = {
      {"a header of empty columns", "Sample,SiO2,FeO,MgO" + std::string(20000, ',') + "\n" + row,
       "line 1: the header has more than 10000 columns"},
      {"a row of empty cells",
       header + "A,49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1" + std::string(100000, ',') + "\n",
       "line 2: 100011 cells, but the header has 11 columns"},
      {"a name of megabytes",
       header + std::string(2 << 20, 'n') + ",49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n",
       "line 2, column 1: the cell holds"},
      {"a row separated by semicolons", header + row + "A-1;50.1;1.2;15.3,9.1,0.2,8,11,2.5,0.2\n",
       "line 3: 7 cells, but the header has 11 columns, and column 1 holds semicolons"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteText(dir / "d.csv", c.Text);
    const TRun r =
        RunMagmarin("liquidus --model Ford83 --mineral Olivine --jobs 1 --data " + Quoted(dir / "d.csv"));
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(c.Says), std::string::npos) << r.out.substr(0, 2000);
  }
  fs::remove_all(dir);
}

}  // namespace
