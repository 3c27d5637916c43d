// The calculation controller with fake engines: the whole-file loop, termination, export errors,
// pending messages and the private copies of a run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "models/registry.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;

// What the fake workers saw, shared with the test.
struct TJournal {
  std::mutex Mutex;
  std::vector<std::string> Samples;
  std::vector<bool> First;
  std::vector<std::thread::id> Threads;
};

struct TFakeBehaviour {
  std::string TerminateAllOn = "";  // sample that sets TerminateAllAnalyses
  std::string InterruptOn = "";     // sample that asks the run to stop after writing its row
  std::string FatalOn = "";         // sample whose body raises FatalError with a pending message
  bool WaitForInterrupt = false;  // poll the terminated flag until it is set, then write a row
  bool ChangeSettings = false;    // scribble over the run's copies
  bool RootlessSearches = false;  // a temperature and a pressure search that find no root
};

// A model whose residual never changes sign: every search in its bracket fails.
class TRootlessModel : public TModel {
 public:
  TRootlessModel() { SName = "Rootless"; }
  void Get_Temperature(const TAssemblage&, const std::string&, double& T) override { T = 1; }
  void Get_Sat_Pressure(const TAssemblage&, double, double& P) override { P = 1; }
};

class TFakeWorker : public TCalcWorker {
 public:
  TFakeWorker(TJournal& j, const TFakeBehaviour& b) : j_(j), b_(b) {}
  void Execute(TCalculation& run) override {
    const std::string name = Current_Assemblage.Name;
    {
      std::lock_guard lock(j_.Mutex);
      j_.Samples.push_back(name);
      j_.First.push_back(FirstAnalysis);
      j_.Threads.push_back(std::this_thread::get_id());
    }
    run.State().UI->ReportLine("worker " + name);
    if (b_.ChangeSettings) {
      run.State().ThreadParameters.CalcStep = 7;
      run.StartAssemblage.Name = "changed";
    }
    if (b_.WaitForInterrupt) {
      for (int i = 0; i < 2000 && !run.Terminated(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (b_.RootlessSearches) {
      TRootlessModel model;
      model.Owner = &run.Registry();
      double T = 0, P = 0;
      FindTemperature("Fr", model, Current_Assemblage, 0.01, T, 1000, 2000);
      FindSatPressure(model, Current_Assemblage, 1500, 0.01, 1, 5000, P);
    }
    if (name == b_.FatalOn) {
      run.State().CalcErrorMessage = "Broken melt";
      throw FatalError();
    }
    run.Table(MainTableSuffix)->Append({name, "1"});
    if (name == b_.TerminateAllOn) TerminateAllAnalyses = true;
    if (name == b_.InterruptOn) run.Terminate();
  }

 private:
  TJournal& j_;
  TFakeBehaviour b_;
};

class TFakeEngine : public TCalculationEngine {
 public:
  TFakeEngine(TJournal& j, TFakeBehaviour b) : j_(j), b_(std::move(b)) {}
  std::string ExportKind() const override { return "_TST"; }
  std::vector<TTableHeader> TableHeaders(const TCalculation&) const override {
    return {{MainTableSuffix, {"Sample", "Value"}}};
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation&) const override {
    return std::make_unique<TFakeWorker>(j_, b_);
  }

 private:
  TJournal& j_;
  TFakeBehaviour b_;
};

TAssemblage Sample(const std::string& name) {
  TAssemblage a = MakeEmptyAssemblage();
  a.Name = name;
  TAnalysis melt = EmptyAnalysis();
  melt.Phase = "Melt";
  melt.Name = name;
  a.Data.push_back(melt);
  return a;
}

struct TFixture {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  TJournal journal;
  fs::path dir;

  explicit TFixture(const std::string& name) : dir(TempFolder("ctl_" + name)) {
    ctx->Options.Saving_Dir = dir.string();
    ctx->Options.User_prefix = "t";
    ctx->Options.CSV_Delimiter = ';';
  }
  ~TFixture() { fs::remove_all(dir); }

  void WholeFile(std::initializer_list<const char*> names) {
    ctx->Options.WholeFile = true;
    ctx->FileAssemblages.clear();
    for (const char* n : names) ctx->FileAssemblages.push_back(Sample(n));
  }

  TRunOutcome Run(const TFakeBehaviour& b, int* workers = nullptr) {
    TEngineSet engines;
    engines.Add("Fractional", std::make_unique<TFakeEngine>(journal, b));
    TCalcController c(std::make_unique<TCalculation>(*ctx, "Fractional"), engines);
    TRunOutcome outcome = c.Execute();
    if (workers) *workers = c.WorkersStarted();
    return outcome;
  }

  std::string Table() const { return ReadFile(dir / "t_TST__.csv"); }
};

TEST(Controller, WholeFileLoopMarksTheFirstAnalysisAndStopsOnTerminateAll) {
  TFixture f("loop");
  f.WholeFile({"S1", "S2", "S3"});
  EXPECT_EQ(f.Run({}), TRunOutcome::Completed);
  EXPECT_EQ(f.journal.Samples, (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(f.journal.First, (std::vector<bool>{true, false, false}));
  // One worker at a time, none on the caller's thread.
  for (const auto& id : f.journal.Threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(f.Table(), "Sample;Value;\nS1;1;\nS2;1;\nS3;1;\n");

  TFixture g("terminate_all");
  g.WholeFile({"S1", "S2", "S3"});
  EXPECT_EQ(g.Run({.TerminateAllOn = "S1"}), TRunOutcome::Failed);
  EXPECT_EQ(g.journal.Samples, std::vector<std::string>{"S1"});
  EXPECT_EQ(g.Table(), "Sample;Value;\nS1;1;\n");
}

TEST(Controller, AnInterruptEndsTheRunBetweenSamples) {
  TFixture f("interrupt");
  f.WholeFile({"S1", "S2", "S3"});
  EXPECT_EQ(f.Run({.InterruptOn = "S1"}), TRunOutcome::Interrupted);
  EXPECT_EQ(f.journal.Samples, std::vector<std::string>{"S1"});
  EXPECT_EQ(f.Table(), "Sample;Value;\nS1;1;\n");
  EXPECT_TRUE(f.ui.Messages.empty());  // no message for an interrupt

  // From outside, while a worker runs: the worker ends its step, nothing starts after it.
  TFixture g("interrupt_outside");
  g.WholeFile({"S1", "S2"});
  TEngineSet engines;
  engines.Add("Fractional", std::make_unique<TFakeEngine>(g.journal, TFakeBehaviour{.WaitForInterrupt = true}));
  TCalcController c(std::make_unique<TCalculation>(*g.ctx, "Fractional"), engines);
  c.Start();
  auto started = [&] {
    std::lock_guard lock(g.journal.Mutex);
    return !g.journal.Samples.empty();
  };
  while (!started()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  c.TerminateThreads();
  c.Wait();
  EXPECT_EQ(c.Outcome(), TRunOutcome::Interrupted);
  EXPECT_EQ(c.WorkersStarted(), 1);
  EXPECT_EQ(g.Table(), "Sample;Value;\nS1;1;\n");
}

TEST(Controller, AnUnwritableTableFolderStopsTheRunBeforeAnyWorker) {
  TFixture f("unwritable");
  f.ctx->Options.Saving_Dir = (f.dir / "no" / "such" / "folder").string();
  int workers = -1;
  EXPECT_EQ(f.Run({}, &workers), TRunOutcome::Failed);
  EXPECT_EQ(workers, 0);
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_EQ(f.ui.Messages[0], "Cannot create the table " + (f.dir / "no" / "such" / "folder").string() +
                                  "/t_TST__.csv: the folder " + (f.dir / "no" / "such" / "folder").string() +
                                  " does not exist.");
}

TEST(Controller, OldTablesOfThePrefixAreReplaced) {
  TFixture f("old");
  std::ofstream(f.dir / "t_TST__EL.csv") << "old\n";
  std::ofstream(f.dir / "t_TST__.csv") << "old\n";
  std::ofstream(f.dir / "t_REV__.csv") << "other kind\n";
  f.ctx->StartAssemblage = Sample("Start");
  EXPECT_EQ(f.Run({}), TRunOutcome::Completed);
  EXPECT_FALSE(fs::exists(f.dir / "t_TST__EL.csv"));
  EXPECT_TRUE(fs::exists(f.dir / "t_REV__.csv"));
  EXPECT_EQ(f.Table(), "Sample;Value;\nStart;1;\n");
  EXPECT_EQ(f.journal.First, std::vector<bool>{true});
}

TEST(Controller, PendingMessagesAreShownOnceAndTheNextSampleRuns) {
  TFixture f("fatal");
  f.WholeFile({"S1", "S2"});
  EXPECT_EQ(f.Run({.FatalOn = "S1"}), TRunOutcome::Failed);
  EXPECT_EQ(f.journal.Samples, (std::vector<std::string>{"S1", "S2"}));
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_EQ(f.ui.Messages[0], "Broken melt. Analysis S1");
  EXPECT_EQ(f.Table(), "Sample;Value;\nS2;1;\n");
}

TEST(Controller, CalculationsWithoutAnEngineAreReportedNotSkipped) {
  TFixture f("missing");
  std::ofstream(f.dir / "t_MLA__.csv") << "old\n";
  TEngineSet none;
  TCalcController c(std::make_unique<TCalculation>(*f.ctx, "MLA"), none);
  EXPECT_EQ(c.Execute(), TRunOutcome::Failed);
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_NE(f.ui.Messages[0].find("melt liquidus association"), std::string::npos);
  EXPECT_NE(f.ui.Messages[0].find("not available"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.dir / "t_MLA__.csv"));  // nothing was deleted

  // A diffusion profile without a starting melt only asks for one.
  f.ctx->StartAssemblage.Data[0].Val[oxSiO2] = 0.5;
  TCalcController p(std::make_unique<TCalculation>(*f.ctx, "Profile_IC"), none);
  p.Execute();
  EXPECT_EQ(f.ui.Report.back(), "Define the starting melt composition for calulation, please");
  EXPECT_EQ(f.ui.Messages.size(), 1u);
}

TEST(Controller, ARunWorksOnItsOwnCopies) {
  TFixture f("copies");
  f.ctx->StartAssemblage = Sample("Start");
  f.ctx->Parameters.CalcStep = 0.05;
  f.ctx->TraceIndices = {2, 5};
  f.ctx->DebugLogEnabled = true;
  f.ctx->Registry().MineralSet(phOlivine).At(3)->BInCalculations_MLA = true;
  auto run = std::make_unique<TCalculation>(*f.ctx, "Fractional");
  EXPECT_NE(&run->Registry(), &f.ctx->Registry());
  EXPECT_TRUE(run->Registry().MineralSet(phOlivine).At(3)->BInCalculations_MLA);
  EXPECT_EQ(run->State().ThreadParameters.CalcStep, 0.05);
  EXPECT_EQ(run->State().TraceIndices, (std::vector<int>{2, 5}));
  EXPECT_TRUE(run->State().DebugLogEnabled);
  EXPECT_EQ(run->State().UI, &f.ctx->UI());
  ASSERT_NE(run->State().Terminated, nullptr);

  TEngineSet engines;
  engines.Add("Fractional", std::make_unique<TFakeEngine>(f.journal, TFakeBehaviour{.ChangeSettings = true}));
  TCalcController c(std::move(run), engines);
  EXPECT_EQ(c.Execute(), TRunOutcome::Completed);
  EXPECT_EQ(f.ctx->Parameters.CalcStep, 0.05);
  EXPECT_NE(f.ctx->Registry().State.ThreadParameters.CalcStep, 7);
  EXPECT_EQ(f.ctx->StartAssemblage.Name, "Start");
}

TEST(Controller, SamplesTakeTheConditionsOfTheStartingAssemblage) {
  TFixture f("conditions");
  f.WholeFile({"S1"});
  f.ctx->StartAssemblage.Parameters.pressure.value = 2.5;
  f.ctx->StartAssemblage.Stop_conditions.LastFrac = 33;
  f.ctx->FileAssemblages[0].Stop_conditions.LastFrac = 11;
  f.ctx->FileAssemblages[0].Stop_conditions.StopFrac = true;
  TCalculation run(*f.ctx, "Fractional");
  TFakeEngine engine(f.journal, {});
  TAssemblage s = run.FileAssemblages[0];
  engine.PrepareSample(run, s);
  EXPECT_EQ(s.Parameters.pressure.value, 2.5);
  EXPECT_EQ(s.Stop_conditions.LastFrac, 33);
  run.State().ThreadOptions.ParamsFromFile = true;
  s = run.FileAssemblages[0];
  engine.PrepareSample(run, s);
  EXPECT_EQ(s.Stop_conditions.LastFrac, 11);

  // Volatiles and traces not determined count as 0; an undetermined oxide keeps its mark.
  s = run.FileAssemblages[0];
  s.Data[0].Volatiles[volH].value = -1;
  s.Data[0].Trace_elements[0].value = -1;
  s.Data[0].Trace_elements[1].value = 2.5;
  s.Data[0].Und[oxTiO2] = true;
  engine.PrepareSample(run, s);
  EXPECT_EQ(s.Data[0].Volatiles[volH].value, 0);
  EXPECT_EQ(s.Data[0].Trace_elements[0].value, 0);
  EXPECT_EQ(s.Data[0].Trace_elements[1].value, 2.5);
  EXPECT_TRUE(s.Data[0].Und[oxTiO2]);

  // A sample without a stop of its own would never stop: it keeps those of the settings.
  s = run.FileAssemblages[0];
  s.Stop_conditions.StopFrac = false;
  engine.PrepareSample(run, s);
  EXPECT_EQ(s.Stop_conditions, run.StartAssemblage.Stop_conditions);
}

TEST(Controller, StartFollowsTheElementsOfTheDataFile) {
  auto ctx = CreateContext();
  ctx->Options.WholeFile = true;
  ctx->VolatileIndices = {1};
  ctx->DataColumnCounts[NOxides + volSminus] = 2;
  ctx->DataColumnCounts[NOxides + volCl] = 1;
  ctx->DataColumnCounts[NOxides + NVolatiles + 0] = 3;  // Li
  for (int i = 0; i < ctx->Registry().MineralSet(phSulfate).Count(); ++i)
    ctx->Registry().MineralSet(phSulfate).At(i)->BInCalculations_MLA = false;
  TSetOfModels& oxidation = ctx->Registry().OxidationModels;
  for (int i = 0; i < oxidation.Count(); ++i) oxidation.At(i)->BInCalculations_MLA = false;
  PrepareCalculationStart(*ctx);
  EXPECT_EQ(ctx->VolatileIndices, (std::vector<int>{volSminus + 1, volCl + 1}));
  EXPECT_EQ(ctx->TraceIndices, std::vector<int>{1});
  for (int i = 0; i < ctx->Registry().MineralSet(phSulfate).Count(); ++i)
    EXPECT_TRUE(ctx->Registry().MineralSet(phSulfate).At(i)->BInCalculations_MLA);

  // A run on the window's melt keeps the elements the user chose. Every start ticks the sulfur
  // speciation models, and only those of the oxidation models.
  ctx->Options.WholeFile = false;
  ctx->VolatileIndices = {1};
  for (int i = 0; i < oxidation.Count(); ++i) oxidation.At(i)->BInCalculations_MLA = false;
  PrepareCalculationStart(*ctx);
  EXPECT_EQ(ctx->VolatileIndices, std::vector<int>{1});
  int sulfurModels = 0;
  for (int i = 0; i < oxidation.Count(); ++i) {
    const TModel* m = oxidation.At(i);
    EXPECT_EQ(m->BInCalculations_MLA, m->type_id == TModel_type::S_Oxidation) << m->SName;
    if (m->type_id == TModel_type::S_Oxidation) ++sulfurModels;
  }
  EXPECT_GT(sulfurModels, 0);
}

// In developer mode a search without a root asks "Abort or Ignore?". An Ignore holds for the
// calculations that follow, until the program defaults are written again.
TEST(Controller, IgnoreAnswersOutliveTheCalculation) {
  TFixture f("ignore");
  f.ctx->DebugLogEnabled = true;
  f.ctx->StartAssemblage = Sample("Start");
  f.ui.Answer = TAbortIgnore::Ignore;
  EXPECT_EQ(f.Run({.RootlessSearches = true}), TRunOutcome::Completed);
  ASSERT_EQ(f.ui.Questions.size(), 2u);
  EXPECT_EQ(f.ui.Questions[0].rfind("No solution found for Temperature.", 0), 0u);
  EXPECT_EQ(f.ui.Questions[1].rfind("No solution found for Pressure.", 0), 0u);
  EXPECT_TRUE(f.ctx->IgnoreTemperatureWarnings);
  EXPECT_TRUE(f.ctx->IgnorePressureWarnings);

  EXPECT_EQ(f.Run({.RootlessSearches = true}), TRunOutcome::Completed);
  EXPECT_EQ(f.ui.Questions.size(), 2u);

  DefaultParameters(*f.ctx, false, "");
  f.ctx->Options.Saving_Dir = f.dir.string();
  f.ctx->Options.User_prefix = "t";
  EXPECT_FALSE(f.ctx->IgnoreTemperatureWarnings);
  EXPECT_EQ(f.Run({.RootlessSearches = true}), TRunOutcome::Completed);
  EXPECT_EQ(f.ui.Questions.size(), 4u);

  // A reset while a calculation runs is not undone by an Ignore the run already had.
  TEngineSet engines;
  engines.Add("Fractional", std::make_unique<TFakeEngine>(f.journal, TFakeBehaviour{.RootlessSearches = true}));
  TCalcController c(std::make_unique<TCalculation>(*f.ctx, "Fractional"), engines);
  f.ctx->IgnoreTemperatureWarnings = false;
  c.Execute();
  EXPECT_FALSE(f.ctx->IgnoreTemperatureWarnings);
  EXPECT_EQ(f.ui.Questions.size(), 4u);
}

TEST(Controller, WholeFileWithoutSamplesIsRefused) {
  TFixture f("nosamples");
  f.WholeFile({});
  int workers = -1;
  EXPECT_EQ(f.Run({}, &workers), TRunOutcome::Failed);
  EXPECT_EQ(workers, 0);
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_NE(f.ui.Messages[0].find("no data file"), std::string::npos);
}

}  // namespace
}  // namespace magmarin
