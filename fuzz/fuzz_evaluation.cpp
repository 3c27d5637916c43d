// A whole `magmarin liquidus` and `magmarin redox` on a melt from anywhere (oxides, volatiles and
// traces from 0 to 1e308, "nan" and "inf" text), run in process as the program runs them. The
// input is the --melt text, then optionally a line with --p-kbar and a line with --t-c. Either the
// command refuses with a message, or every row it writes is a finite result within its physical
// range or a model's note: never NaN, inf, a temperature at or below absolute zero, a composition
// parameter outside 0..100 %, a fraction outside 0..1.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/library.h"
#include "fuzz/fuzz_check.h"
#include "tests/csv_cells.h"

using namespace magmarin;

using magmarin::testing::CsvCells;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A number cell of the output: finite when written at all.
double Number(const std::string& cell, const std::string& what) {
  double v = 0;
  fuzz::Require(TryStrToFloatSep('.', cell, v) && std::isfinite(v),
                what + ": \"" + cell + "\" is no finite number");
  return v;
}

struct TRun {
  bool Refused = false;
  std::string Out, Err;
};

// One command as `magmarin args...` runs it, its standard output and error kept.
TRun Run(const std::vector<std::string>& args) {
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
  TRun run;
  CLI::App app{"Magmarin", "magmarin"};
  app.require_subcommand(1);
  cli::TCliEnvironment env("magmarin");
  cli::RegisterCommands(app, env);
  std::vector<std::string> argv{"magmarin"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<const char*> c;
  for (const std::string& a : argv) c.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(c.size()), c.data());
  } catch (const CLI::ParseError& e) {
    run.Refused = true;
    fuzz::Require(e.get_exit_code() != 0, "a refusal with exit status 0");
    fuzz::Require(std::string(e.what()).size() > 0, "a refusal without a message");
  }
  fuzz::Require(run.Refused || env.ExitCode == 0, "one melt calculated with a failing exit status");
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

void CheckLiquidus(const TRun& run) {
  const std::vector<std::string> rows = Lines(run.Out);
  fuzz::Require(!rows.empty() && rows[0] == "Sample,Mineral,Model,T_C,Parameter,Warning",
                "liquidus: no CSV header");
  fuzz::Require(rows.size() > 1, "liquidus: no row");
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> cells = CsvCells(rows[i]);
    const std::string where = "liquidus row \"" + rows[i] + "\"";
    fuzz::Require(cells.size() == 6, where + ": not 6 cells");
    if (cells[3].empty()) {
      fuzz::Require(!cells[4].empty(), where + ": neither a temperature nor a note");
      continue;
    }
    fuzz::Require(Number(cells[3], where) > -273.15, where + ": at or below absolute zero");
    const double parameter = Number(cells[4], where);
    fuzz::Require(parameter >= 0 && parameter <= 100, where + ": composition parameter outside 0..100 %");
  }
}

void CheckRedox(const TRun& run) {
  const std::vector<std::string> rows = Lines(run.Out);
  fuzz::Require(!rows.empty() && rows[0] == "Model,Quantity,Value,Warning", "redox: no CSV header");
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> cells = CsvCells(rows[i]);
    const std::string where = "redox row \"" + rows[i] + "\"";
    fuzz::Require(cells.size() == 4, where + ": not 4 cells");
    // A model that cannot give a value leaves the cell empty; the buffer always gives one.
    if (cells[2].empty()) {
      fuzz::Require(cells[1] != "LgfO2", where + ": no oxygen fugacity");
      continue;
    }
    const double v = Number(cells[2], where);
    if (cells[1] == "Fe2_Fe3") fuzz::Require(v >= 0, where + ": a negative ratio");
    if (cells[1] == "Fe3_FeT" || cells[1] == "S6_ST")
      fuzz::Require(v >= 0 && v <= 1, where + ": a fraction outside 0..1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The melt of a command line is one argument; a long one only repeats what a short one tries.
  if (size > 4096) return 0;
  const std::vector<std::string> lines = Lines(std::string(reinterpret_cast<const char*>(data), size));
  if (lines.empty() || lines[0].find('\0') != std::string::npos) return 0;
  std::vector<std::string> common{"--melt=" + lines[0]};
  if (lines.size() > 1 && !lines[1].empty()) common.push_back("--p-kbar=" + lines[1]);

  std::vector<std::string> liquidus{"liquidus", "--csv", "-"};
  liquidus.insert(liquidus.end(), common.begin(), common.end());
  const TRun l = Run(liquidus);
  if (!l.Refused) CheckLiquidus(l);

  std::vector<std::string> redox{"redox", "--csv", "-"};
  redox.insert(redox.end(), common.begin(), common.end());
  if (lines.size() > 2 && !lines[2].empty()) redox.push_back("--t-c=" + lines[2]);
  const TRun r = Run(redox);
  if (!r.Refused) CheckRedox(r);
  return 0;
}
