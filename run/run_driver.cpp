// The one driver of a run for every face (run/run_driver.h).
#include "run/run_driver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/library.h"
#include "results/last_result.h"
#include "results/param_file.h"
#include "results/report.h"
#include "results/sample_conditions.h"
#include "results/tables.h"
#include "results/workbook.h"

namespace magmarin {

namespace {

std::string AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

// Where the melt came from, and for a single melt every component it is run with (volatiles too).
std::string InputLine(const TContext& ctx, const TRunInput& in);

std::string WithComponents(const TContext& ctx, const std::string& line) {
  if (ctx.Options.WholeFile || ctx.StartAssemblage.Data.empty()) return line;
  const std::string components = MeltComponentsText(ctx.StartAssemblage.Data.front());
  return components.empty() ? line : line + " (" + components + ")";
}

std::string InputLine(const TContext& ctx, const TRunInput& in) {
  const std::string quoted = "\"" + ctx.StartAssemblage.Name + "\"";
  if (ctx.Options.WholeFile) {
    std::string columns;
    for (const std::string& c : ctx.DataConditionColumns) columns += (columns.empty() ? "" : ", ") + c;
    return "Data file: " + AbsolutePath(ctx.Options.DatafileName) + ", every sample (" +
           std::to_string(in.FileSamples) + ")" +
           (columns.empty() ? ""
                            : "; each sample's own conditions from the columns " + columns +
                                  " (in place of the settings of the same meaning)");
  }
  if (!in.Data.empty()) {
    const std::string own = SampleConditionsText(ctx.StartAssemblage.FileConditions);
    return "Data file: " + AbsolutePath(in.Data) + ", sample " + quoted +
           (own.empty() ? "" : "; its own conditions from the file: " + own);
  }
  if (!in.Given.empty()) return in.Given;
  if (!in.Melt.empty()) return "Melt: " + quoted + ", given with --melt";
  if (in.LastResultGiven)
    return "Melt: " + quoted + ", the result of the previous calculation (" +
           (in.LastResult.empty() ? std::string("LAST_RES.DAT") : AbsolutePath(in.LastResult)) + ")";
  if (!in.Params.empty()) return "Melt: " + quoted + ", from the parameter file " + AbsolutePath(in.Params);
  return "Melt: " + quoted + ", the program's default melt";
}

}  // namespace

TRunProvenance StartRunProvenance(TContext& ctx, const TRunInput& input, const TParameterSet& defaults,
                                  const std::string& commandLine) {
  TRunProvenance p;
  p.Program = std::string(ApplicationTitle) + " (" + ProgramDate + ")";
  p.CommandLine = commandLine;
  p.Input = WithComponents(ctx, InputLine(ctx, input));
  // A sample of a data file brings its inclusion data (host, Fo, FeO*): only what the settings
  // change of them is a setting.
  TParameterSet before = defaults;
  if (!input.Data.empty() && !ctx.Options.WholeFile)
    for (const TAssemblage& s : ctx.FileAssemblages)
      if (s.Name == input.Sample) before.StartAssemblage.MI_param = s.MI_param;
  p.Settings = ChangedSettings(before, ParameterSetOf(ctx), ctx.Registry());
  for (const std::string& line : ProvenanceLines(p)) ctx.UI().ReportLine(line);
  return p;
}

void WriteRunProvenance(TContext& ctx, const TRunProvenance& p, const std::string& calculationOption) {
  const TEngineSet engines = BuildEngineSet();
  const TCalculationEngine* engine = engines.Find(calculationOption);
  if (engine == nullptr) return;  // nothing runs, no tables
  const std::string file =
      ExportFilePrefix(ctx.Options, ExportKindOf(*engine, calculationOption)) + RunFileSuffix;
  std::string error;
  // A folder that cannot take this file cannot take the tables either: the run says so then.
  if (!WriteRunFile(file, p, error) &&
      std::filesystem::is_directory(std::filesystem::path(file).parent_path()))
    ctx.UI().ShowMessage(error, TMessageKind::Warning);
}

namespace {

void Say(const TRunRequest& r, const std::string& line) {
  if (r.Hooks.Say) r.Hooks.Say(line);
}

// Melts given as values: every one a sample of a whole-file run, or the first the starting melt,
// each with its own conditions and inclusion data, as a data file's samples bring them.
void UseGivenSamples(TContext& ctx, TRunRequest& r) {
  TRunSettings& a = r.Settings;
  // Their CO2 as a data file's column of CO2 is read (ppm unless told wt%).
  if (LowerCase(a.CO2Unit) == "wt")
    for (TAssemblage& s : r.Samples)
      for (TAnalysis& m : s.Data)
        if (double& co2 = m.Volatiles[volCplus].value; co2 > 0) co2 *= 1e4;
  if (r.SamplesAsFile) {
    if (a.FileStops) ctx.Options.ParamsFromFile = true;
    // HostFo and FinalFeO stand for the values a sample does not give, as for a data file's samples.
    const TMeltInclusions start = ctx.StartAssemblage.MI_param;
    for (TAssemblage& s : r.Samples) {
      if (!a.HostFo.empty() && !(s.MI_param.Host_comp > 0)) s.MI_param.Host_comp = start.Host_comp;
      if (!a.FinalFeO.empty() && !(s.MI_param.Final_Fe > 0)) s.MI_param.Final_Fe = start.Final_Fe;
    }
    return;
  }
  if (r.Samples.empty()) return;
  // One melt: the starting melt, its elements those given, as a melt written as text gives them.
  TAnalysis melt = r.Samples.front().Data.front();
  ctx.VolatileIndices.clear();
  ctx.TraceIndices.clear();
  for (int i = 0; i < NVolatiles; ++i)
    if (melt.Volatiles[static_cast<std::size_t>(i)].value >= 0)
      ctx.VolatileIndices.push_back(i + 1);
    else
      melt.Volatiles[static_cast<std::size_t>(i)].value = 0;
  for (int i = 0; i < NTraces; ++i)
    if (melt.Trace_elements[static_cast<std::size_t>(i)].value >= 0)
      ctx.TraceIndices.push_back(i + 1);
    else
      melt.Trace_elements[static_cast<std::size_t>(i)].value = 0;
  for (std::size_t i = 0; i < NOxides; ++i)
    if (melt.Und[i]) melt.Val[i] = 0, melt.Und[i] = false;
  ctx.StartAssemblage.Name = r.Samples.front().Name;
  ctx.StartAssemblage.Data.assign(1, melt);
  // Its own conditions (P_kbar, T_C, Fe3Fet, ...), as one sample of a data file brings them.
  ctx.StartAssemblage.FileConditions = r.Samples.front().FileConditions;
  // Its Host_Fo and Final_FeO, where it has them, over the settings'.
  const TMeltInclusions& mi = r.Samples.front().MI_param;
  if (mi.Host_comp > 0) ctx.StartAssemblage.MI_param.Host_comp = mi.Host_comp;
  if (mi.Final_Fe > 0) ctx.StartAssemblage.MI_param.Final_Fe = mi.Final_Fe;
  ctx.Options.WholeFile = false;
  r.Samples.clear();
}

// The cells of one line of a table as written (quotes kept), split at the delimiter outside quotes.
std::vector<std::string> RawCells(const std::string& line, char delimiter) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == delimiter && !quoted)
      cells.emplace_back();
    else
      cells.back() += c;
  }
  return cells;
}

std::string Unquoted(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return cell;
  std::string out;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    out += cell[i];
    if (cell[i] == '"' && cell[i + 1] == '"') ++i;
  }
  return out;
}

// The rows of the samples an interruption stopped say so in their Note, so that a reader of the
// tidy table (Sample first, a Note column) does not take them for whole runs. The file is copied
// with the marks and put in its own place. "" or why it could not be.
std::string MarkInterruptedRows(const std::string& path, const std::vector<std::string>& names,
                                char delimiter) {
  namespace fs = std::filesystem;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  const fs::path target(path);
  const fs::path marked = target.parent_path() / ("." + target.filename().string() + ".interrupted.part");
  std::ofstream out(marked, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write " + marked.string();
  std::string line;
  std::size_t note = std::string::npos;
  bool header = true;
  while (std::getline(in, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    std::vector<std::string> cells = RawCells(line, delimiter);
    if (header) {
      for (std::size_t c = 0; c < cells.size(); ++c)
        if (Unquoted(cells[c]) == "Note") note = c;
      header = false;
    } else if (note < cells.size() &&
               std::find(names.begin(), names.end(), Unquoted(cells.front())) != names.end()) {
      std::string& cell = cells[note];
      if (cell.empty())
        cell = "interrupted";
      else if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
        cell.insert(cell.size() - 1, "; interrupted");
      else
        cell += "; interrupted";
      line.clear();
      for (std::size_t c = 0; c < cells.size(); ++c)
        line += (c == 0 ? "" : std::string(1, delimiter)) + cells[c];
    }
    out << line << (cr ? "\r\n" : "\n");
  }
  out.close();
  std::error_code ec;
  if (!out || (fs::rename(marked, target, ec), ec)) {
    fs::remove(marked, ec);
    return "cannot mark the interrupted rows of " + path;
  }
  return {};
}

}  // namespace

TRunEnd Run(TContext& ctx, TRunRequest r) {
  TRunEnd end;
  const TRunSettings& a = r.Settings;
  const char* option = CalculationOptionOf(a.Calc);
  end.CalculationOption = option != nullptr ? option : "";
  const TParameterSet defaults = ParameterSetOf(ctx);
  auto refuse = [&end](std::string why) {
    end.Refused = true;
    end.Refusal = std::move(why);
    end.Result.Outcome = TRunOutcome::Failed;
    return end;
  };
  if (std::string why = RunOptionsProblem(a); !why.empty()) return refuse(why);
  if (r.ShardN > 0 && !a.All) return refuse("--shard takes a slice of the samples of --all.");
  if (r.SamplesGiven && (!a.Melt.empty() || !a.Data.empty()))
    return refuse("melts given as values exclude --melt and --data: give the melts one way.");
  if (r.Parameters) ApplyParameterSet(ctx, *r.Parameters);
  {
    // Melts given as values stand for a whole file: the rule that a file's stops need a whole file
    // is met by them.
    TRunSettings applied = a;
    if (r.SamplesGiven && r.SamplesAsFile) applied.FileStops = false;
    if (std::string error; !ApplyRunSettings(ctx, applied, a.Calc == "mla", error)) return refuse(error);
  }
  if (r.SamplesGiven) UseGivenSamples(ctx, r);
  if (r.Hooks.SettingsApplied) r.Hooks.SettingsApplied(ctx);

  const TFileSamples fileSamples = r.SamplesGiven ? TFileSamples{} : OpenFileSamples(ctx, a);
  // The samples of the file: read one at a time for a whole file, or those a parameter file brought.
  const std::size_t fileCount = r.SamplesGiven     ? r.Samples.size()
                                : fileSamples.Next ? fileSamples.Count
                                                   : ctx.FileAssemblages.size();
  if (fileSamples.Wanted && !fileSamples.Next) return refuse(a.Data + " could not be read again");
  const bool wholeFile = ctx.Options.WholeFile || (r.SamplesGiven && !r.Samples.empty());
  end.WholeFile = wholeFile;
  end.FileCount = fileCount;
  for (std::size_t i = 0; i < fileCount; ++i)
    end.Samples +=
        r.ShardN <= 0 || i % static_cast<std::size_t>(r.ShardN) == static_cast<std::size_t>(r.ShardK - 1) ? 1
                                                                                                          : 0;

  const TEngineSet engines = BuildEngineSet();
  const TCalculationEngine* engine = engines.Find(option);
  const std::string kind = engine != nullptr ? ExportKindOf(*engine, option) : std::string();
  // Two runs writing the same tables would interleave their rows: the second is refused before it
  // writes anything. Nor do the files a run writes ever replace the files it reads.
  TExportLock lock;
  const bool files = !r.TablesInMemory && engine != nullptr && ctx.Options.ExportFile;
  if (files) {
    const std::string prefix = ExportFilePrefix(ctx.Options, kind);
    std::vector<TInputFile> inputs = {
        {"the data file", a.Data},
        {"the parameter file", a.Params},
        {"the D-set file", a.DSet},
        {"the data file the parameter file names", ctx.Options.DatafileName},
        {"the D-set file the parameter file names", ctx.Options.FileWith_D_Values}};
    const std::string lastResult = LastResultPath(a);
    std::vector<TInputFile> withLast = inputs;
    if (!lastResult.empty()) withLast.push_back({"the last result", lastResult});
    std::string reason = RunOutputsProblem(prefix,
                                           {prefix + RunFileSuffix, prefix + WorkbookExtension,
                                            ExportFilePrefix(ctx.Options, "") + kind + ".shard"},
                                           withLast);
    // An inclusion reconstruction leaves its result in LAST_RES.DAT, in place of the one a run may
    // have started from (that is what the file is for); it replaces none of the other inputs.
    if (reason.empty() && std::string(option) == "IronLoss")
      reason = RunOutputsProblem(
          prefix, {(std::filesystem::path(prefix).parent_path() / LastResultFileName).string()}, inputs);
    if (!reason.empty() || !lock.Acquire(prefix, reason)) return refuse(reason);
  }
  const TRunProvenance provenance = StartRunProvenance(
      ctx,
      {a.Melt, a.Data, a.Sample, a.Params, a.LastResult, a.All, a.LastResultGiven, fileCount, r.InputLine},
      defaults, r.CommandLine);
  if (std::string_view(option) == "Fractional" || std::string_view(option) == "Reverse") {
    PrepareCalculationStart(ctx);
    if (const std::string w = PerfectlyIncompatibleWarning(PerfectlyIncompatibleTraces(
            ctx.Registry(), ctx.SelectedMineralModels, ctx.MineralOptions, ctx.DValues, ctx.TraceIndices));
        !w.empty())
      Say(r, w);
  }
  if (r.Hooks.Starting)
    r.Hooks.Starting({option, ExportFilePrefix(ctx.Options, ""), kind, fileCount, end.Samples, wholeFile});

  query::TRunOptions o;
  // A whole file runs its samples side by side, written in file order; in developer mode one after
  // the other, as its questions need a person to answer them in order.
  o.Jobs = ctx.DebugLogEnabled ? 1 : std::max(1, r.Jobs);
  o.ShardK = r.ShardK;
  o.ShardN = r.ShardN;
  // A workbook is always made of tidy tables.
  o.Tidy = a.Tidy || a.Xlsx;
  o.AnhydrousColumns = a.Anhydrous;
  o.SpreadsheetSafe = a.CsvSafe;
  o.MLAAtSaturationPressure = IsSaturationPressure(a);
  o.RequireChosenModels = !a.AllowMissingModels;
  o.TablesInMemory = r.TablesInMemory;
  o.StageTables = files;
  o.KeepTableRows = r.TablesInMemory || r.CaptureReport;
  o.CaptureReport = r.CaptureReport;
  o.RecordMinerals = r.CaptureReport;
  o.OnOversaturated = OversaturatedStart(a);
  o.Interrupted = r.Hooks.Interrupted;
  o.FileSampleCount = fileSamples.Count;
  o.NextFileSample = fileSamples.Next;
  o.WorkerStart = r.Hooks.WorkerStart;
  o.SampleEnd = r.Hooks.SampleEnd;
  o.SampleWritten = r.Hooks.SampleWritten;
  o.StepObserver = r.Hooks.StepObserver;
  o.MainTableRows = r.Hooks.MainTableRows;
  try {
    end.Result = query::Run(ctx, option, std::move(r.Samples), o);
  } catch (const query::TSettingError& e) {
    return refuse(e.what());
  }
  query::TRunResult& res = end.Result;
  if (!files) return end;
  if (!res.TablesInPlace && !res.TablesFault.empty()) {
    Say(r, res.TablesFault);
    if (res.Outcome != TRunOutcome::Interrupted) res.Outcome = TRunOutcome::Failed;
  }
  if (res.TablesInPlace && res.Outcome == TRunOutcome::Interrupted && (a.Tidy || a.Xlsx)) {
    std::vector<std::string> stopped;
    for (const query::TRunSample& s : res.Samples)
      if (s.Status == TSampleStatus::Interrupted) stopped.push_back(s.Name);
    if (!stopped.empty())
      for (const auto& [path, bytes] : res.TableFiles)
        if (const std::string why = MarkInterruptedRows(path, stopped, ctx.Options.CSV_Delimiter);
            !why.empty())
          Say(r, why);
  }
  // The record says how the run ended: tables cut short by an interruption are not taken for those
  // of a whole run.
  if (res.TablesInPlace && !res.TableFiles.empty()) {
    std::string countsText;
    if (wholeFile) {
      const TSampleCounts& n = res.Counts;
      const int notRun = end.Samples - (n.Completed + n.EndedEarly + n.Failed + n.Interrupted);
      countsText =
          std::to_string(end.Samples) + " samples: " + std::to_string(n.Completed) + " completed, " +
          std::to_string(n.EndedEarly) + " ended early, " + std::to_string(n.Failed) + " failed" +
          (n.Interrupted > 0 ? ", " + std::to_string(n.Interrupted) + " interrupted" : std::string()) +
          (notRun > 0 ? ", " + std::to_string(notRun) + " not run" : std::string());
    }
    const std::string cause = r.Hooks.InterruptCause ? r.Hooks.InterruptCause() : std::string();
    const std::string how = res.Outcome == TRunOutcome::Completed ? "completed"
                            : res.Outcome == TRunOutcome::EndedEarly
                                ? "ended early (before its stop condition)"
                            : res.Outcome == TRunOutcome::Failed ? "failed"
                            : cause.empty()                      ? "interrupted"
                                                                 : "interrupted (" + cause + ")";
    TRunProvenance ended = provenance;
    ended.Outcome = "Outcome: " + how + (countsText.empty() ? "" : "; " + countsText);
    WriteRunProvenance(ctx, ended, option);
    if (a.Xlsx) {
      const std::string stem = ExportFilePrefix(ctx.Options, kind);
      end.Workbook = stem + WorkbookExtension;
      if (!ExportTablesToWorkbook(stem, end.Workbook, ctx.Options.DecimalSeparator, end.Sheets,
                                  end.WorkbookFault)) {
        end.Workbook.clear();
        if (res.Outcome == TRunOutcome::Completed) res.Outcome = TRunOutcome::Failed;
      }
    }
  }
  return end;
}

}  // namespace magmarin
