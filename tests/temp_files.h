// Scratch files of the tests that write tables and reports: a fresh folder per test process and
// the whole content of a file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace magmarin::testing
