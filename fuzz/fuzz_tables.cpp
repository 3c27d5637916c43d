// Absurd melts through the result tables: a `--melt` text from anywhere runs the melt liquidus
// association (every olivine and plagioclase model) and a short forward crystallisation in process,
// as `magmarin run --tidy` runs them, and every table written is read back by its header. Either
// the run refuses with a message, or no composition parameter or share lies outside 0..100 %, no
// liquidus at or below absolute zero or outside the temperatures the models search, no amount of a
// phase or pressure below 0, and no cell is NaN or inf.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/library.h"
#include "fuzz/fuzz_check.h"
#include "tests/csv_cells.h"

using namespace magmarin;
namespace fs = std::filesystem;

using magmarin::testing::CsvCells;

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Every numeric cell of a tidy table within the range its label gives it.
void CheckTidyTable(const fs::path& file) {
  std::ifstream in(file);
  std::string header;
  if (!std::getline(in, header)) return;
  const std::vector<std::string> labels = CsvCells(header);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> cells = CsvCells(line);
    fuzz::Require(cells.size() == labels.size(), file.filename().string() + ": a row of another width");
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& h = labels[i];
      if (cells[i].empty() || h == "Sample" || h == "Note") continue;
      double v = 0;
      if (!TryStrToFloatSep('.', cells[i], v)) continue;
      const std::string where = file.filename().string() + ", " + h + " = " + cells[i];
      fuzz::Require(std::isfinite(v), where + ": not finite");
      if (h == "T_C" || (h.rfind("T_", 0) == 0 && EndsWith(h, "_C")))
        fuzz::Require(v > -173.15 && v < 2500, where + ": no liquidus");
      else if (EndsWith(h, "_pct") && !EndsWith(h, "wt_pct"))
        fuzz::Require(v >= 0 && v <= 100, where + ": outside 0..100 %");
      else if ((EndsWith(h, "_g") && h != "O2_exchanged_g" && h != "Volatiles_reset_g") ||
               EndsWith(h, "_kbar"))
        fuzz::Require(v >= 0, where + ": negative");
    }
  }
}

// `magmarin args...` in process; false when the command line refused it.
bool Run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::streambuf* const oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const oldErr = std::cerr.rdbuf(err.rdbuf());
  struct TRestore {
    std::streambuf *o, *e;
    ~TRestore() {
      std::cout.rdbuf(o);
      std::cerr.rdbuf(e);
    }
  } restore{oldOut, oldErr};
  CLI::App app{"Magmarin", "magmarin"};
  app.require_subcommand(1);
  cli::TCliEnvironment env("magmarin");
  env.WatchSignals = false;
  cli::RegisterCommands(app, env);
  std::vector<std::string> argv{"magmarin"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<const char*> c;
  for (const std::string& a : argv) c.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(c.size()), c.data());
  } catch (const CLI::ParseError& e) {
    fuzz::Require(e.get_exit_code() != 0, "a refusal with exit status 0");
    return false;
  }
  if (env.ExitCode == 1) fuzz::Require(!err.str().empty(), "a failed run without a message");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string melt(reinterpret_cast<const char*>(data), size);
  if (melt.find_first_of(std::string("\0\n", 2)) != std::string::npos) return 0;
  const fs::path dir = fs::temp_directory_path() / ("magmarin_fuzz_tables_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::vector<std::string>> runs = {
      {"run", "--calc", "mla", "--tidy", "--mla-models", "olivine=all,plagioclase=all", "--melt=" + melt,
       "--out", (dir / "m").string()},
      {"run", "--calc", "fractional", "--tidy", "--step", "1", "--stop", "frac=3", "--output", "frac=1",
       "--melt=" + melt, "--out", (dir / "f").string()},
  };
  for (const auto& args : runs) {
    if (!Run(args)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".csv") CheckTidyTable(e.path());
  }
  fs::remove_all(dir);
  return 0;
}
