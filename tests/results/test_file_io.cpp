// The one way the program writes a file, against what a name may be: a device, a pipe, a link
// planted at the target or at the old temporary name, a folder, a hard link, an input of the run.
// Each case is judged on the whole folder (every name, its kind, its content, where a link points)
// and on the file a planted link points to: nothing but the intended file may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "results/file_io.h"
#include "results/tables.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteText;

struct TTargetCase {
  const char* What;
  std::function<bool(const fs::path& dir, const fs::path& target)> Make;  // false: cannot be made here
  const char* Reason;  // a word of the refusal; empty: the write succeeds
};

const TTargetCase TargetCases[] = {
    {"a new file", [](const fs::path&, const fs::path&) { return true; }, ""},
    {"an earlier file",
     [](const fs::path&, const fs::path& t) {
       WriteText(t, "old");
       return true;
     },
     ""},
    {"a symbolic link to a file elsewhere",
     [](const fs::path& dir, const fs::path& t) {
       fs::create_symlink(dir.parent_path() / (dir.filename().string() + "_victim"), t);
       return true;
     },
     "symbolic link"},
    {"a link to nowhere",
     [](const fs::path& dir, const fs::path& t) {
       fs::create_symlink(dir / "nowhere", t);
       return true;
     },
     "symbolic link"},
    {"a named pipe", [](const fs::path&, const fs::path& t) { return ::mkfifo(t.c_str(), 0666) == 0; },
     "named pipe"},
    {"a character device (null)",
     [](const fs::path&, const fs::path& t) {
       return ::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     "character device"},
    {"a folder", [](const fs::path&, const fs::path& t) { return fs::create_directory(t); }, "folder"},
    {"a link planted at the old temporary name",
     [](const fs::path& dir, const fs::path& t) {
       fs::create_symlink(dir.parent_path() / (dir.filename().string() + "_victim"), t.string() + ".part");
       return true;
     },
     ""},
};

TEST(OutputFile, NothingButTheTargetChangesWhateverItsNameIs) {
  for (const TTargetCase& c : TargetCases) {
    SCOPED_TRACE(c.What);
    const fs::path dir = TempFolder("output_file");
    const fs::path victim = dir.parent_path() / (dir.filename().string() + "_victim");
    WriteText(victim, "not the program's");
    WriteText(dir / "neighbour.csv", "keep me");
    const fs::path target = dir / "out.csv";
    if (!c.Make(dir, target)) {
      ADD_FAILURE() << "cannot make " << c.What << " here";
      continue;
    }
    auto before = Snapshot(dir);
    std::string reason;
    const bool written = WriteWholeFile(target.string(), "new text\n", reason);
    auto after = Snapshot(dir);
    EXPECT_EQ(ReadFile(victim), "not the program's");
    if (*c.Reason == '\0') {
      ASSERT_TRUE(written) << reason;
      EXPECT_EQ(ReadFile(target), "new text\n");
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
      before.erase("out.csv");
      after.erase("out.csv");
      EXPECT_EQ(after, before);  // no temporary file left, the planted link untouched
    } else {
      EXPECT_FALSE(written);
      EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
      EXPECT_EQ(after, before);
    }
    fs::remove_all(dir);
    fs::remove(victim);
  }
}

// A file written in place (a result table, a shard record) is made anew: the file a hard link of
// the old name shares keeps its content, and anything but a regular file is refused.
TEST(OutputFile, FilesWrittenInPlaceAndLockFilesAreNewRegularFiles) {
  const fs::path dir = TempFolder("output_in_place");
  WriteText(dir / "data.csv", "the data");
  fs::create_hard_link(dir / "data.csv", dir / "table.csv");
  std::string reason;
  int fd = CreateFileInPlace((dir / "table.csv").string(), reason);
  ASSERT_GE(fd, 0) << reason;
  ASSERT_EQ(::write(fd, "rows\n", 5), 5);
  ::close(fd);
  EXPECT_EQ(ReadFile(dir / "data.csv"), "the data");
  EXPECT_EQ(ReadFile(dir / "table.csv"), "rows\n");

  WriteText(dir / "victim", "not the program's");
  fs::create_symlink(dir / "victim", dir / "linked.csv");
  fs::create_symlink(dir / "victim", dir / "linked.lock");
  ASSERT_EQ(::mkfifo((dir / "pipe.lock").c_str(), 0666), 0);
  EXPECT_LT(CreateFileInPlace((dir / "linked.csv").string(), reason), 0);
  EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
  EXPECT_LT(OpenLockFile((dir / "linked.lock").string(), reason), 0);
  EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
  EXPECT_LT(OpenLockFile((dir / "pipe.lock").string(), reason), 0);
  EXPECT_NE(reason.find("named pipe"), std::string::npos) << reason;
  // A lock file is written into (the process number): one with other names is some other file.
  fs::create_hard_link(dir / "data.csv", dir / "data.lock");
  EXPECT_LT(OpenLockFile((dir / "data.lock").string(), reason), 0);
  EXPECT_NE(reason.find("hard links"), std::string::npos) << reason;
  EXPECT_EQ(ReadFile(dir / "data.csv"), "the data");
  EXPECT_EQ(ReadFile(dir / "victim"), "not the program's");

  // The lock of a run's tables refuses a link at its name, naming it, and writes nothing through it.
  TExportLock lock;
  EXPECT_FALSE(lock.Acquire((dir / "linked").string(), reason));
  EXPECT_NE(reason.find((dir / "linked.lock").string()), std::string::npos) << reason;
  EXPECT_EQ(ReadFile(dir / "victim"), "not the program's");
  fs::remove_all(dir);
}

TEST(OutputFile, AnOutputThatIsAnInputIsRefusedNamingBoth) {
  const fs::path dir = TempFolder("output_input");
  WriteText(dir / "d.csv", "SiO2\n50\n");
  fs::create_symlink(dir / "d.csv", dir / "alias.csv");
  fs::create_hard_link(dir / "d.csv", dir / "hard.csv");
  const std::vector<TInputFile> inputs = {{"the data file", (dir / "alias.csv").string()}};
  for (const fs::path& out : {dir / "d.csv", dir / "hard.csv", dir / "sub" / ".." / "d.csv"}) {
    SCOPED_TRACE(out.string());
    fs::create_directories(dir / "sub");
    const std::string clash = OutputIsInput(out.string(), inputs);
    EXPECT_NE(clash.find(out.string()), std::string::npos) << clash;
    EXPECT_NE(clash.find("the data file " + (dir / "alias.csv").string()), std::string::npos) << clash;
  }
  EXPECT_EQ(OutputIsInput((dir / "new.csv").string(), inputs), "");
  EXPECT_EQ(OutputIsInput((dir / "d.csv").string(), {{"the parameter file", ""}}), "");

  // The tables of a run are outputs too, by their names; a file of the user's that only starts
  // like them is none of the run's and may be its data file.
  WriteText(dir / "x_FRAC__EL.csv", "an elements table of an earlier run");
  const std::string clash = RunOutputsProblem((dir / "x_FRAC").string(), {},
                                              {{"the data file", (dir / "x_FRAC__EL.csv").string()}});
  EXPECT_NE(clash.find("x_FRAC__EL.csv"), std::string::npos) << clash;
  WriteText(dir / "x_FRAC_old.csv", "the user's");
  EXPECT_EQ(RunOutputsProblem((dir / "x_FRAC").string(), {},
                              {{"the data file", (dir / "x_FRAC_old.csv").string()}}),
            "");
  fs::remove_all(dir);
}

// The tables of an earlier run are deleted only when every one of them is a regular file: a link,
// a device or a folder of such a name refuses the run before anything is deleted.
TEST(OutputFile, OldTablesAreDeletedAllOrNone) {
  const fs::path dir = TempFolder("old_exports");
  WriteText(dir / "r_FRAC__.csv", "old rows");
  WriteText(dir / "victim", "not the program's");
  fs::create_symlink(dir / "victim", dir / "r_FRAC__EL.csv");
  const auto before = Snapshot(dir);
  try {
    DeleteOldExports((dir / "r_FRAC").string());
    ADD_FAILURE() << "a link named like a table was deleted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("r_FRAC__EL.csv"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot(dir), before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace magmarin
