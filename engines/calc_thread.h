// The calculation controller: one controller thread per run, on which the workers, one per
// analysis, run one after the other.
//
// A run (TCalculation) takes its copies of the context when it starts and owns a private
// registry of models whose run state holds them, so nothing it touches is shared with the user
// interface and several runs could work side by side. The controller (TCalcController) builds
// the export prefix, deletes the old tables of that prefix, writes the table headers, runs the
// workers of the calculation one after the other and at the end shows a pending error once.
// Workers reach the user only through the run state's user channel, and stop cooperatively when
// the run's terminated flag is set. With TCalcController::Jobs the samples of a data file run side
// by side on companion runs instead, and are written in file order (engines/ordered_pool.h).
//
// Each calculation ("Fractional", "Reverse", "MLA", "IronLoss", "Profile_IC", "Profile_CR")
// is declared once, with its engine (a TCalculationEngine), in CalculationKinds (engine_set.cpp);
// a calculation without an engine is reported to the user as not available.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/declarations.h"
#include "core/model.h"
#include "engines/step_observer.h"
#include "results/tables.h"

namespace magmarin {

// The copies and the private registry one calculation works on.
class TCalibrationLedger;

class TCalculation {
 public:
  // Takes the copies (ThreadParameters, ThreadOptions, MineralOptions, SelectedMineralModels,
  // DValues, followed elements, StartAssemblage, FileAssemblages), builds a private registry with
  // the context's model ticks, and routes the run's messages to the context's user channel.
  TCalculation(TContext& ctx, std::string calculationOption);
  TCalculation(const TCalculation&) = delete;
  TCalculation& operator=(const TCalculation&) = delete;

  const std::string CalculationOption;
  TAssemblage StartAssemblage;
  std::vector<TAssemblage> FileAssemblages;
  // A whole-file run on workers (TCalcController::Jobs >= 1) may take its samples one at a time
  // instead, so that a file of any length is never held whole (the command line): their number,
  // and the next in file order (false with the reason when the file cannot be read on).
  // FileAssemblages then holds the first sample only, for the report headers.
  std::size_t FileSampleCount = 0;
  std::function<bool(TAssemblage& sample, std::string& error)> NextFileSample;
  std::string ProgramDir;
  // The developer switches of the main window that choose the subtraction of the forward engine.
  bool UseNewSubtract = false;
  bool UseCombinedSubtract = true;
  // A chosen model that fails at its first call fails the analysis instead of leaving its mineral
  // out (the command line's default; the window leaves the mineral out as it always did).
  bool RequireChosenModels = false;
  // Told of every reported step (not owned; may be null). Set before the controller starts.
  IStepObserver* StepObserver = nullptr;
  // The tables are kept in memory, rows whole with their numbers (TResultTable::InMemory), and no
  // file is deleted or written: a run asked for by a program (query::Run). Set before the
  // controller starts.
  bool TablesInMemory = false;
  // The tables written to their files keep their rows in memory as well.
  bool KeepTableRows = false;
  // The tables of the run before are kept aside (TResultTable::Stage) until the front end knows
  // whether the run gave a result: CommitTables forgets them, DiscardTables puts them back, so that
  // a refused or failed run leaves them as they were (the command line). Off (the window, which
  // asks before a run replaces them), they are deleted when the run starts.
  bool StageTables = false;
  // Text cells a spreadsheet would run as a formula get a leading ' (magmarin run --csv-safe).
  bool SpreadsheetSafe = false;
  // What the run's workers have said of models outside their calibration (shared with the
  // companions of a run side by side); the controller ends the run with the counts.
  std::shared_ptr<TCalibrationLedger> CalibrationLedger;

  TRegistry& Registry() { return *registry_; }
  const TRegistry& Registry() const { return *registry_; }
  TRunState& State() { return registry_->State; }
  const TRunState& State() const { return registry_->State; }

  // The tables the controller created for this run, by file suffix (MainTableSuffix,
  // ElementsTableSuffix); nullptr when the run has no such table.
  TResultTable* Table(const std::string& fileSuffix);
  // Creates the tables of the headers under the prefix (ThreadOptions.ExportFilePrefix).
  void CreateTables(const std::vector<TTableHeader>& headers);
  // Staged tables: keeps them, forgets the tables of the run before, and deletes the run kind's
  // table of the run before that this run did not write (its elements table, when this run writes
  // none); false with the reason.
  bool CommitTables(std::string& reason);
  // Staged tables: removes them and puts the tables of the run before back.
  void DiscardTables();

  // Seconds since the worker of the current analysis was started.
  double AnalysisSeconds() const;
  void MarkAnalysisStart();

  // A run of the same calculation on the same copies with a registry of its own, whose tables
  // keep their rows (TResultTable::Deferred) until the controller writes them: for the samples of
  // a data file computed side by side. Made after the tables exist.
  std::unique_ptr<TCalculation> Companion() const;

  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

  // Hands an Ignore the user answered to a solver's "Abort or Ignore?" during this run back to
  // the context, so that later calculations do not ask again until DefaultParameters.
  void KeepIgnoreAnswers();

 private:
  TContext& ctx_;
  // The context's Ignore flags when the run started: only answers given in this run go back.
  bool startIgnoreTemperature_ = false;
  bool startIgnorePressure_ = false;
  std::unique_ptr<TRegistry> registry_;
  std::atomic<bool> terminated_{false};
  TCalculation(const TCalculation& main, bool companion);
  std::map<std::string, std::unique_ptr<TResultTable>> tables_;
  std::vector<TTableHeader> headers_;
  std::atomic<std::chrono::steady_clock::rep> analysisStart_{0};
};

// One analysis of one calculation, run on the controller thread.
class TCalcWorker {
 public:
  virtual ~TCalcWorker() = default;

  // Filled by the controller before Execute.
  TAssemblage Current_Assemblage;
  bool FirstAnalysis = false;
  // Set by the worker: the remaining analyses of a data file must not run (a configuration
  // error already shown to the user).
  bool TerminateAllAnalyses = false;
  // Set by the worker when the analysis ended with an error shown to the user.
  bool Failed = false;
  // Set by the worker when the analysis gave results but ended before its stop condition (the
  // melt ran out of an element, no solution, no mineral left, an abort during the steps).
  bool EndedEarly = false;
  // Why the analysis failed or ended early, in plain words ("the melt ran out of MgO after 30.2 %
  // crystallised"); the report and the message keep their own wording.
  std::string EndReason;
  // Chosen minerals whose model failed at its first call: "Plagioclase (Ariskin et al. 1993): "
  // + the model's message. With TCalculation::RequireChosenModels the first one fails the analysis
  // (MissingModel); otherwise the analysis goes on without them.
  std::vector<std::string> LeftOut;
  bool MissingModel = false;

  // The body. Reads the run's state, writes report lines and table rows, polls
  // run.Terminated() between steps. An exception that escapes ends only this analysis.
  virtual void Execute(TCalculation& run) = 0;
};

// One calculation kind: what the controller does around its workers.
class TCalculationEngine {
 public:
  virtual ~TCalculationEngine() = default;
  // Appended to the export prefix; empty (the default) for the kind declared for the calculation
  // in CalculationKinds.
  virtual std::string ExportKind() const { return {}; }
  // Header rows of the tables, elements table first; none for a calculation without tables.
  virtual std::vector<TTableHeader> TableHeaders(const TCalculation& run) const = 0;
  // Runs on the controller thread after the tables exist and before the first worker (the
  // report headers of the melt liquidus association and the inclusion reconstruction).
  virtual void BeforeAnalyses(TCalculation& /*run*/) const {}
  // Gives a sample of the data file the conditions of the run. By default (forward and reverse)
  // the pressure, temperature and log fO2 of the starting assemblage, and its stop conditions
  // unless ParamsFromFile is on and the sample has a stop of its own. Volatiles and traces that
  // are not determined become 0.
  virtual void PrepareSample(const TCalculation& run, TAssemblage& sample) const;
  // A non-empty text stops the run before the sample's worker starts (shown to the user).
  virtual std::string CheckSample(const TCalculation& /*run*/, const TAssemblage& /*sample*/) const {
    return {};
  }
  virtual std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const = 0;
  // A non-empty text refuses the whole run before anything is written, so that the tables of the
  // run before stay as they were: settings that no sample can run with.
  virtual std::string RefuseRun(TCalculation& /*run*/) const { return {}; }
};

// The calculations a build offers, by CalculationOption.
class TEngineSet {
 public:
  void Add(const std::string& calculationOption, std::unique_ptr<TCalculationEngine> engine);
  const TCalculationEngine* Find(const std::string& calculationOption) const;

 private:
  std::map<std::string, std::unique_ptr<TCalculationEngine>> engines_;
};

// Every calculation engine of this build (engine_set.cpp).
TEngineSet BuildEngineSet();

// What identifies a calculation, declared once for each: its CalculationOption, its title for the
// user, the name magmarin run --calc takes (empty: not offered there) and the kind appended to the
// export prefix of its tables.
struct TCalculationKind {
  const char* Option;
  const char* Title;
  const char* CliName;
  const char* ExportKind;
  // Its engine; nullptr when this build has none (the calculation is reported as not available).
  std::unique_ptr<TCalculationEngine> (*MakeEngine)() = nullptr;
};
// Every calculation, in the order the program offers them (engine_set.cpp).
const std::vector<TCalculationKind>& CalculationKinds();
// nullptr for an unknown option.
const TCalculationKind* FindCalculationKind(const std::string& calculationOption);
// nullptr for a name magmarin run --calc does not take.
const TCalculationKind* FindCalculationKindByCliName(const std::string& cliName);
// The kind appended to the export prefix of a run of the calculation by engine.
std::string ExportKindOf(const TCalculationEngine& engine, const std::string& calculationOption);

// The user's name of a calculation: "forward crystallisation" for "Fractional", ...; empty for
// an unknown option.
std::string CalculationTitle(const std::string& calculationOption);

// The part of pressing "Start calculations" that belongs to no widget: tick every sulfur
// speciation model; with "Calculate all analyses" on, follow the volatiles and traces the data
// file has values for, and when exactly one of S- and S+ is followed, tick every model of the set
// of the missing sulfur phase.
void PrepareCalculationStart(TContext& ctx);

// Worst first: a run whose samples ended differently has the outcome of its worst sample.
enum class TRunOutcome { Completed, EndedEarly, Failed, Interrupted };

enum class TSampleStatus { Completed, EndedEarly, Failed, Interrupted };

// How one analysis ended, as the controller hands it to OnSampleEnd.
struct TSampleOutcome {
  std::string Name;
  TSampleStatus Status = TSampleStatus::Completed;
  std::string Reason;                // plain words, for EndedEarly and Failed
  std::vector<std::string> LeftOut;  // minerals left out after their model failed at its first call
  bool MissingModel = false;         // failed because a chosen model could not run
};

// Samples of a run by how they ended.
struct TSampleCounts {
  int Completed = 0, EndedEarly = 0, Failed = 0, Interrupted = 0;
};

// The controller thread (TMagmarinCalcThread).
class TCalcController {
 public:
  TCalcController(std::unique_ptr<TCalculation> run, const TEngineSet& engines);
  // Asks a running calculation to stop and waits for it.
  ~TCalcController();
  TCalcController(const TCalcController&) = delete;
  TCalcController& operator=(const TCalcController&) = delete;

  void Start();
  void Wait();
  TRunOutcome Execute() {
    Start();
    Wait();
    return Outcome();
  }
  // Asks the worker and the controller to stop; they end at their next check.
  void TerminateThreads();

  bool Running() const { return running_.load(); }
  TRunOutcome Outcome() const;
  int WorkersStarted() const { return workersStarted_.load(); }
  TCalculation& Calculation() { return *run_; }

  // Called on the controller thread before each worker starts (the window shows the memory in
  // use) and once at the very end, after a pending message was shown.
  std::function<void(const TAssemblage&)> OnWorkerStart;
  std::function<void()> OnFinished;
  // Called on the controller thread after each analysis, once its worker has ended.
  std::function<void(const TSampleOutcome&)> OnSampleEnd;
  // Valid once the run has ended.
  TSampleCounts Counts() const { return counts_; }

  // Whole-file runs: 0 runs the samples one after the other on the run itself (the window); n >= 1
  // computes them on n companion runs side by side (TCalculation::Companion), and writes each
  // sample's rows, report lines and messages whole, in the file's order, as soon as it and every
  // sample before it are done. The same samples give the same bytes for any n.
  int Jobs = 0;
  // Only the samples whose 0-based place in the file leaves ShardK - 1 divided by ShardN (when
  // ShardN > 0; Jobs >= 1).
  int ShardK = 0, ShardN = 0;
  // After a sample's rows went to the tables (Jobs >= 1): its place in the file and, per table of
  // the run (elements table first), the bytes written.
  struct TTableBytes {
    const TResultTable* Table;
    std::size_t Bytes;
  };
  std::function<void(std::size_t fileIndex, const std::vector<TTableBytes>&)> OnSampleWritten;

 private:
  void Body();
  void RunAnalyses(const TCalculationEngine& engine);
  void RunWorker(const TCalculationEngine& engine, TAssemblage sample, bool first, bool& terminateAll);
  void RunSideBySide(const TCalculationEngine& engine);

  std::unique_ptr<TCalculation> run_;
  const TEngineSet& engines_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<int> workersStarted_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> endedEarly_{false};
  TSampleCounts counts_;
  std::mutex companionsMutex_;
  std::vector<std::unique_ptr<TCalculation>> companions_;
};

}  // namespace magmarin
