#include "engines/calc_thread.h"

#include <algorithm>
#include <exception>

#include "core/exceptions.h"
#include "models/registry.h"

namespace magmarin {

namespace {
std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }
}  // namespace

// ---- TCalculation ----

TCalculation::TCalculation(TContext& ctx, std::string calculationOption)
    : CalculationOption(std::move(calculationOption)),
      StartAssemblage(ctx.StartAssemblage),
      FileAssemblages(ctx.FileAssemblages),
      ProgramDir(ctx.ProgramDir),
      UseNewSubtract(ctx.UseNewSubtract),
      UseCombinedSubtract(ctx.UseCombinedSubtract),
      ctx_(ctx),
      startIgnoreTemperature_(ctx.IgnoreTemperatureWarnings),
      startIgnorePressure_(ctx.IgnorePressureWarnings),
      registry_(BuildRegistry()) {
  registry_->CopyFlagsFrom(ctx.Registry());
  TRunState& s = registry_->State;
  ctx.FillRunState(s);
  s.CalcErrorMessage.clear();
  s.Terminated = &terminated_;
}

void TCalculation::KeepIgnoreAnswers() {
  const TRunState& s = State();
  if (s.IgnoreTemperatureWarnings && !startIgnoreTemperature_) ctx_.IgnoreTemperatureWarnings = true;
  if (s.IgnorePressureWarnings && !startIgnorePressure_) ctx_.IgnorePressureWarnings = true;
}

TResultTable* TCalculation::Table(const std::string& fileSuffix) {
  auto it = tables_.find(fileSuffix);
  return it == tables_.end() ? nullptr : it->second.get();
}

void TCalculation::CreateTables(const std::vector<TTableHeader>& headers) {
  const TOptions& o = State().ThreadOptions;
  for (const TTableHeader& h : headers) {
    auto table = std::make_unique<TResultTable>(o.ExportFilePrefix + h.FileSuffix, o.CSV_Delimiter, h.Tidy);
    table->Create(h.Cells);
    tables_[h.FileSuffix] = std::move(table);
  }
}

double TCalculation::AnalysisSeconds() const {
  using namespace std::chrono;
  steady_clock::duration elapsed = steady_clock::now().time_since_epoch() - steady_clock::duration(analysisStart_.load());
  return duration<double>(elapsed).count();
}

void TCalculation::MarkAnalysisStart() {
  analysisStart_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

// ---- Engines ----

void TCalculationEngine::PrepareSample(const TCalculation& run, TAssemblage& sample) const {
  // A sample for which the file gives no stop at all would crystallise until its melt is used
  // up; it keeps the stops of the settings instead.
  const TStopConditions& st = sample.Stop_conditions;
  const bool fileStops = st.StopFrac || st.StopMgO || st.StopTemp || st.StopFo || st.StopAn || st.StopCpx ||
                         st.StopOpx || st.StopPig;
  if (!run.State().ThreadOptions.ParamsFromFile || !fileStops)
    sample.Stop_conditions = run.StartAssemblage.Stop_conditions;
  sample.Parameters = run.StartAssemblage.Parameters;
  // A volatile or trace element the file marks as not determined (negative) counts as 0, as an
  // undetermined oxide does; left negative it would end the sample as a negative content.
  for (TAnalysis& a : sample.Data) {
    for (TElement& e : a.Volatiles) e.value = std::max(e.value, 0.0);
    for (TElement& e : a.Trace_elements) e.value = std::max(e.value, 0.0);
  }
}

void TEngineSet::Add(const std::string& calculationOption, std::unique_ptr<TCalculationEngine> engine) {
  engines_[calculationOption] = std::move(engine);
}

const TCalculationEngine* TEngineSet::Find(const std::string& calculationOption) const {
  auto it = engines_.find(calculationOption);
  return it == engines_.end() ? nullptr : it->second.get();
}

const TCalculationKind* FindCalculationKind(const std::string& option) {
  for (const TCalculationKind& k : CalculationKinds())
    if (option == k.Option) return &k;
  return nullptr;
}

const TCalculationKind* FindCalculationKindByCliName(const std::string& cliName) {
  for (const TCalculationKind& k : CalculationKinds())
    if (*k.CliName != '\0' && cliName == k.CliName) return &k;
  return nullptr;
}

std::string ExportKindOf(const TCalculationEngine& engine, const std::string& option) {
  const std::string own = engine.ExportKind();
  if (!own.empty()) return own;
  const TCalculationKind* kind = FindCalculationKind(option);
  return kind != nullptr ? kind->ExportKind : std::string();
}

std::string CalculationTitle(const std::string& option) {
  const TCalculationKind* kind = FindCalculationKind(option);
  return kind != nullptr ? kind->Title : std::string();
}

void PrepareCalculationStart(TContext& ctx) {
  TRegistry& reg = ctx.Registry();
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    TModel* m = reg.OxidationModels.At(i);
    if (m->type_id == TModel_type::S_Oxidation) m->BInCalculations_MLA = true;
  }
  if (!ctx.Options.WholeFile) return;
  ctx.VolatileIndices.clear();
  ctx.TraceIndices.clear();
  for (int i = 1; i <= NVolatiles; ++i)
    if (ctx.DataColumnCounts[static_cast<size_t>(NOxides + i - 1)] > 0) ctx.VolatileIndices.push_back(i);
  for (int i = 1; i <= NTraces; ++i)
    if (ctx.DataColumnCounts[static_cast<size_t>(NOxides + NVolatiles + i - 1)] > 0) ctx.TraceIndices.push_back(i);
  auto followed = [&](int v) {
    for (int x : ctx.VolatileIndices)
      if (x == v + 1) return true;
    return false;
  };
  bool sulfide = followed(volSminus), sulfate = followed(volSplus);
  if (sulfide != sulfate) {
    // The sulfur of the file sits in one phase only; the melt liquidus association must still
    // be able to report the other sulfur phase.
    TSetOfModels& missing = reg.MineralSet(sulfide ? phSulfate : phSulfide);
    for (int i = 0; i < missing.Count(); ++i) missing.At(i)->BInCalculations_MLA = true;
  }
}

// ---- Controller ----

TCalcController::TCalcController(std::unique_ptr<TCalculation> run, const TEngineSet& engines)
    : run_(std::move(run)), engines_(engines) {}

TCalcController::~TCalcController() {
  if (thread_.joinable()) {
    TerminateThreads();
    thread_.join();
  }
}

void TCalcController::Start() {
  if (thread_.joinable()) return;
  running_.store(true);
  thread_ = std::thread([this] { Body(); });
}

void TCalcController::Wait() {
  if (thread_.joinable()) thread_.join();
}

void TCalcController::TerminateThreads() { run_->Terminate(); }

TRunOutcome TCalcController::Outcome() const {
  if (run_->Terminated()) return TRunOutcome::Interrupted;
  if (failed_.load()) return TRunOutcome::Failed;
  return endedEarly_.load() ? TRunOutcome::EndedEarly : TRunOutcome::Completed;
}

void TCalcController::Body() {
  TCalculation& run = *run_;
  TRunState& s = run.State();
  TOptions& o = s.ThreadOptions;
  try {
    if (o.Initial_Dir.empty()) o.Initial_Dir = run.ProgramDir;
    const std::string& option = run.CalculationOption;
    bool profile = option == "Profile_IC" || option == "Profile_CR";
    const TAnalysis* first = run.StartAssemblage.Data.empty() ? nullptr : &run.StartAssemblage.Data.front();
    if (profile && (first == nullptr || first->Val[oxSiO2] <= 1.0)) {
      s.UI->ReportLine("Define the starting melt composition for calulation, please");
    } else if (const TCalculationEngine* engine = engines_.Find(option)) {
      RunAnalyses(*engine);
    } else if (!CalculationTitle(option).empty()) {
      s.CalcErrorMessage = "The " + CalculationTitle(option) + " (\"" + option +
                           "\") is not available in this version of Magmarin yet.";
    } else if (!option.empty()) {
      s.CalcErrorMessage = "Unknown calculation \"" + option + "\".";
    }
  } catch (const FatalError&) {
    // The text is already in CalcErrorMessage.
    if (s.CalcErrorMessage.empty()) failed_.store(true);
  } catch (const EInOutError& e) {
    // The tables' own faults name the file and the system's reason; the export message stays for
    // a fault without them.
    const std::string detail = e.what();
    s.CalcErrorMessage = detail != "Error Message" ? detail
                                                   : "Cannot open file for export " + o.ExportFilePrefix +
                                                         ". Check if the file is open in another program.";
  } catch (const ETTerminate&) {
  } catch (const std::exception& e) {
    s.CalcErrorMessage = std::string("The calculation stopped on an unexpected error: ") + e.what();
  }
  if (!s.CalcErrorMessage.empty()) {
    failed_.store(true);
    s.UI->ShowMessage(s.CalcErrorMessage, TMessageKind::Error);
    s.CalcErrorMessage.clear();
  }
  run.KeepIgnoreAnswers();
  running_.store(false);
  if (OnFinished) OnFinished();
}

void TCalcController::RunAnalyses(const TCalculationEngine& engine) {
  TCalculation& run = *run_;
  TRunState& s = run.State();
  TOptions& o = s.ThreadOptions;

  o.ExportFilePrefix = ExportFilePrefix(o, ExportKindOf(engine, run.CalculationOption));
  DeleteOldExports(o.ExportFilePrefix);
  run.CreateTables(engine.TableHeaders(run));
  engine.BeforeAnalyses(run);

  bool terminateAll = false;
  if (o.WholeFile) {
    if (run.FileAssemblages.empty()) {
      // Running a worker on an assemblage without a melt would only fail inside the engine.
      s.CalcErrorMessage = "\"Calculate all analyses\" is on, but no data file with samples is loaded.";
      return;
    }
    for (size_t i = 0; i < run.FileAssemblages.size() && !terminateAll; ++i) {
      TAssemblage sample = run.FileAssemblages[i];
      std::string problem = engine.CheckSample(run, sample);
      if (!problem.empty()) {
        s.CalcErrorMessage = problem;
        return;
      }
      engine.PrepareSample(run, sample);
      RunWorker(engine, std::move(sample), i == 0, terminateAll);
    }
  } else {
    TAssemblage start = run.StartAssemblage;
    if (!start.Data.empty() && run.StartAssemblage.Data.front().Name == "EmptyAssemblage")
      start.Data.front().Name = start.Name;
    RunWorker(engine, std::move(start), true, terminateAll);
  }
}

void TCalcController::RunWorker(const TCalculationEngine& engine, TAssemblage sample, bool first, bool& terminateAll) {
  TCalculation& run = *run_;
  TRunState& s = run.State();
  if (run.Terminated()) throw ETTerminate();
  std::unique_ptr<TCalcWorker> worker = engine.CreateWorker(run);
  worker->FirstAnalysis = first;
  worker->Current_Assemblage = std::move(sample);
  if (OnWorkerStart) OnWorkerStart(worker->Current_Assemblage);
  run.MarkAnalysisStart();
  ++workersStarted_;

  // The controller only waits while a worker runs, so the worker's body runs on the controller
  // thread: a thread of its own per analysis cost more than a whole analysis of a data file.
  std::exception_ptr escaped;
  try {
    worker->Execute(run);
  } catch (...) {
    escaped = std::current_exception();
  }

  const std::string& name = worker->Current_Assemblage.Name;
  if (escaped) {
    // Engines handle their own failures; whatever still escapes ends this analysis only.
    worker->Failed = true;
    try {
      std::rethrow_exception(escaped);
    } catch (const ETTerminate&) {
      worker->Failed = false;
    } catch (const EInOutError&) {
      throw;  // a table that cannot be written ends the run with the export message
    } catch (const FatalError&) {
      if (!s.CalcErrorMessage.empty()) s.UI->ShowMessage(s.CalcErrorMessage + ". Analysis " + name, TMessageKind::Error);
      worker->EndReason = FirstLine(s.CalcErrorMessage);
    } catch (const std::exception& e) {
      s.UI->ShowMessage("The analysis " + name + " stopped on an unexpected error: " + e.what(), TMessageKind::Error);
      worker->EndReason = std::string("an unexpected error: ") + e.what();
    } catch (...) {
      s.UI->ShowMessage("The analysis " + name + " stopped on an unexpected error.", TMessageKind::Error);
    }
    s.CalcErrorMessage.clear();
  }
  if (worker->Failed || worker->TerminateAllAnalyses) failed_.store(true);
  if (worker->EndedEarly) endedEarly_.store(true);
  TSampleOutcome outcome;
  outcome.Name = name;
  outcome.Reason = worker->EndReason;
  outcome.LeftOut = worker->LeftOut;
  outcome.MissingModel = worker->MissingModel;
  if (worker->Failed || worker->TerminateAllAnalyses) {
    outcome.Status = TSampleStatus::Failed;
    ++counts_.Failed;
  } else if (run.Terminated()) {
    outcome.Status = TSampleStatus::Interrupted;
    ++counts_.Interrupted;
  } else if (worker->EndedEarly) {
    outcome.Status = TSampleStatus::EndedEarly;
    ++counts_.EndedEarly;
  } else {
    ++counts_.Completed;
  }
  if (OnSampleEnd) OnSampleEnd(outcome);
  terminateAll = worker->TerminateAllAnalyses;
  worker.reset();
  if (run.Terminated()) throw ETTerminate();
}

}  // namespace magmarin
