// magmarin run: one calculation on a melt given on the command line or on the samples of a data
// file, with the settings of the calculation pages as options. The report goes to stdout, messages
// to stderr; Ctrl-C, SIGTERM and SIGHUP stop the run after the current step, keeping every
// finished table row.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/melt_option.h"
#include "cli/progress.h"
#include "cli/run_settings.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "results/data_file.h"
#include "results/last_result.h"
#include "results/provenance.h"
#include "results/report.h"
#include "results/setting_ranges.h"
#include "results/workbook.h"
#include "run/run_driver.h"
#include "settings/fr_dialogs.h"
#include "settings/mineral_sets.h"

namespace magmarin::cli {

namespace {

constexpr int ExitCompleted = 0, ExitFailed = 1, ExitEndedEarly = 3, ExitInterrupted = 130;

// A forward or reverse run that ends early may lack the minerals that would have carried it: the
// common ones of basalts and andesites that have no model, named with the option that chooses one;
// "" when each has a model (or for the other calculations).
std::string MissingMineralsHint(const TContext& ctx, const std::string& option) {
  if (option != "Fractional" && option != "Reverse") return {};
  std::string missing;
  for (int m : {phPlagioclase, phClinopyroxene, phOrthopyroxene, phMagnetite})
    if (ctx.Registry().Resolve(ctx.SelectedMineralModels[static_cast<size_t>(m - 1)]) == nullptr)
      missing += (missing.empty() ? "" : ", ") + LowerCase(PhaseNames[static_cast<size_t>(m)]);
  if (missing.empty()) return {};
  return " (no model is chosen for " + missing + ": choose one with --model MINERAL=MODEL, e.g. --model " +
         "plagioclase=\"Ariskin et al. 1993\", or --minerals basalt for olivine, plagioclase and "
         "clinopyroxene)";
}

// A refusal of the engines for want of a fluid, sulfide or sulfate model: the engine's message has
// said it already, so the sample's line gives the cause and the option that chooses the model in
// its place. The reason as it stands otherwise.
std::string SampleFailureText(const std::string& reason) {
  struct TMissing {
    const char* text;
    const char* said;
  };
  static const TMissing kMissing[] = {
      {"Please choose a model for calculating fluid composition before starting calculations",
       "no fluid model is chosen: choose one with --model fluid=NAME, e.g. --model fluid=\"Iacono-Marziano "
       "et al 2012\" (magmarin models lists them)"},
      {"Please choose models for calculating sulfide and sulfate compositions before starting calculations",
       "no sulfide or no sulfate model is chosen: choose them with --model sulfide=NAME --model "
       "sulfate=NAME, e.g. --model sulfide=\"O'Neill 2021\" --model sulfate=\"Ca sulphate\""},
      {"Please choose a model for calculating sulfide composition before starting calculations",
       "no sulfide model is chosen: choose one with --model sulfide=NAME, e.g. --model sulfide=\"O'Neill "
       "2021\""},
  };
  for (const TMissing& m : kMissing)
    if (const size_t at = reason.find(m.text); at != std::string::npos)
      return reason.substr(0, at) + m.said + reason.substr(at + std::string(m.text).size());
  return reason;
}

// One line on standard error for a sample that did not simply complete (the report and the
// message above it keep their own wording).
void ReportSampleEnd(const TSampleOutcome& s, bool allowMissing, const std::string& endedEarlyHint) {
  const std::string sample = "magmarin run: sample \"" + TerminalSafe(s.Name) + "\"";
  if (allowMissing)
    for (const std::string& m : s.LeftOut) std::cerr << sample << ": left out " << m << '\n';
  switch (s.Status) {
    case TSampleStatus::EndedEarly:
      std::cerr << sample << " ended before its stop condition: " << s.Reason << endedEarlyHint << '\n';
      break;
    case TSampleStatus::Failed:
      std::cerr << sample << " failed"
                << (s.Reason.empty() ? std::string() : ": " + SampleFailureText(s.Reason)) << '\n';
      if (s.MissingModel) std::cerr << "  (--allow-missing-models lets the run go on without that mineral)\n";
      break;
    case TSampleStatus::Interrupted:
      std::cerr << sample << " was interrupted: its rows stop where the run was stopped\n";
      break;
    default:
      break;
  }
}

// "fractional (forward crystallisation), reverse (reverse crystallisation), ...": the help of --calc.
std::string CalculationChoices() {
  std::vector<std::string> choices;
  for (const TCalculationKind& k : CalculationKinds())
    if (*k.CliName != '\0') choices.push_back(std::string(k.CliName) + " (" + k.Title + ")");
  choices.push_back(std::string("equilibrium") +
                    " (forward crystallisation keeping every crystal in the magma, as --frac MINERAL=0 for "
                    "every mineral)");
  std::string s;
  for (size_t i = 0; i < choices.size(); ++i)
    s += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  return s;
}

int RunCalculation(TCliEnvironment& env, const TRunArgs& a, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  TRunRequest request;
  request.Settings = a;
  request.Jobs = batch.Jobs;
  request.ShardK = batch.ShardK;
  request.ShardN = batch.ShardN;
  request.CommandLine = env.CommandLine;
  TRunHooks& hooks = request.Hooks;
  hooks.Say = [](const std::string& line) { std::cerr << "magmarin run: " << line << '\n'; };
  std::string endedEarlyHint;
  hooks.SettingsApplied = [&env, &endedEarlyHint, &a](const TContext& c) {
    env.Channel.ShowDebug = c.DebugLogEnabled;
    endedEarlyHint = MissingMineralsHint(c, CalculationOptionOf(a.Calc));
  };
  // A shard's record, for magmarin merge: its tables by their names after the output prefix.
  std::unique_ptr<TShardRecord> record;
  std::unique_ptr<TProgressLine> progress;
  hooks.Starting = [&](const TRunStart& start) {
    if (batch.Sharded())
      record = std::make_unique<TShardRecord>(start.TablesPrefix, batch.ShardK, batch.ShardN,
                                              RunIdentity(env.Arguments, a.Data), start.ExportKind);
    // Sample k of n on standard error while a whole file runs on a terminal.
    progress =
        std::make_unique<TProgressLine>(std::cerr, "magmarin run", start.Samples,
                                        start.WholeFile && start.Samples > 1 && StandardErrorIsTerminal());
    env.Channel.Progress = progress.get();
  };
  hooks.SampleWritten = [&record](std::size_t fileIndex, const std::vector<TCalcController::TTableBytes>& t) {
    if (!record) return;
    std::vector<std::size_t> bytes;
    if (!record->Begun()) {
      std::vector<std::string> paths;
      std::vector<std::size_t> headers;
      for (const auto& x : t) {
        paths.push_back(x.Table->Path());
        headers.push_back(static_cast<std::size_t>(x.Table->Bytes()) - x.Bytes);
      }
      record->Begin(paths, headers);
    }
    for (const auto& x : t) bytes.push_back(x.Bytes);
    record->Sample(fileIndex, bytes);
  };
  int started = 0;
  hooks.WorkerStart = [&progress, &started](const TAssemblage& s) {
    if (progress) progress->Start(++started, s.Name);
  };
  hooks.SampleEnd = [&](const TSampleOutcome& s) {
    if (progress && (s.Status != TSampleStatus::Completed || (a.AllowMissingModels && !s.LeftOut.empty())))
      progress->Clear();
    ReportSampleEnd(s, a.AllowMissingModels, endedEarlyHint);
  };
  std::atomic<bool> interrupted{false};
  hooks.Interrupted = [&interrupted] { return interrupted.load(); };
  TRunEnd end;
  int interruptSignal = 0;
  {
    TInterruptWatcher watcher([&interrupted](int sig) {
      static const char interrupt[] =
          "\nmagmarin: interrupting; the calculation stops after its current step "
          "(Ctrl-C again to quit at once)\n";
      static const char terminate[] =
          "\nmagmarin: asked to end (SIGTERM or SIGHUP); the calculation stops after its "
          "current step\n";
      if (sig == SIGINT)
        (void)!write(STDERR_FILENO, interrupt, sizeof interrupt - 1);
      else
        (void)!write(STDERR_FILENO, terminate, sizeof terminate - 1);
      interrupted = true;
    });
    hooks.InterruptCause = [&watcher]() -> std::string {
      const int sig = watcher.Signal();
      return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "Ctrl-C";
    };
    end = Run(ctx, std::move(request));
    interruptSignal = watcher.Signal();
  }
  if (progress) progress->Clear();
  env.Channel.Progress = nullptr;
  std::cout.flush();
  if (end.Refused) {
    if (!end.Refusal.empty()) std::cerr << "magmarin run: " << end.Refusal << '\n';
    return ExitFailed;
  }
  const query::TRunResult& res = end.Result;
  TRunOutcome outcome = res.Outcome;
  if (end.WholeFile) {
    const TSampleCounts& n = res.Counts;
    const int ran = n.Completed + n.EndedEarly + n.Failed + n.Interrupted;
    const int notRun = end.Samples - ran;
    if (record && res.TablesInPlace && notRun == 0 && n.Interrupted == 0) {
      // A shard without a sample still names the tables it wrote.
      if (!record->Begun()) {
        std::vector<std::string> paths;
        std::vector<std::size_t> headers;
        for (const auto& [path, bytes] : res.TableFiles) {
          paths.push_back(path);
          headers.push_back(bytes);
        }
        record->Begin(paths, headers);
      }
      record->End(end.FileCount);
    }
    std::cerr << "magmarin run: " << end.Samples << " samples: " << n.Completed << " completed, "
              << n.EndedEarly << " ended early, " << n.Failed << " failed"
              << (n.Interrupted > 0 ? ", " + std::to_string(n.Interrupted) + " interrupted" : std::string())
              << (notRun > 0 ? ", " + std::to_string(notRun) + " not run" : std::string()) << '\n';
  }
  if (!end.Workbook.empty())
    std::cerr << "Workbook " << end.Workbook << ": " << JoinNames(end.Sheets) << '\n';
  else if (!end.WorkbookFault.empty())
    std::cerr << "magmarin run: --xlsx: " << end.WorkbookFault << '\n';
  switch (outcome) {
    case TRunOutcome::Completed:
      return ExitCompleted;
    case TRunOutcome::EndedEarly:
      return ExitEndedEarly;
    case TRunOutcome::Failed:
      return ExitFailed;
    case TRunOutcome::Interrupted:
      std::cerr << "Calculations terminated\n";
      // As a shell reports a program ended by the signal: 130 for Ctrl-C, 143 SIGTERM, 129 SIGHUP.
      return interruptSignal != 0 ? 128 + interruptSignal : ExitInterrupted;
  }
  return ExitFailed;
}

}  // namespace

std::shared_ptr<TRunArgs> NewRunArgs() {
  return std::make_shared<TRunArgs>();
}

std::string RunOnlyOptionsProblem(const TRunArgs& args) {
  // Commands that only read the settings (params save, validate) would ignore these.
  if (IsSaturationPressure(args) || args.Anhydrous || LowerCase(args.Normalise) != "hydrous")
    return "--p-kbar saturation, --anhydrous and --normalise are options of magmarin run only so far.";
  return {};
}

void RegisterRunCommand(CLI::App& app, TCliEnvironment& env) {
  auto args = std::make_shared<TRunArgs>();
  auto* run = app.add_subcommand("run",
                                 "Run a calculation: forward or reverse crystallisation, melt liquidus "
                                 "association or melt inclusion reconstruction");
  run->footer(
      "The report goes to stdout, messages to stderr. Ctrl-C (or SIGTERM, SIGHUP) stops the run after the "
      "current "
      "step; the tables keep every finished row. Exit status: 0 completed, 1 failed, 3 ended before its stop "
      "condition (the melt ran out of an element, no solution, no mineral left, a limit of "
      "docs/run-limits.md; the "
      "reason is on stderr), 130 interrupted by Ctrl-C, 143 by SIGTERM, 129 by SIGHUP; a whole-file run "
      "exits "
      "with its worst sample and counts its samples on stderr. A run holds its tables (PREFIX_KIND.lock) "
      "while it "
      "writes them: a second run given the same tables is refused.\n"
      "Without --model, olivine (Ford et al. 1983), plagioclase and clinopyroxene (Ariskin et al. 1993) "
      "crystallise, as in the window and the Python package, e.g.\n"
      "  magmarin run --calc fractional --stop frac=50 "
      "--melt \"SiO2=50.5,TiO2=1.5,Al2O3=15,FeO=9.5,MnO=0.17,MgO=7.5,CaO=11.5,Na2O=2.7,K2O=0.15,P2O5=0.15\"\n"
      "  magmarin run --calc fractional --minerals basalt --stop frac=50   (the models and H2O "
      "laws that fit basalts best)\n"
      "  magmarin run --calc fractional --model plagioclase=none --model clinopyroxene=none   (olivine "
      "alone)\n"
      "Names of minerals and models are compared ignoring case; a model is named by its name or its short "
      "name "
      "(see magmarin models).\n");
  run->add_option("--calc", args->Calc, "Calculation: " + CalculationChoices())->required();
  AddSettingsOptions(run, args.get());
  run->add_flag("--xlsx", args->Xlsx,
                "Also gather the result tables of the run into one workbook, the tables' stem + .xlsx (e.g. "
                "results/run1_FRAC.xlsx)");
  run->add_flag(
      "--tidy", args->Tidy,
      "Write the result tables tidy, as data-frame and spreadsheet programs read them: labels with units "
      "and without blanks, Sample first, no delimiter after the last cell, empty cells for missing "
      "values, no Time column; a first row for the melt at its liquidus (F_pct 0) and the columns "
      "F_pct, Mg#_melt and Fe3_FeT_melt (see docs/result-tables.md). --xlsx implies it");
  run->add_option(
         "--normalise", args->Normalise,
         "How the melt is brought to 100 g before the run: hydrous (default: oxides and volatiles "
         "together, so 4 wt% H2O beside oxides summing to 100 becomes 3.85), anhydrous (the oxides fill "
         "what the volatiles leave of 100 g: the H2O and CO2 stay as given) or none (the melt must "
         "already sum to 100 g within 0.5 g). Said once per run")
      ->check(CLI::IsMember({"hydrous", "anhydrous", "none"}, CLI::ignore_case));
  run->add_flag("--anhydrous", args->Anhydrous,
                "The tidy tables also give the melt normalised to 100 free of its volatiles: columns "
                "SiO2_melt_anhydrous_wt_pct ... (SiO2_anhydrous_wt_pct ... in the tables of one melt); needs "
                "--tidy or --xlsx");
  AddCsvSafeOption(run, &args->CsvSafe);
  run->add_flag(
      "--allow-missing-models", args->AllowMissingModels,
      "Go on without a mineral whose chosen model cannot run (not available, or failing at its first "
      "call); by default such a model fails the sample");
  run->add_flag("--debug", args->Debug, "Developer mode: debug lines on stderr");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(run);
  run->callback([&env, args, batch] { env.ExitCode = RunCalculation(env, *args, *batch); });
}

void AddSettingsOptions(CLI::App* run, TRunArgs* args) {
  run->add_option(
      "--melt", args->Melt,
      "The melt as NAME=VALUE pairs separated by commas, e.g. \"SiO2=50,TiO2=1,FeO=9,MgO=10,H2O=0.5\": "
      "oxides and H2O and O in wt%, CO2, S, SO3, Cl, CH4 and traces in ppm; elements not named are 0 "
      "(default: the program's default melt)");
  run->add_option("--data", args->Data, "Data file of samples (.csv or .dat; see docs/data-files.md)");
  run->add_option("--sample", args->Sample, "The sample of the data file to calculate");
  run->add_flag("--all", args->All, "Calculate every sample of the data file");
  run->add_option(
      "--out", args->Out,
      "Folder and name stem of the result tables, e.g. results/run1 gives results/run1_FRAC__.csv "
      "(default: ./Mgm_Otpt)");
  run->add_option(
      "--params", args->Params,
      "Start from the settings of a parameter file (.MgmParam, see docs/parameter-files.md); the other "
      "options override them");
  run->add_option_function<std::string>(
         "--last-result",
         [args](const std::string& file) {
           args->LastResultGiven = true;
           args->LastResult = file;
         },
         "Start from the melt of the previous calculation: FILE, or LAST_RES.DAT where ironloss writes it, "
         "beside "
         "the tables of --out (the working folder without --out)")
      ->expected(0, 1);
  run->add_option(
      "--model", args->Models,
      "MINERAL=MODEL: the model of a mineral, or none to leave the mineral out (repeatable; default olivine "
      "Ford et al. 1983, plagioclase and clinopyroxene Ariskin et al. 1993). For mla it "
      "ticks models instead: every --model of a mineral replaces that mineral's default ticks");
  run->add_option(
      "--minerals", args->MineralPreset,
      "A preset of mineral models and their H2O laws, before --model and --h2o-correction: basalt "
      "(Ford et al. 1983 olivine, Drake 1976 plagioclase, Ariskin et al. 1993 clinopyroxene, each "
      "with the H2O law that fits basaltic experiments best, dry and wet; see docs/validation.md)");
  run->add_option(
      "--mla-models", args->MLAModels,
      "mla: MINERAL=all|none|MODEL[;MODEL...],...: the models ticked for each mineral named, e.g. "
      "olivine=all,plagioclase=\"Danyushevsky 2001;Ariskin et al. 1993\" (models by name or short name; "
      "repeatable). Minerals not named keep the program's ticks (olivine by Ford et al. 1983)");
  run->add_option(
      "--p-kbar", args->PKbar,
      "Pressure, kbar (0.001..100; default 0.001); mla also takes saturation: each sample at its own "
      "fluid saturation pressure at its liquidus, under the fluid model chosen (--model fluid=...), "
      "named in the report and in each row's Note");
  run->add_option("--dpdt", args->Gradient, "Pressure path: dP/dT gradient, bar per degree (-1000..1000)");
  run->add_option(
      "--dpdf", args->PressureSteps,
      "Pressure path: PKBAR@F, the pressure at F % crystallised (reverse: F % of the melt added back), "
      "e.g. 3@20 (up to 4, repeatable; the path starts at --p-kbar)");
  run->add_option(
      "--buffer", args->Buffer,
      "fO2 follows this oxygen buffer, by name or short label (default QFM); FMQ, IW, HM and MW are read "
      "as QFM, Fe-W, MH and WM, and a shift may follow the name, e.g. QFM+1 or NNO-0.5");
  run->add_option("--shift", args->Shift, "Shift from the oxygen buffer, log units (-10..10)");
  run->add_option("--fe2-fe3", args->Fe2Fe3, "Constant melt Fe2/Fe3 ratio instead of a buffer (0.001..100)");
  run->add_option(
      "--fe3-fet", args->Fe3FeT,
      "Constant melt Fe3+/FeT (atomic, a fraction) instead of a buffer, the same as --fe2-fe3 (1 - X) / X "
      "(0.00991..0.999)");
  run->add_flag("--closed-system", args->ClosedSystem, "Closed system for oxygen instead of a buffer");
  run->add_option("--fe-model", args->FeModel, "Model of the melt Fe3+/Fe2+");
  run->add_option("--s-model", args->SModel, "Model of the melt S6+/S2-");
  run->add_flag("--fluid-saturated", args->FluidSaturated, "The melt is fluid saturated");
  run->add_flag("--sulfide-saturated", args->SulfideSaturated, "The melt is sulfide saturated");
  run->add_flag("--cotectic", args->Cotectic,
                "Force the olivine-plagioclase cotectic (drops the liquidus corrections of every mineral)");
  AddCorrectionOptions(run, args->Corrections);
  run->add_option("--fluid-sat-model", args->FluidSatModel, "Model of fluid saturation");
  run->add_option("--sulfide-sat-model", args->SulfideSatModel, "Model of sulfide saturation");
  run->add_option("--sulfate-sat-model", args->SulfateSatModel, "Model of sulfate saturation");
  run->add_option("--density", args->Density, "Melt density model: lange or nelson");
  run->add_option("--viscosity", args->Viscosity, "Melt viscosity model: bottinga or giordano");
  run->add_option(
      "--recharge", args->Recharge,
      "KIND=VALUE: erupt and recharge the magma each time crystals=WT% have formed, when melt=WT% is left "
      "or when the melt reaches mgo=WT%");
  run->add_option("--recharge-amount", args->RechargeAmount,
                  "Recharge, % of the melt (0.01..100; default 1.8)");
  run->add_option("--eruption-amount", args->EruptionAmount, "Eruption, % of the melt (0..100; default 1.8)");
  run->add_option(
      "--step", args->Step,
      "Crystallisation step, % (0.00001..25; default 0.01); reverse adds spinel, ilmenite and magnetite "
      "in steps a hundred times smaller");
  run->add_option(
      "--stop", args->Stops,
      "KIND=VALUE: stop at frac (% crystallised; reverse: % of the melt added back), temp (degrees C), mgo "
      "(melt wt%), fo, an, cpx, opx or pig (mol%); reverse stops when the value is reached from below; "
      "repeatable, the first replaces the default stop");
  run->add_option(
      "--output", args->Outputs,
      "KIND=INTERVAL: report every INTERVAL of frac (%), temp (degrees C), fo, an, cpx, opx or pig "
      "(mol%); repeatable, the first replaces the default");
  run->add_flag("--file-stops", args->FileStops,
                "With --all: each sample's stop conditions from the data file");
  run->add_option(
      "--exclude", args->Excludes,
      "reverse: MINERAL:KIND=VALUE: stop adding a mineral back once t (liquidus, degrees C), mgo (melt "
      "wt%), fo (olivine Fo, mol%) or comp (its own composition parameter, mol%) reaches VALUE; fo and "
      "comp up to magnetite; olivine is never excluded (repeatable)");
  run->add_option("--frac", args->Fracs,
                  "MINERAL=PCT: % of the crystallising mineral removed from the magma "
                  "(default 100; repeatable)");
  run->add_option(
      "--dset", args->DSet,
      "Load the D values and partitioning methods of a D-set file (.MgmDSet, see docs/dset-files.md)");
  run->add_option(
      "--d", args->DValues,
      "MINERAL:ELEMENT=D: the partition coefficient (mineral / melt, by mass) of one element in one "
      "mineral, e.g. olivine:Ni=10; its method becomes Kd (repeatable, after --dset)");
  run->add_option(
      "--trace-model", args->TraceModels,
      "MINERAL[:ELEMENT]=METHOD: how the mineral takes up an element, or every element it can: Kd (its D "
      "value), Model (the mineral model) or a trace-element model by name or short name, e.g. "
      "olivine=Beatt91 or clinopyroxene:La=\"Wood & Blundy 1997\" (repeatable, after --d)");
  AddDecimalCommaOption(run, &args->DecimalComma, "the tables are");
  AddCO2UnitOption(run, &args->CO2Unit);
  run->add_option(
         "--on-oversaturated", args->OnOversaturated,
         "A starting melt holding more H2O and CO2 (or S) than it dissolves at the pressure: degas takes "
         "the excess out, with a warning naming what and at which pressure (default); refuse fails the "
         "sample; keep lets the melt keep it, the fluid (sulfide, sulfate) forming in the first step")
      ->check(CLI::IsMember({"degas", "refuse", "keep"}, CLI::ignore_case));
  run->add_option(
      "--host-fo", args->HostFo,
      "ironloss: Fo of the host olivine, mol% (0.01..99.99; or the sample's Host_Fo; default 90.31, with a "
      "warning naming it). With "
      "--all: for the samples whose Host_Fo the data file does not give");
  run->add_option("--final-feo", args->FinalFeO,
                  "ironloss: FeO* of the trapped melt, wt% (0.01..100; or the sample's Final_FeO; default 9, "
                  "with a warning "
                  "naming it). With "
                  "--all: for the samples whose Final_FeO the data file does not give");
}

}  // namespace magmarin::cli
