// Runs the built magmarin program as a user would and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/csv_cells.h"

namespace magmarin::testing {

struct TRun {
  int status = 0;
  std::string out;
};

// args are appended to the program path as a shell command line; standard error is captured with
// standard output unless withStderr is false.
inline TRun RunMagmarin(const std::string& args, bool withStderr = true) {
  TRun r;
  std::string cmd = std::string(MAGMARIN_EXE) + " " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, "popen failed"};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace magmarin::testing
