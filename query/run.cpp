#include "query/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "core/library.h"
#include "engines/step_observer.h"

namespace magmarin::query {

namespace {

// What a run says: its report and its messages, from any of its threads.
class TRunChannel : public IUserChannel {
 public:
  void ReportLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    Report += line;
    Report += '\n';
  }
  void DebugLine(const std::string&) override {}
  void ShowMessage(const std::string& text, TMessageKind kind) override {
    std::lock_guard lock(mutex_);
    Messages.push_back({kind, text});
  }
  // No one can answer from inside a call of a program: Ignore, as the command line does without a terminal.
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override {
    ShowMessage(text + " (answered Ignore)", TMessageKind::Warning);
    return TAbortIgnore::Ignore;
  }
  std::string Report;
  std::vector<TMessage> Messages;

 private:
  std::mutex mutex_;
};

// The minerals of every reported forward step. A sample's steps come from the thread that
// calculates it, after the engine prepared the sample on that thread: the sample's number is
// noted per thread then.
class TMineralRecorder : public IStepObserver {
 public:
  explicit TMineralRecorder(bool startRow) : startRow_(startRow) {}
  void SampleStarts(std::size_t sample) {
    std::lock_guard lock(mutex_);
    current_[std::this_thread::get_id()] = sample;
    steps_[sample] = 0;
  }
  void StepReported(const std::string&, const TStepRecord& step, bool) override {
    std::lock_guard lock(mutex_);
    auto it = current_.find(std::this_thread::get_id());
    const std::size_t sample = it == current_.end() ? 0 : it->second;
    const int row = steps_[sample]++ + (startRow_ ? 1 : 0);
    for (const TReportedPhase& p : step.Phases) {
      if (!p.Exists) continue;
      TMineralRow m;
      m.Sample = sample;
      m.Step = row;
      m.Phase = p.Mineral;
      m.Model = Trim(p.ModelShort);
      m.TC = step.TemperatureC[static_cast<size_t>(step.CurrentMineral)];
      m.Parameter = p.Parameter * 100;
      m.MagmaAmount = step.MagmaFraction[static_cast<size_t>(p.Mineral)] * 100;
      for (size_t i = 0; i < NOxides; ++i) m.Oxides[i] = p.Composition.Components.Val[i];
      Rows.push_back(std::move(m));
    }
  }
  // In sample order, then step order (samples side by side report in any order).
  std::vector<TMineralRow> Sorted() {
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const TMineralRow& a, const TMineralRow& b) { return a.Sample < b.Sample; });
    return std::move(Rows);
  }
  std::vector<TMineralRow> Rows;

 private:
  bool startRow_;
  std::mutex mutex_;
  std::map<std::thread::id, std::size_t> current_;
  std::map<std::size_t, int> steps_;
};

// An engine of the program that tells the recorder which sample each thread starts.
class TRecordingEngine : public TCalculationEngine {
 public:
  TRecordingEngine(std::unique_ptr<TCalculationEngine> engine, TMineralRecorder& recorder)
      : engine_(std::move(engine)), recorder_(recorder) {}
  std::string ExportKind() const override { return engine_->ExportKind(); }
  std::vector<TTableHeader> TableHeaders(const TCalculation& run) const override {
    return engine_->TableHeaders(run);
  }
  void BeforeAnalyses(TCalculation& run) const override { engine_->BeforeAnalyses(run); }
  void PrepareSample(const TCalculation& run, TAssemblage& sample) const override {
    recorder_.SampleStarts(sample.current_analysis > 0 ? static_cast<std::size_t>(sample.current_analysis - 1)
                                                       : 0);
    engine_->PrepareSample(run, sample);
  }
  std::string CheckSample(const TCalculation& run, const TAssemblage& sample) const override {
    return engine_->CheckSample(run, sample);
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const override {
    return engine_->CreateWorker(run);
  }

 private:
  std::unique_ptr<TCalculationEngine> engine_;
  TMineralRecorder& recorder_;
};

// Listeners of the reported steps told in turn: the recorder of minerals and a face's own.
class TStepObservers : public IStepObserver {
 public:
  TStepObservers(IStepObserver* a, IStepObserver* b) : a_(a), b_(b) {}
  void StartReported(const std::string& sample, const TStepRecord& start) override {
    a_->StartReported(sample, start);
    b_->StartReported(sample, start);
  }
  void StepReported(const std::string& sample, const TStepRecord& step, bool finalBlock) override {
    a_->StepReported(sample, step, finalBlock);
    b_->StepReported(sample, step, finalBlock);
  }

 private:
  IStepObserver* a_;
  IStepObserver* b_;
};

// Hands the rows of the main table to the face as they reach the table (TRunOptions::MainTableRows),
// taken from the table's rows kept in memory. The controller's thread, the thread of the samples
// written in order and the thread that waits for the run all deliver: one at a time, in order.
class TRowFeed {
 public:
  explicit TRowFeed(const TRunOptions& o) : o_(o) {}
  // The tables of run exist (the controller starts a sample's worker only after it made them).
  void TablesExist(TCalculation& run) {
    if (!o_.MainTableRows || ready_.load()) return;
    run_ = &run;
    ready_.store(true);
  }
  void Deliver() {
    if (!o_.MainTableRows || !ready_.load()) return;
    std::lock_guard lock(mutex_);
    TResultTable* main = run_->Table(MainTableSuffix);
    if (main == nullptr) return;
    std::vector<TTableRow> rows = main->TakeRows();
    // The elements table keeps its rows only for a result that asked for them.
    if (TResultTable* elements = run_->Table(ElementsTableSuffix); elements != nullptr && !o_.KeepTableRows)
      elements->TakeRows();
    if (rows.empty() && headerSent_) return;
    headerSent_ = true;
    if (o_.KeepTableRows) handed_.insert(handed_.end(), rows.begin(), rows.end());
    o_.MainTableRows(main->Header(), std::move(rows));
  }
  // The rows handed over, for the result (KeepTableRows).
  std::vector<TTableRow> Handed() { return std::move(handed_); }

 private:
  const TRunOptions& o_;
  std::atomic<bool> ready_{false};
  TCalculation* run_ = nullptr;
  std::mutex mutex_;
  bool headerSent_ = false;
  std::vector<TTableRow> handed_;
};

}  // namespace

TRunResult Run(TContext& ctx, const std::string& option, std::vector<TAssemblage> samples,
               const TRunOptions& o) {
  const TCalculationKind* kind = FindCalculationKind(option);
  if (kind == nullptr || kind->MakeEngine == nullptr)
    throw TSettingError("calc", "no calculation \"" + option + "\" is available");

  TRunChannel channel;
  IUserChannel* before = &ctx.UI();
  if (o.CaptureReport) ctx.SetUI(&channel);
  struct TRestore {
    TContext& c;
    IUserChannel* ui;
    ~TRestore() { c.SetUI(ui); }
  } restore{ctx, before};

  const bool many = !samples.empty();
  if (many) {
    ctx.Options.WholeFile = true;
    // The elements followed are those the samples give a value for, as for a data file.
    ctx.DataColumnCounts.fill(0);
    for (std::size_t k = 0; k < samples.size(); ++k) {
      TAssemblage& s = samples[k];
      if (s.current_analysis <= 0) s.current_analysis = static_cast<int>(k + 1);
      if (s.Data.empty()) continue;
      const TAnalysis& melt = s.Data.front();
      for (size_t i = 0; i < NOxides; ++i) ctx.DataColumnCounts[i] += melt.Und[i] ? 0 : 1;
      for (size_t i = 0; i < NVolatiles; ++i)
        ctx.DataColumnCounts[NOxides + i] += melt.Volatiles[i].value >= 0 ? 1 : 0;
      for (size_t i = 0; i < NTraces; ++i)
        ctx.DataColumnCounts[NOxides + NVolatiles + i] += melt.Trace_elements[i].value >= 0 ? 1 : 0;
    }
    ctx.FileAssemblages.assign(1, samples.front());
  }
  PrepareCalculationStart(ctx);

  const bool forward = option == "Fractional";
  const bool recordMinerals = forward && o.RecordMinerals;
  TMineralRecorder recorder(o.Tidy);
  TEngineSet engines;
  if (recordMinerals)
    engines.Add(option, std::make_unique<TRecordingEngine>(kind->MakeEngine(), recorder));
  else
    engines.Add(option, kind->MakeEngine());

  auto calculation = std::make_unique<TCalculation>(ctx, option);
  calculation->TablesInMemory = o.TablesInMemory;
  calculation->KeepTableRows = o.KeepTableRows || static_cast<bool>(o.MainTableRows);
  calculation->StageTables = o.StageTables && !o.TablesInMemory;
  calculation->SpreadsheetSafe = o.SpreadsheetSafe;
  calculation->RequireChosenModels = o.RequireChosenModels;
  calculation->State().TidyTables = o.Tidy;
  calculation->State().AnhydrousColumns = o.AnhydrousColumns;
  calculation->State().MLAAtSaturationPressure = o.MLAAtSaturationPressure;
  calculation->State().OnOversaturated = o.OnOversaturated;
  TStepObservers both(&recorder, o.StepObserver);
  if (recordMinerals && o.StepObserver != nullptr)
    calculation->StepObserver = &both;
  else if (recordMinerals)
    calculation->StepObserver = &recorder;
  else
    calculation->StepObserver = o.StepObserver;
  if (many) {
    calculation->FileSampleCount = samples.size();
    auto next = std::make_shared<std::size_t>(0);
    calculation->NextFileSample = [&samples, next](TAssemblage& sample, std::string&) {
      if (*next >= samples.size()) return false;
      sample = std::move(samples[(*next)++]);
      return true;
    };
  } else if (o.NextFileSample) {
    calculation->FileSampleCount = o.FileSampleCount;
    calculation->NextFileSample = o.NextFileSample;
  }
  TCalcController controller(std::move(calculation), engines);
  controller.Jobs = std::max(1, o.Jobs);
  controller.ShardK = o.ShardK;
  controller.ShardN = o.ShardN;
  TRowFeed feed(o);
  controller.OnWorkerStart = [&feed, &o, &controller](const TAssemblage& sample) {
    feed.TablesExist(controller.Calculation());
    feed.Deliver();
    if (o.WorkerStart) o.WorkerStart(sample);
  };
  controller.OnSampleWritten = o.SampleWritten;
  TRunResult result;
  controller.OnSampleEnd = [&result, &o, &feed](const TSampleOutcome& s) {
    feed.Deliver();
    result.Samples.push_back({s.Name, s.Status, s.Reason, s.LeftOut});
    if (o.SampleEnd) o.SampleEnd(s);
  };
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  controller.OnFinished = [&] {
    std::lock_guard lock(m);
    done = true;
    finished.notify_all();
  };
  controller.Start();
  {
    std::unique_lock lock(m);
    bool asked = false;
    int waits = 0;
    while (!finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
      // The rows of one long melt reach the face while it runs, a few times a second.
      const bool deliver = ++waits % 10 == 0;
      if (!deliver && (asked || !o.Interrupted)) continue;
      lock.unlock();
      if (deliver) feed.Deliver();
      if (!asked && o.Interrupted) {
        asked = o.Interrupted();
        if (asked) controller.TerminateThreads();
      }
      lock.lock();
    }
  }
  controller.Wait();
  feed.Deliver();
  result.Outcome = controller.Outcome();
  result.Counts = controller.Counts();

  TCalculation& run = controller.Calculation();
  result.TablePrefix = run.State().ThreadOptions.ExportFilePrefix;
  if (!o.TablesInMemory) {
    // The tables replace those of the run before only when the run gave a result: a run refused at
    // its settings or its sample, or whose every sample failed before its first row, leaves the
    // tables of the run before as they were. Rows written before a fault (a full disk) are kept,
    // cut back to the last whole one.
    bool rowsWritten = false;
    for (const char* suffix : {MainTableSuffix, ElementsTableSuffix})
      if (const TResultTable* t = run.Table(suffix)) rowsWritten = rowsWritten || t->RowsWritten() > 0;
    const TSampleCounts& n = result.Counts;
    const bool gaveResult = result.Outcome == TRunOutcome::Completed ||
                            result.Outcome == TRunOutcome::EndedEarly ||
                            n.Completed + n.EndedEarly + n.Interrupted > 0 || rowsWritten;
    if (!run.StageTables) {
      result.TablesInPlace = true;
    } else if (gaveResult) {
      result.TablesInPlace = run.CommitTables(result.TablesFault);
    } else {
      run.DiscardTables();
    }
    for (const char* suffix : {ElementsTableSuffix, MainTableSuffix})
      if (const TResultTable* t = run.Table(suffix))
        result.TableFiles.emplace_back(t->Path(), static_cast<std::size_t>(t->Bytes()));
  }
  std::string kindName = kind->ExportKind;
  if (!kindName.empty() && kindName.front() == '_') kindName.erase(0, 1);
  if (o.KeepTableRows)
    for (const char* suffix : {ElementsTableSuffix, MainTableSuffix}) {
      TResultTable* t = run.Table(suffix);
      if (t == nullptr) continue;
      std::string name = kindName + suffix;
      name.erase(name.size() - 4);  // ".csv"
      std::vector<TTableRow> rows = t->TakeRows();
      if (std::string(suffix) == MainTableSuffix) {
        std::vector<TTableRow> handed = feed.Handed();
        handed.insert(handed.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
        rows = std::move(handed);
      }
      result.Tables.push_back({name, t->Header(), std::move(rows)});
    }
  result.Report = std::move(channel.Report);
  result.Messages = std::move(channel.Messages);
  if (recordMinerals) result.Minerals = recorder.Sorted();
  return result;
}

}  // namespace magmarin::query
