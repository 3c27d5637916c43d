// Every way the program writes a file, against whatever a name may be: nothing, an earlier file, a
// link to a file elsewhere or to nowhere, a pipe, a folder, a hard link to an input of the run, a
// link planted at the old temporary name. The first byte chooses what stands at the target, the
// second the writer (a file written whole, one given up half written, a table made in place, a
// lock file); the rest is the text. Whatever happens, the file a planted link points to and the
// input keep their content, and nothing in the folder changes but the target itself, and that only
// when it was nothing or a regular file; a refusal says why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fuzz/fuzz_check.h"
#include "results/file_io.h"

using namespace magmarin;
namespace fs = std::filesystem;

namespace {

std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::file_status st = fs::symlink_status(e.path());
    const std::string name = e.path().filename().string();
    if (fs::is_symlink(st))
      out[name] = "link " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st))
      out[name] = "file " + Content(e.path());
    else if (fs::is_directory(st))
      out[name] = "folder";
    else
      out[name] = "other";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const fs::path base = fs::temp_directory_path() / ("magmarin_fuzz_out_" + std::to_string(::getpid()));
  const fs::path dir = base / "work";
  fs::remove_all(base);
  fs::create_directories(dir);
  const fs::path victim = base / "victim", target = dir / "out.csv", input = dir / "data.csv";
  std::ofstream(victim) << "not the program's";
  std::ofstream(input) << "SiO2,FeO\n50,9\n";
  const int kind = data[0] % 8;
  bool replaceable = true;
  switch (kind) {
    case 0:
      break;
    case 1:
      std::ofstream(target) << "an earlier file";
      break;
    case 2:
      fs::create_symlink(victim, target), replaceable = false;
      break;
    case 3:
      fs::create_symlink(dir / "nowhere", target), replaceable = false;
      break;
    case 4:
      ::mkfifo(target.c_str(), 0666), replaceable = false;
      break;
    case 5:
      fs::create_directory(target), replaceable = false;
      break;
    case 6:
      fs::create_hard_link(input, target);
      break;
    case 7:
      fs::create_symlink(victim, target.string() + ".part");
      break;
  }
  auto before = Snapshot(dir);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string reason;
  bool written = false;
  switch (data[1] % 4) {
    case 0:
      written = WriteWholeFile(target.string(), text, reason);
      break;
    case 1: {
      TOutputFile out;
      if (out.Open(target.string(), reason)) out.Write(text);  // given up: never committed
      break;
    }
    case 2:
    case 3: {
      const int fd = data[1] % 4 == 2 ? CreateFileInPlace(target.string(), reason)
                                      : OpenLockFile(target.string(), reason);
      if (fd >= 0) {
        written = true;
        fuzz::Require(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                      "a short write");
        ::close(fd);
      }
      break;
    }
  }
  auto after = Snapshot(dir);
  fuzz::Require(Content(victim) == "not the program's", "the file a link points to changed");
  fuzz::Require(Content(input) == "SiO2,FeO\n50,9\n", "the input changed through a link of the target");
  if (written) {
    fuzz::Require(replaceable, "a folder, pipe or link was written over");
    fuzz::Require(fs::is_regular_file(fs::symlink_status(target)), "the target is no regular file");
    fuzz::Require(data[1] % 4 == 3 || Content(target) == text, "the target does not hold the text");
    before.erase("out.csv");
    after.erase("out.csv");
  } else if (data[1] % 4 != 1) {
    fuzz::Require(!reason.empty(), "a refusal without a reason");
  }
  // Only a target written may differ (a file given up leaves it as it was), and no temporary file
  // may be left.
  fuzz::Require(after == before, "the folder changed beyond the target");
  fs::remove_all(base);
  return 0;
}
