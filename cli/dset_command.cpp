// magmarin dset show FILE, magmarin dset check FILE: D-set files (".MgmDSet") from the command line.
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "cli/commands.h"
#include "core/library.h"
#include "results/dset_file.h"
#include "settings/trace_dialogs.h"

namespace magmarin::cli {

namespace {

bool Load(TCliEnvironment& env, const std::string& file, TDSet& set) {
  std::string reason;
  if (LoadDSetFile(file, env.Context->Registry(), set, reason)) return true;
  env.Channel.ShowMessage("Could not load a D set from file " + file + "\r" + reason, TMessageKind::Error);
  env.ExitCode = 1;
  return false;
}

// One row per element in the order of the "Set D values" grid (volatiles, then trace elements),
// one column per mineral: the D value where the method is "Kd", else the method.
void PrintTable(const TDSet& set, std::ostream& out) {
  constexpr int Width = 10;
  out << std::left << std::setw(8) << "Element";
  for (int m = 1; m <= NMinerals; ++m)
    out << std::right << std::setw(Width) << Trim(PhaseShortNames[static_cast<size_t>(m)]);
  out << "\n";
  for (int row = 1; row <= TSetKdDialog::Rows; ++row) {
    const auto p = static_cast<size_t>(TSetKdDialog::PositionOfRow(row));
    out << std::left << std::setw(8) << Trim(TSetKdDialog::RowLabel(row));
    for (size_t m = 0; m < NMinerals; ++m) {
      const std::string& method = set.TraceCalcMethod[m][p];
      std::string cell;
      if (method == "Kd") {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", set.DValues[m][p]);
        cell = buf;
      } else {
        cell = Trim(method);
      }
      out << std::right << std::setw(Width) << cell;
    }
    out << "\n";
  }
}

}  // namespace

void RegisterDSetCommands(CLI::App& app, TCliEnvironment& env) {
  auto* dset = app.add_subcommand("dset", "Show or check a D-set file (.MgmDSet)");
  dset->require_subcommand(1);

  auto showFile = std::make_shared<std::string>();
  auto* show = dset->add_subcommand("show", "Print the D values and methods of a D-set file as a table");
  show->add_option("FILE", *showFile, "The D-set file")->required();
  show->callback([&env, showFile] {
    TDSet set;
    if (Load(env, *showFile, set)) PrintTable(set, std::cout);
  });

  auto checkFile = std::make_shared<std::string>();
  auto* check = dset->add_subcommand("check", "Check that a file is a complete, readable D set");
  check->add_option("FILE", *checkFile, "The D-set file")->required();
  check->callback([&env, checkFile] {
    TDSet set;
    if (!Load(env, *checkFile, set)) return;
    int positive = 0, model = 0, traceModel = 0;
    for (size_t m = 0; m < NMinerals; ++m)
      for (size_t p = 0; p < NDElements; ++p) {
        const std::string& method = set.TraceCalcMethod[m][p];
        if (method == "Kd" && set.DValues[m][p] > 0) ++positive;
        if (method == "Model") ++model;
        if (method != "Kd" && method != "Model") ++traceModel;
      }
    std::cout << *checkFile << ": a valid D set (version " << DSetFileVersion << "): " << positive
              << " D values above 0, " << model << " elements computed by the mineral model, " << traceModel
              << " by a trace-element model\n";
  });
}

}  // namespace magmarin::cli
