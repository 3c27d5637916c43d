// A calculation (forward or reverse crystallisation, melt liquidus association, melt inclusion
// reconstruction) on one melt or on many, asked for by a program: its tables come back as values
// (every row's cells and the numbers they were written from), with its report, its messages, how
// each sample ended and, forward, the composition of every mineral at every reported step.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "engines/calc_thread.h"
#include "query/melt.h"
#include "results/tables.h"

namespace magmarin::query {

struct TRunOptions {
  int Jobs = 1;                     // samples side by side, written in order (the same for any number)
  bool Tidy = true;                 // the tidy tables (results/tables.h), else the classic ones
  bool RequireChosenModels = true;  // a chosen model that cannot run fails the sample
  bool TablesInMemory = true;       // false: the tables are written as the command line writes them
  // A starting melt holding more volatiles than it dissolves: degassed, refused or kept.
  TRunState::TOversaturatedStart OnOversaturated = TRunState::TOversaturatedStart::Degas;
  // Asked by the calling thread every few milliseconds while the run goes on: true stops the run
  // after the steps under way (Ctrl-C).
  std::function<bool()> Interrupted;
};

struct TRunTable {
  std::string Name;  // as the file is named after the prefix: "FRAC__", "FRAC__EL", "MLA__", ...
  std::vector<std::string> Header;
  std::vector<TTableRow> Rows;
};

struct TRunSample {
  std::string Name;
  TSampleStatus Status = TSampleStatus::Completed;
  std::string Reason;
  std::vector<std::string> LeftOut;
};

// A mineral of a forward run at a reported step: present in the magma (or its last composition
// before it resorbed), as the report's step block gives it.
struct TMineralRow {
  std::size_t Sample = 0;                // place of the sample in the run, from 0
  int Step = 0;                          // the row of the sample in the main table, from 0
  int Phase = 0;                         // PhaseNames
  std::string Model;                     // short name of its model
  double TC = 0;                         // the step's temperature, degrees C
  double Parameter = 0;                  // Fo, An, Mg#, ..., %
  double MagmaAmount = 0;                // in the magma, g per 100 g of the starting melt
  std::array<double, NOxides> Oxides{};  // wt%
};

struct TRunResult {
  TRunOutcome Outcome = TRunOutcome::Completed;
  std::vector<TRunTable> Tables;  // elements table first, when the run writes one
  std::string Report;
  std::vector<TMessage> Messages;
  std::vector<TRunSample> Samples;
  std::vector<TMineralRow> Minerals;
  std::string TablePrefix;  // the path and stem the tables have (or would have) on disk
};

// Runs the calculation (a CalculationOption: "Fractional", "Reverse", "MLA", "IronLoss") with the
// settings of ctx on every sample (each a melt with its conditions, as a data file gives them,
// current_analysis its number from 1), or on the starting melt of ctx when samples is empty.
// Nothing is written to a file unless asked (TablesInMemory false), nothing to the terminal.
// Raises TSettingError for an unknown calculation.
TRunResult Run(TContext& ctx, const std::string& calculationOption, std::vector<TAssemblage> samples,
               const TRunOptions& options);

}  // namespace magmarin::query
