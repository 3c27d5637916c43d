// Every file the program writes, against every kind of name a user (or someone else) may put where
// it goes: a device, a pipe, a link at the target or at the old temporary name, the data file of
// the run, a folder, a read-only folder. Judged on the whole folder and on the file a planted link
// points to: nothing but the intended file may change, and a refusal names the path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// A writer of the program: what it needs in the folder, its command line with the target (and
// the data file) in it, and where its output goes by default.
struct TWriter {
  const char* What;
  const char* Target;  // file name in the folder
  std::function<void(const fs::path& dir)> Setup;
  // target: the path to write; data: the data file (the inputs of the writer)
  std::function<std::string(const fs::path& dir, const std::string& target, const std::string& data)> Command;
  const char* InputAsTarget;  // the input that a target may be: the data file, a table, a shard
};

const std::string Ironloss = "run --calc ironloss --host-fo 88 --final-feo 9.5 --sample A --jobs 1";
const std::string Forward = "run --calc fractional --stop frac=2 --output frac=1 --sample A --jobs 1";

std::vector<TWriter> Writers() {
  auto none = [](const fs::path&) {};
  return {
      {"liquidus --csv", "out.csv", none,
       [](const fs::path&, const std::string& t, const std::string& d) {
         return "liquidus --model Ford83 --mineral Olivine --jobs 1 --data '" + d + "' --csv '" + t + "'";
       },
       "d.csv"},
      {"params save", "p.MgmParam", none,
       [](const fs::path&, const std::string& t, const std::string& d) {
         return "params save '" + t + "' --data '" + d + "' --sample A";
       },
       "d.csv"},
      {"export-xlsx", "w.xlsx", [](const fs::path& dir) { WriteText(dir / "r_FRAC__.csv", "a,b,\n1,2,\n"); },
       [](const fs::path& dir, const std::string& t, const std::string&) {
         return "export-xlsx '" + (dir / "r_FRAC").string() + "' '" + t + "'";
       },
       "r_FRAC__.csv"},
      {"merge --out", "m.csv",
       [](const fs::path& dir) {
         for (const char* k : {"1", "2"})
           RunMagmarin("liquidus --model Ford83 --mineral Olivine --jobs 1 --data '" +
                       (dir / "d.csv").string() + "' --shard " + k + "/2 --csv '" +
                       (dir / ("s" + std::string(k) + ".csv")).string() + "'");
       },
       [](const fs::path& dir, const std::string& t, const std::string&) {
         return "merge '" + (dir / "s1.csv").string() + "' '" + (dir / "s2.csv").string() + "' --out '" + t +
                "'";
       },
       "s1.csv"},
      {"run tables", "x_FRAC__.csv", none,
       [](const fs::path& dir, const std::string& t, const std::string& d) {
         // The tables are named from --out: the target is given by its stem.
         const std::string stem = t.substr(0, t.size() - std::string("_FRAC__.csv").size());
         (void)dir;
         return Forward + " --data '" + d + "' --out '" + stem + "'";
       },
       "x_FRAC__.csv"},
      {"run lock", "x_FRAC.lock", none,
       [](const fs::path& dir, const std::string& t, const std::string& d) {
         (void)t;
         return Forward + " --data '" + d + "' --out '" + (dir / "x").string() + "'";
       },
       nullptr},
      {"run provenance", "x_FRAC_run.txt", none,
       [](const fs::path& dir, const std::string&, const std::string& d) {
         return Forward + " --data '" + d + "' --out '" + (dir / "x").string() + "'";
       },
       nullptr},
      {"LAST_RES.DAT", "LAST_RES.DAT", none,
       [](const fs::path& dir, const std::string&, const std::string& d) {
         return Ironloss + " --data '" + d + "' --out '" + (dir / "x").string() + "'";
       },
       nullptr},
  };
}

enum class TKind { CharDevice, Fifo, LinkAtTarget, LinkAtPart, Input, Folder, ReadOnlyFolder };

struct TKindCase {
  TKind Kind;
  const char* What;
  bool Refused;
};

const TKindCase Kinds[] = {
    {TKind::CharDevice, "a character device", true},     {TKind::Fifo, "a named pipe", true},
    {TKind::LinkAtTarget, "a link at the target", true}, {TKind::LinkAtPart, "a link at TARGET.part", false},
    {TKind::Input, "an input of the run", true},         {TKind::Folder, "a folder", true},
    {TKind::ReadOnlyFolder, "a read-only folder", true},
};

TEST(Outputs, NoWriterChangesAnythingButItsOwnFile) {
  // As root a read-only folder is writable: that case runs as nobody.
  const bool root = ::geteuid() == 0;
  for (const TWriter& w : Writers())
    for (const TKindCase& k : Kinds) {
      SCOPED_TRACE(std::string(w.What) + ", " + k.What);
      if (k.Kind == TKind::Input && w.InputAsTarget == nullptr) continue;  // its name is fixed by the run
      if (k.Kind == TKind::CharDevice && !root) continue;                  // mknod needs root
      const fs::path base = TempFolder("outputs");
      const fs::path dir = base / "work";
      fs::create_directories(dir);
      const fs::path victim = base / "victim";
      WriteText(victim, "not the program's");
      WriteText(dir / "d.csv", Samples);
      w.Setup(dir);
      fs::path target = dir / w.Target;
      std::string data = (dir / "d.csv").string();
      std::string prefix;
      switch (k.Kind) {
        case TKind::CharDevice:
          ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
          break;
        case TKind::Fifo:
          ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
          break;
        case TKind::LinkAtTarget:
          fs::create_symlink(victim, target);
          break;
        case TKind::LinkAtPart:
          fs::create_symlink(victim, target.string() + ".part");
          break;
        case TKind::Folder:
          fs::create_directory(target);
          break;
        case TKind::Input:
          target = dir / w.InputAsTarget;
          if (std::string(w.InputAsTarget) != "d.csv" && !fs::exists(target)) WriteText(target, Samples);
          if (std::string(w.InputAsTarget) == "x_FRAC__.csv") data = target.string();
          break;
        case TKind::ReadOnlyFolder:
          fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
          break;
      }
      const auto before = Snapshot(dir);
      const std::string command = w.Command(dir, target.string(), data);
      const TRun r =
          k.Kind == TKind::ReadOnlyFolder && root
              ? RunMagmarin("--version >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                            std::string(MAGMARIN_EXE) + " " + command)
              : RunMagmarin(command);
      const auto after = Snapshot(dir);
      EXPECT_EQ(ReadFile(victim), "not the program's") << r.out;
      if (k.Refused) {
        EXPECT_NE(r.status, 0) << command << "\n" << r.out;
        EXPECT_EQ(after, before) << command << "\n" << r.out;
        // The refusal names the path (the folder's, for a folder it cannot write into).
        const std::string named = k.Kind == TKind::ReadOnlyFolder ? dir.string() : target.string();
        EXPECT_NE(r.out.find(named), std::string::npos) << command << "\n" << r.out;
      } else {
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
        EXPECT_EQ(fs::read_symlink(target.string() + ".part"), victim);
        // The lock goes with the run; every other output stays, a file of its own.
        if (std::string(w.Target) != "x_FRAC.lock")
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << r.out;
        else
          EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << r.out;
      }
      fs::permissions(dir, fs::perms::owner_all);
      fs::remove_all(base);
    }
}

// Two commands on one --csv file: the second is refused while the first runs, and the file holds
// exactly what the first alone writes.
TEST(Outputs, TwoRunsOnOneCsvFileNeverMix) {
  const fs::path dir = TempFolder("outputs_concurrent");
  std::string text = "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
  for (int i = 0; i < 3000; ++i)
    text += "S" + std::to_string(i) + ",49.5,1.0,15.5," + std::to_string(7 + i % 5) +
            ",0.15,10.5,11.5,2.4,0.3,0.1\n";
  WriteText(dir / "d.csv", text);
  const std::string args = "liquidus --mineral Olivine --jobs 1 --data '" + (dir / "d.csv").string() +
                           "' --csv '" + (dir / "same.csv").string() + "'";
  const TRun alone = RunMagmarin(args);
  ASSERT_EQ(alone.status, 0) << alone.out;
  const std::string expected = ReadFile(dir / "same.csv");
  fs::remove(dir / "same.csv");

  TRun first, second;
  std::thread one([&] { first = RunMagmarin(args); });
  // The second starts once the first holds the file.
  for (int i = 0; i < 2000 && !fs::exists(dir / "same.csv.lock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(dir / "same.csv.lock"));
  second = RunMagmarin(args);
  one.join();
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("Another run"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find((dir / "same.csv").string()), std::string::npos) << second.out;
  EXPECT_EQ(ReadFile(dir / "same.csv"), expected);
  EXPECT_FALSE(fs::exists(dir / "same.csv.lock"));
  fs::remove_all(dir);
}

// A workbook is written a row at a time, whatever the length of its tables: 2,000,000 cells (the
// old reader held 64 MB of them) go into a book under a 40 MB address space; and memory that runs
// out anywhere, at any limit, is a message and status 1, never an abort or a crash, and leaves no
// workbook behind.
TEST(Outputs, WorkbooksStreamAndALackOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#endif
#endif
  const fs::path dir = TempFolder("outputs_memory");
  {
    std::ofstream table(dir / "w_FRAC__.csv");
    std::string row;
    for (int c = 0; c < 100; ++c) row += "1,";
    table << row << '\n';
    for (int r = 0; r < 20000; ++r) table << row << '\n';
  }
  const std::string args =
      "export-xlsx '" + (dir / "w_FRAC").string() + "' '" + (dir / "w.xlsx").string() + "'";
  auto limited = [&](int kib, const std::string& command) {
    return RunMagmarin("--version >/dev/null; (ulimit -v " + std::to_string(kib) + "; exec " + MAGMARIN_EXE +
                       " " + command + ")");
  };
  const TRun streamed = limited(40 << 10, args);
  EXPECT_EQ(streamed.status, 0) << streamed.out;
  EXPECT_EQ(ReadFile(dir / "w.xlsx").substr(0, 2), "PK");
  // Below some limit the program cannot start at all (its libraries, the static objects of the
  // command-line library): the sweep begins where it starts.
  int start = 8 << 10;
  while (start < (40 << 10) && limited(start, "--version").status != 0) start += 256;
  for (int kib = start; kib <= start + (8 << 10); kib += 512) {
    SCOPED_TRACE(kib);
    fs::remove(dir / "w.xlsx");
    const TRun r = limited(kib, args);
    if (r.status == 0) {
      EXPECT_EQ(ReadFile(dir / "w.xlsx").substr(0, 2), "PK");
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("emory"), std::string::npos) << r.out;  // "not enough memory", "Memory error"
      EXPECT_FALSE(fs::exists(dir / "w.xlsx"));
    }
  }
  fs::remove_all(dir);
}

// A sample name read from a file may hold terminal escape sequences: the report and the messages
// show them (^[), the terminal never obeys them; the tables keep the name as the file gave it.
TEST(Outputs, NamesFromFilesAreShownNotObeyed) {
  const fs::path dir = TempFolder("outputs_escapes");
  const std::string retitle = "\x1b]0;owned\x07x", clear = "\x1b[2J";
  WriteText(dir / "e.csv",
            "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
            "A" +
                retitle +
                ",49.5,1.0,15.5,8.0,0.15,10.5,11.5,2.4,0.3,0.1\n"
                "B" +
                clear + ",50,1,15,0,0.1,10,11,2.4,0.3,0.1\n");
  const TRun r = RunMagmarin("run --calc fractional --stop frac=1 --output frac=1 --jobs 1 --data '" +
                             (dir / "e.csv").string() + "' --all --out '" + (dir / "x").string() + "'");
  EXPECT_EQ(r.status, 1) << r.out;  // B has no iron
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  EXPECT_NE(r.out.find("A^[]0;owned^Gx"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sample \"B^[[2J\" failed"), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(dir / "x_FRAC__.csv").find("A" + retitle), std::string::npos);
  fs::remove_all(dir);
}

// A report piped into a reader that stops early (head): the run no longer dies by SIGPIPE in the
// middle of its tables; every sample is calculated and written, the lock goes, and the lost output
// is a message and status 1.
TEST(Outputs, AReportPipedIntoHeadKeepsEveryTableWhole) {
  const fs::path dir = TempFolder("outputs_pipe");
  std::string text = "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n";
  for (int i = 0; i < 150; ++i)
    text += "S" + std::to_string(i) + ",49.5,1.0,15.5," + std::to_string(7 + i % 4) +
            ",0.15,10.5,11.5,2.4,0.3,0.1\n";
  WriteText(dir / "many.csv", text);
  const std::string run = std::string(MAGMARIN_EXE) +
                          " run --calc fractional --stop frac=1 --output frac=1 --jobs 2 --data '" +
                          (dir / "many.csv").string() + "' --all --tidy --out '" + (dir / "x").string() + "'";
  const TRun r = RunMagmarin("--version >/dev/null; (" + run + " 2>'" + (dir / "err").string() +
                             "'; echo $? >'" + (dir / "status").string() + "') | head -c 200 >/dev/null");
  EXPECT_EQ(ReadFile(dir / "status"), "1\n");
  const std::string err = ReadFile(dir / "err");
  EXPECT_NE(err.find("the output could not be written to standard output"), std::string::npos) << err;
  EXPECT_NE(err.find("150 samples: 150 completed"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "x_FRAC.lock"));
  const std::string table = ReadFile(dir / "x_FRAC__.csv");
  EXPECT_EQ(table.back(), '\n');
  for (const char* sample : {"\nS0,", "\nS149,"}) EXPECT_NE(table.find(sample), std::string::npos) << sample;
  fs::remove_all(dir);
}

// A run refused before its first step (a stop that can never be met) must leave the tables of the
// run before it as they were; the controller deletes them and writes the new headers before the
// forward engine looks at its stops.
TEST(Outputs, ARefusedRunLeavesTheTablesOfTheRunBefore) {
  const fs::path dir = TempFolder("outputs_refused");
  const std::string out = " --out '" + (dir / "x").string() + "'";
  ASSERT_EQ(RunMagmarin("run --calc fractional --stop frac=2" + out).status, 0);
  const std::string before = ReadFile(dir / "x_FRAC__.csv");
  const TRun refused = RunMagmarin("run --calc fractional --stop frac=99.9999" + out);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("can never be met"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadFile(dir / "x_FRAC__.csv"), before);
  fs::remove_all(dir);
}

}  // namespace
