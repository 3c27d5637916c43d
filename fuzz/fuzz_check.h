// What every fuzz target shares: a broken invariant aborts with the input's story, so that
// libFuzzer keeps the input as a crash; and a scratch file of the process for readers of files.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace magmarin::fuzz {

[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

inline void Require(bool condition, const std::string& what) {
  if (!condition) Broken(what);
}

// A refusal explains itself: the message is there and names the file (or option) it is about.
inline void RequireRefusal(const std::string& message, const std::string& names) {
  Require(!message.empty(), "a refusal without a message");
  Require(message.find(names) != std::string::npos, "the refusal \"" + message + "\" does not name " + names);
}

// A content of a melt: a finite number of at least 0.
inline void RequireContent(double v, const std::string& what) {
  Require(std::isfinite(v) && v >= 0, what + " = " + std::to_string(v));
}

// The file the reader under test opens, one per process (libFuzzer's workers run side by side).
inline std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("magmarin_fuzz_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
  return p.string();
}

}  // namespace magmarin::fuzz
