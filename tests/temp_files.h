// Scratch files of the tests that write tables and reports: a fresh folder per test process and
// the whole content of a file, a file written whole, and a folder as it stands.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace magmarin::testing {

// An empty folder under the system's temporary folder, named after the test and the process so
// that parallel test runs never share it.
inline std::filesystem::path TempFolder(const std::string& name) {
  std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("magmarin_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry of a folder, by its path relative to the folder: its kind and content (a link: where
// it points), so that a test can tell that nothing in it was touched.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::path p = e.path();
    const std::string name = fs::relative(p, dir).string();
    const fs::file_status st = fs::symlink_status(p);
    if (fs::is_symlink(st))
      out[name] = "link -> " + fs::read_symlink(p).string();
    else if (fs::is_regular_file(st))
      out[name] = "file " + ReadFile(p);
    else if (fs::is_directory(st))
      out[name] = "folder";
    else if (fs::is_fifo(st))
      out[name] = "fifo";
    else if (fs::is_character_file(st))
      out[name] = "char device";
    else
      out[name] = "other";
  }
  return out;
}

}  // namespace magmarin::testing
