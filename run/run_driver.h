// One way to start a run, for every face: the command line turns its arguments into a TRunRequest,
// the Python package its keywords, and Run applies every rule of starting a run (the settings and
// their ranges, the samples with their own conditions, the lock on the tables, outputs never
// replacing inputs, the record of the run, tables for a workbook, what to do with an oversaturated
// starting melt), runs it and puts its tables in place or leaves those of the run before.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "engines/calc_thread.h"
#include "query/run.h"
#include "results/param_file.h"
#include "results/provenance.h"
#include "run/run_settings.h"

namespace magmarin {

// Where the melt of a run comes from, for the record of the run.
struct TRunInput {
  std::string Melt, Data, Sample, Params, LastResult;
  bool All = false, LastResultGiven = false;
  std::size_t FileSamples = 0;  // a whole file: its samples
  // Where one melt came from as the face knows it (the window: the melt as shown in it), in place of
  // what the settings say; empty: from the settings.
  std::string Given;
};

// The record of a run whose settings are applied: its lines open the report (results/provenance.h).
// defaults: the settings before the run's were applied.
TRunProvenance StartRunProvenance(TContext& ctx, const TRunInput& input, const TParameterSet& defaults,
                                  const std::string& commandLine);
// The file PREFIX_run.txt beside the tables of the run, holding the record.
void WriteRunProvenance(TContext& ctx, const TRunProvenance& p, const std::string& calculationOption);

// What a run is about to do, once its settings and rules are through.
struct TRunStart {
  std::string CalculationOption;  // "Fractional", "Reverse", "MLA", "IronLoss"
  std::string TablesPrefix;       // the export prefix without the calculation's kind
  std::string ExportKind;         // "_FRAC", ...
  std::size_t FileCount = 0;      // the samples of a whole-file run (0 for one melt)
  int Samples = 0;                // those this run takes (a shard takes some)
  bool WholeFile = false;
};

struct TRunHooks {
  // After the settings are applied (the face may read the context: developer mode).
  std::function<void(const TContext&)> SettingsApplied;
  // Just before the first sample starts.
  std::function<void(const TRunStart&)> Starting;
  std::function<void(const TAssemblage&)> WorkerStart;
  std::function<void(const TSampleOutcome&)> SampleEnd;
  std::function<void(std::size_t, const std::vector<TCalcController::TTableBytes>&)> SampleWritten;
  // Polled every few milliseconds: true stops the run after the steps under way.
  std::function<bool()> Interrupted;
  // How the run was interrupted, for its record ("Ctrl-C", "SIGTERM"); "" is said as interrupted.
  std::function<std::string()> InterruptCause;
  // A line of the run's rules for the face to show (the command line: on stderr, after its name).
  std::function<void(const std::string&)> Say;
  // Told of every reported step as it is reported (the window's plots), on the run's threads; not
  // owned. The run's own recorder of minerals, when it keeps one, is told as well.
  IStepObserver* StepObserver = nullptr;
  // The rows of the main table as values as they reach it, with its header (query/run.h,
  // TRunOptions::MainTableRows): on the run's threads, one call at a time.
  std::function<void(const std::vector<std::string>& header, std::vector<TTableRow> rows)> MainTableRows;
};

struct TRunRequest {
  // Settings held as a parameter set (the window's: what its dialogs set), applied to the context
  // before Settings, as a parameter file is; Settings then names the calculation and the outputs.
  std::optional<TParameterSet> Parameters;
  TRunSettings Settings;  // the calculation (Settings.Calc), its settings, its outputs (Out, Xlsx, Tidy)
  // Melts given as values (a Python DataFrame or dict): used in place of Settings.Melt/Data. As
  // a file: every one is a sample of a whole-file run (their own conditions and inclusion data);
  // otherwise the first is the starting melt with its own conditions.
  bool SamplesGiven = false;
  bool SamplesAsFile = false;
  std::vector<TAssemblage> Samples;
  bool TablesInMemory = false;  // nothing written; the tables come back as values
  bool CaptureReport = false;   // the report and messages come back as values, not on the context's channel
  int Jobs = 1;
  int ShardK = 0, ShardN = 0;
  std::string CommandLine;  // how the face was asked, for the record of the run
  // Where one melt came from, for the record of the run, when the face knows it better than its
  // settings say (TRunInput::Given); empty: from the settings.
  std::string InputLine;
  TRunHooks Hooks;
};

struct TRunEnd {
  // Refused before anything ran: why ("" when the message was shown already).
  bool Refused = false;
  std::string Refusal;
  std::string CalculationOption;
  int Samples = 0;
  std::size_t FileCount = 0;
  bool WholeFile = false;
  query::TRunResult Result;  // outcome, counts, tables (in memory), report, messages
  std::string Workbook;      // the workbook written (Settings.Xlsx), with its sheets
  std::vector<std::string> Sheets;
  std::string WorkbookFault;
};

// Applies the request's settings to ctx and runs it (see above). Never throws for a refusal.
TRunEnd Run(TContext& ctx, TRunRequest request);

}  // namespace magmarin
