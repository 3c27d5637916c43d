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
#include "engines/step_observer.h"
#include "query/melt.h"
#include "results/tables.h"

namespace magmarin::query {

struct TRunOptions {
  int Jobs = 1;                          // samples side by side, written in order (the same for any number)
  int ShardK = 0, ShardN = 0;            // only the samples of shard K of N (N 0: every sample)
  bool Tidy = true;                      // the tidy tables (results/tables.h), else the classic ones
  bool AnhydrousColumns = false;         // the tidy tables also give the melt free of its volatiles
  bool SpreadsheetSafe = false;          // text cells a spreadsheet would run as a formula get a leading '
  bool MLAAtSaturationPressure = false;  // each melt of the liquidus association at its saturation pressure
  bool RequireChosenModels = true;       // a chosen model that cannot run fails the sample
  bool TablesInMemory = true;            // false: the tables are written as the command line writes them
  // Written beside the tables of the run before and put in their place only when the run gave a
  // result (TRunResult::TablesInPlace); otherwise the tables of the run before stay as they were.
  bool StageTables = false;
  bool KeepTableRows = true;   // the rows come back in TRunResult::Tables
  bool CaptureReport = true;   // false: the report and messages go to the context's channel
  bool RecordMinerals = true;  // forward: the minerals of every reported step (TRunResult::Minerals)
  // A starting melt holding more volatiles than it dissolves: degassed, refused or kept.
  TRunState::TOversaturatedStart OnOversaturated = TRunState::TOversaturatedStart::Degas;
  // Asked by the calling thread every few milliseconds while the run goes on: true stops the run
  // after the steps under way (Ctrl-C).
  std::function<bool()> Interrupted;
  // The samples of a data file read one at a time as the run goes (in place of the samples given).
  std::size_t FileSampleCount = 0;
  std::function<bool(TAssemblage& sample, std::string& error)> NextFileSample;
  // Hooks of the controller: before each sample's worker starts, after each sample, after each
  // sample's rows went to the tables (engines/calc_thread.h).
  std::function<void(const TAssemblage&)> WorkerStart;
  std::function<void(const TSampleOutcome&)> SampleEnd;
  std::function<void(std::size_t, const std::vector<TCalcController::TTableBytes>&)> SampleWritten;
  // Told of every reported step as well as the run's own recorder of minerals (the window's plots):
  // on the run's threads, not owned.
  IStepObserver* StepObserver = nullptr;
  // The rows of the main table as values, as they reach it, in order and from one thread at a time
  // (any of the run's): once the tables exist, the header with no rows; then every sample's rows when
  // they are written, and while one melt runs, its rows written so far (a few times a second). The
  // rows handed over stay in TRunResult::Tables when KeepTableRows is set.
  std::function<void(const std::vector<std::string>& header, std::vector<TTableRow> rows)> MainTableRows;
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
  TSampleCounts Counts;
  std::vector<TRunTable> Tables;  // elements table first, when the run writes one
  std::string Report;
  std::vector<TMessage> Messages;
  std::vector<TRunSample> Samples;
  std::vector<TMineralRow> Minerals;
  std::string TablePrefix;  // the path and stem the tables have (or would have) on disk
  // Tables written to files: whether they are in place, why not, and each file with its bytes
  // (elements table first).
  bool TablesInPlace = false;
  std::string TablesFault;
  std::vector<std::pair<std::string, std::size_t>> TableFiles;
};

// Runs the calculation (a CalculationOption: "Fractional", "Reverse", "MLA", "IronLoss") with the
// settings of ctx on every sample (each a melt with its conditions, as a data file gives them,
// current_analysis its number from 1), or on the starting melt of ctx when samples is empty.
// Nothing is written to a file unless asked (TablesInMemory false), nothing to the terminal unless
// asked (CaptureReport false). This is the loop alone: the rules of starting a run (the settings,
// the lock, outputs never replacing inputs, the record of the run) are those of run/run_driver.h.
// Raises TSettingError for an unknown calculation.
TRunResult Run(TContext& ctx, const std::string& calculationOption, std::vector<TAssemblage> samples,
               const TRunOptions& options);

}  // namespace magmarin::query
