// magmarin redox: the iron and sulfur redox state of one melt at an oxygen buffer, under every
// Fe and S oxidation model of the program.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/library.h"
#include "query/redox.h"

namespace magmarin::cli {

namespace {

struct TRedoxOptions {
  std::string melt, data;
  double tC = 1200;
  double pKbar = 0;  // the starting assemblage's pressure unless given
  bool pGiven = false;
  std::string buffer;
  double shift = 0;
  bool shiftGiven = false;
  std::string feModel;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
  bool csvSafe = false;
  std::string co2Unit;              // --co2-unit
  std::vector<std::string> models;  // --models; empty: every model
};

// Ratios span many orders of magnitude (the "Fe3=0" buffer leaves millions of Fe2+ per Fe3+).
std::string Ratio(double v) {
  if (!std::isfinite(v)) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

// A value's mark when its model's answer carries warnings ("" else), the warning listed at the end.
std::string Marked(const query::TRedoxValue& v, TWarningMarks& marks) {
  const std::string mark = marks.Mark(CalibrationWarningsText(v.Warnings));
  return mark.empty() ? "" : "  " + mark;
}

void WriteText(const std::vector<query::TRedoxValue>& rows, const std::string& name,
               const query::TRedoxQuery& q, std::ostream& out) {
  TWarningMarks marks;
  const double lgfO2 = q.LgfO2(), dQFM = q.DeltaQFM(), shift = q.Shift();
  out << "Melt " << name << " at " << FixedNumber(q.TC(), 1) << " °C, " << FixedNumber(q.PKbar(), 3)
      << " kbar\n";
  out << "Buffer " << q.BufferName() << (shift < 0 ? " - " : " + ") << FixedNumber(std::fabs(shift), 2)
      << ": log fO2 = " << FixedNumber(lgfO2, 4) << " (QFM " << (dQFM < 0 ? "- " : "+ ")
      << FixedNumber(std::fabs(dQFM), 4) << ")\n\n";
  // A table for the models asked of each kind (every one unless --models chose some).
  auto any = [&](const char* quantity) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const query::TRedoxValue& r) { return r.Quantity == quantity; });
  };
  const bool fe = any("Fe2_Fe3"), sulfur = any("S6_ST");
  if (fe)
    out << std::left << std::setw(30) << "Fe oxidation model" << std::right << std::setw(12) << "Fe2+/Fe3+"
        << std::setw(12) << "Fe3+/FeT"
        << "\n";
  for (size_t i = 1; i + 1 < rows.size(); ++i)
    if (rows[i].Quantity == "Fe2_Fe3")
      out << std::left << std::setw(30) << rows[i].Model << std::right << std::setw(12)
          << Ratio(rows[i].Value) << std::setw(12) << FixedOrNA(rows[i + 1].Value, 4)
          << Marked(rows[i], marks) << "\n";
  if (sulfur) {
    out << (fe ? "\n" : "") << std::left << std::setw(30) << "S oxidation model" << std::right
        << std::setw(12) << "S6+/ST"
        << "\n";
    for (const query::TRedoxValue& r : rows)
      if (r.Quantity == "S6_ST")
        out << std::left << std::setw(30) << r.Model << std::right << std::setw(12) << FixedOrNA(r.Value, 4)
            << Marked(r, marks) << "\n";
    out << "(melt Fe3+/Fe2+ for the S models set at the buffer by " << q.FeModelName() << ")\n";
  }
  if (!marks.Empty()) out << "\n" << marks.Notes("");
}

void RunRedox(TCliEnvironment& env, const TRedoxOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  query::TRedoxSettings settings;
  settings.TC = o.tC;
  if (o.pGiven) settings.PKbar = o.pKbar;
  settings.Buffer = o.buffer;
  if (o.shiftGiven) settings.Shift = o.shift;
  settings.FeModel = o.feModel;
  settings.Models = o.models;
  std::optional<query::TRedoxQuery> made;
  try {
    made.emplace(ctx, settings);
  } catch (const query::TSettingError& e) {
    throw CLI::ValidationError("--" + e.Option, e.what());
  }
  const query::TRedoxQuery& q = *made;

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  ApplyCO2Unit(ctx, o.co2Unit);
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  const TCsvStyle style = CsvStyle(o.decimalComma, o.csvSafe);

  // Each worker its own registry and models.
  struct TWorker {
    std::unique_ptr<TContext> Context;
    std::unique_ptr<query::TRedoxQuery::TWorker> Query;
  };
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TWorker> workers(static_cast<size_t>(jobs));
  for (TWorker& w : workers) {
    w.Context = WorkerContext(ctx, nullptr);
    w.Query = q.NewWorker(*w.Context);
  }
  TWholeFileRun run = CsvCommandRun("magmarin redox", o.csv, o.csvFile, o.data);
  if (o.csv) run.Header = ModelValueCsvHeader(wholeFile, style);
  run.BetweenSamples = o.csv ? "" : "\n";
  run.Jobs = jobs;
  run.Work = [&](int w, TSampleSlot& slot) {
    const TAssemblage& sample = slot.Sample;
    TSampleText out;
    out.FileIndex = slot.FileIndex;
    out.Name = sample.Name;
    const std::string name = sample.Name == "CommandLine" ? "given melt" : sample.Name;
    const query::TRedoxResult r = q.Calculate(*workers[static_cast<size_t>(w)].Query, sample);
    const std::string& failure = r.NotCalculated;
    if (!failure.empty() && !wholeFile) {
      out.Refusal = "sample \"" + name + "\": " + failure;
      return out;
    }
    out.Failed = !failure.empty();
    std::ostringstream text;
    if (o.csv && !wholeFile) {
      for (const query::TRedoxValue& v : r.Values)
        WriteModelValueCsvRow(text, style, v.Model, v.Quantity, v.Value, CalibrationWarningsText(v.Warnings));
    } else if (o.csv) {
      if (!failure.empty()) WriteSampleCsvRow(text, style, sample.Name, "", "", NAN, failure, "");
      for (const query::TRedoxValue& v : r.Values)
        WriteSampleCsvRow(text, style, sample.Name, v.Model, v.Quantity, v.Value, "",
                          CalibrationWarningsText(v.Warnings));
    } else if (!failure.empty()) {
      text << "Melt " << sample.Name << ": not calculated: " << failure << "\n";
    } else {
      WriteText(r.Values, name, q, text);
    }
    out.Text = text.str();
    return out;
  };
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterRedoxCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TRedoxOptions>();
  auto* cmd = app.add_subcommand(
      "redox", "Melt Fe2+/Fe3+ and S6+/ST at an oxygen buffer under every Fe and S oxidation model");
  cmd->add_option("--melt", o->melt,
                  "Melt composition, wt%: \"SiO2=50,TiO2=1,...\" (oxide names without blanks); default: the "
                  "program's default melt");
  cmd->add_option(
      "--data", o->data,
      "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
      "be calculated says why in its place and the others are calculated");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000 (default 1200)");
  auto* p = cmd->add_option("--p-kbar", o->pKbar, "Pressure, kbar, above 0 and up to 100 (default 0.001)");
  cmd->add_option(
      "--buffer", o->buffer,
      "Oxygen buffer by name or label, any case: Ni-NiO (NNO), QFM (FMQ), WM (MW), Fe-W (FeW, IW), MH (HM), "
      "Co-CoO (CC), Fe3=0 (Fe3), QFFe (QFF); a shift may follow, e.g. QFM+1 (default QFM)");
  auto* shift = cmd->add_option("--shift", o->shift, "Shift from the buffer, log units, -10..10 (default 0)");
  cmd->add_option(
      "--fe-model", o->feModel,
      "Fe model that sets the melt's Fe3+/Fe2+ read by the S models (default Borisov et al 2018)");
  cmd->add_option(
         "--models", o->models,
         "Ask only these Fe and S oxidation models, by name or short name, separated by commas or given "
         "again (default: every model; the buffer's log fO2 is always given, and --fe-model sets the "
         "melt's iron for the S models whether it is asked or not)")
      ->delimiter(',');
  auto* csv =
      cmd->add_option(
             "--csv", o->csvFile,
             "Write CSV (header Model,Quantity,Value,Warning; Quantity LgfO2, Fe2_Fe3, Fe3_FeT or S6_ST; an "
             "empty Value where a model gives none; Warning where the melt or the conditions lie outside the "
             "model's calibration; with --data Sample,Model,Quantity,Value,Note,Warning, Note saying why a "
             "sample was not calculated) to FILE, or to standard output without FILE or with -")
          ->expected(0, 1);
  AddDecimalCommaOption(cmd, &o->decimalComma);
  AddCsvSafeOption(cmd, &o->csvSafe);
  AddCO2UnitOption(cmd, &o->co2Unit);
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, shift, csv, p, batch] {
    TRedoxOptions given = *o;
    given.shiftGiven = shift->count() > 0;
    given.pGiven = p->count() > 0;
    given.csv = csv->count() > 0;
    RunRedox(env, given, *batch);
  });
}

}  // namespace magmarin::cli
