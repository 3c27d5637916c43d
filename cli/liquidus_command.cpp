// magmarin liquidus: the liquidus temperature of every mineral under every model for one melt, or for
// every sample of a data file, and the composition of the mineral at that temperature
// (query/liquidus.h); this command writes the answers as a text table or CSV.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <optional>

#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/library.h"
#include "engines/ordered_pool.h"
#include "query/liquidus.h"
#include "results/data_file.h"

namespace magmarin::cli {

namespace {

struct TLiquidusOptions {
  std::string melt, data;
  double pKbar = 0;
  bool pGiven = false;  // else the starting assemblage's pressure
  double fe2fe3 = 0;    // atomic Fe2+/Fe3+ imposed on the melt
  bool fe2fe3Given = false;
  double fe3FeT = 0;  // or its atomic Fe3+/FeT
  bool fe3FeTGiven = false;
  bool decimalComma = false;
  bool csvSafe = false;
  std::string co2Unit;  // --co2-unit
  std::vector<std::string> minerals, models;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
};

// One row of the table: a model's answer for a sample.
struct TLiquidusRow {
  const std::string& sample;
  const query::TLiquidusModel& model;
  const query::TLiquidusAnswer& answer;
};

const char* MineralName(const query::TLiquidusModel& m) {
  return PhaseNames[static_cast<size_t>(m.Mineral)];
}

std::string CsvRow(const TLiquidusRow& r, const TCsvStyle& style) {
  const char d = style.Delimiter;
  auto number = [&style](double v, int decimals) {
    std::string s = FixedNumber(v, decimals);
    for (char& c : s)
      if (c == '.') c = style.Decimal;
    return s;
  };
  std::string line = CsvField(r.sample, style);
  line += d;
  line += CsvField(MineralName(r.model), style);
  line += d;
  line += CsvField(r.model.Name, style);
  line += d;
  if (r.answer.TC) line += number(*r.answer.TC, 2);
  line += d;
  line += r.answer.Parameter ? number(*r.answer.Parameter, 3) : CsvField(r.answer.Note, style);
  line += d;
  line += CsvField(CalibrationWarningsText(r.answer.Warnings), style);
  line += '\n';
  return line;
}

std::string CsvHeader(const TCsvStyle& style) {
  const char d = style.Delimiter;
  return std::string("Sample") + d + "Mineral" + d + "Model" + d + "T_C" + d + "Parameter" + d + "Warning\n";
}

// The column widths of the text table: sample, mineral and model names.
struct TTableWidths {
  size_t Sample = 6, Mineral = 7, Model = 5;
};

std::string PaddedLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
std::string PaddedRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string TableHeader(double pKbar, double fe2fe3, const TTableWidths& w) {
  return "Liquidus temperatures at " + FloatToStr(pKbar) + " kbar, melt Fe2+/Fe3+ " +
         (fe2fe3 > 0 ? "= " + FloatToStr(fe2fe3) : std::string("as given")) + "; no corrections\n\n" +
         PaddedLeft("Sample", w.Sample + 2) + PaddedLeft("Mineral", w.Mineral + 2) +
         PaddedLeft("Model", w.Model + 2) + PaddedRight("T (°C)", 8) + "  Parameter\n";
}

// A row whose answer carries warnings ends with their mark (marks), listed after the sample's rows.
std::string TableRow(const TLiquidusRow& r, const TTableWidths& w, TWarningMarks& marks) {
  const query::TLiquidusAnswer& a = r.answer;
  const std::string mark = marks.Mark(CalibrationWarningsText(a.Warnings));
  return PaddedLeft(r.sample, w.Sample + 2) + PaddedLeft(MineralName(r.model), w.Mineral + 2) +
         PaddedLeft(r.model.Name, w.Model + 2) + PaddedRight(a.TC ? FixedNumber(*a.TC, 1) : "", 7) + "  " +
         (a.Parameter ? r.model.ParameterName + " " + FixedNumber(*a.Parameter, 2) : a.Note) +
         (mark.empty() ? "" : "  " + mark) + "\n";
}

// What a worker keeps from sample to sample: its own context and the query's state on it.
struct TLiquidusWorker {
  std::unique_ptr<TContext> Context;
  std::unique_ptr<query::TLiquidusQuery::TWorker> Query;
};

void RunLiquidus(TCliEnvironment& env, const TLiquidusOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;

  if (o.fe2fe3Given && o.fe3FeTGiven)
    throw CLI::ValidationError("--fe2-fe3 and --fe3-fet exclude each other: choose one.");
  double fe2fe3 = o.fe2fe3Given ? o.fe2fe3 : 0;
  // 0 is "as given" to the query, not a ratio: given, it is out of range.
  if (o.fe2fe3Given && o.fe2fe3 == 0) fe2fe3 = -1;
  if (std::string error; o.fe3FeTGiven && !Fe2Fe3FromFe3FeT(o.fe3FeT, fe2fe3, error))
    throw CLI::ValidationError("--fe3-fet", error);
  query::TLiquidusSettings settings;
  if (o.pGiven) settings.PKbar = o.pKbar;
  settings.Fe2Fe3 = fe2fe3;
  settings.Minerals = o.minerals;
  settings.Models = o.models;
  std::optional<query::TLiquidusQuery> made;
  try {
    made.emplace(ctx, settings);
  } catch (const query::TSettingError& e) {
    throw CLI::ValidationError("--" + e.Option, e.what());
  }
  const query::TLiquidusQuery& q = *made;

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  ApplyCO2Unit(ctx, o.co2Unit);
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);

  ctx.SyncRunState();
  const TCsvStyle style = CsvStyle(o.decimalComma, o.csvSafe);
  TTableWidths widths;
  widths.Sample = std::max(widths.Sample, samples.LongestName());
  for (const query::TLiquidusModel& c : q.Models()) {
    widths.Mineral = std::max(widths.Mineral, std::string(MineralName(c)).size());
    widths.Model = std::max(widths.Model, c.Name.size());
  }

  // Each worker its own context and models: nothing a model writes is shared.
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TLiquidusWorker> workers(static_cast<size_t>(jobs));
  for (TLiquidusWorker& w : workers) {
    w.Context = WorkerContext(ctx, nullptr);
    w.Query = q.NewWorker(*w.Context);
  }

  auto work = [&](int w, TSampleSlot& slot) {
    TLiquidusWorker& worker = workers[static_cast<size_t>(w)];
    const TAssemblage& sample = slot.Sample;
    TSampleText out;
    out.FileIndex = slot.FileIndex;
    out.Name = sample.Name;
    const query::TLiquidusResult r = q.Calculate(*worker.Query, sample);
    if (!r.NotCalculated.empty() && !wholeFile) {
      out.Refusal = "sample \"" + sample.Name + "\": " + r.NotCalculated;
      return out;
    }
    for (const query::TMessage& m : r.Messages) out.Messages.ShowMessage(m.Text, m.Kind);
    // A sample that cannot be calculated says why in each of its rows; the other samples go on.
    query::TLiquidusAnswer notCalculated;
    notCalculated.Note = "sample not calculated: " + r.NotCalculated;
    out.Failed = !r.NotCalculated.empty();
    TWarningMarks marks;
    for (size_t i = 0; i < q.Models().size(); ++i) {
      const TLiquidusRow row{sample.Name, q.Models()[i], out.Failed ? notCalculated : r.Answers[i]};
      out.Text += o.csv ? CsvRow(row, style) : TableRow(row, widths, marks);
    }
    if (!marks.Empty()) out.Text += marks.Notes();
    return out;
  };

  TWholeFileRun run = CsvCommandRun("magmarin liquidus", o.csv, o.csvFile, o.data);
  run.Header = o.csv ? CsvHeader(style) : TableHeader(q.PKbar(), q.Fe2Fe3(), widths);
  run.Jobs = jobs;
  run.Work = work;
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterLiquidusCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TLiquidusOptions>();
  auto* cmd = app.add_subcommand("liquidus",
                                 "Liquidus temperature and mineral composition of one melt under every "
                                 "mineral model, each model's own answer");
  cmd->footer(
      "The melt is normalised to 100 wt% and converted to element form as the calculations do; no pressure "
      "or H2O "
      "correction and no redox iteration are applied; models whose equations depend on the oxygen fugacity "
      "(Bychkov "
      "et al. 2023) take it at each temperature from the melt's Fe2+/Fe3+ as given or imposed, or, for a "
      "melt "
      "given without Fe2O3, from the program's oxygen buffer (QFM). A model whose search finds no liquidus "
      "in its temperature "
      "range shows \"no solution\"; a model that fails shows its message. An answer for a melt or pressure "
      "outside the model's calibration, or from a model that does not read the melt's H2O (no H2O correction "
      "is applied here), is marked !n in the table, the warning n listed below the sample's rows. Names of "
      "minerals and models are "
      "compared "
      "ignoring case; a model is named by its name or its short name (see magmarin models).");
  cmd->add_option(
      "--melt", o->melt,
      "The melt as NAME=VALUE pairs separated by commas, e.g. \"SiO2=50,TiO2=1,FeO=9,MgO=10,H2O=0.5\": "
      "oxides and H2O and O in wt%, CO2, S, SO3, Cl, CH4 and traces in ppm; elements not named are 0 "
      "(default: the program's default melt)");
  cmd->add_option(
      "--data", o->data,
      "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; the rows of a sample "
      "that cannot be calculated say why and the others are calculated");
  auto* p = cmd->add_option("--p-kbar", o->pKbar, "Pressure, kbar (default 0.001)");
  auto* fe = cmd->add_option("--fe2-fe3", o->fe2fe3,
                             "Impose this atomic Fe2+/Fe3+ on the melt, keeping total iron "
                             "(0.001..100; default: Fe2O3 and FeO as given)");
  auto* fe3 =
      cmd->add_option("--fe3-fet", o->fe3FeT,
                      "Impose this atomic Fe3+/FeT on the melt instead, keeping total iron (0.00991..0.999)");
  cmd->add_option("--mineral", o->minerals,
                  "Only this mineral (name or short name, e.g. Olivine or Olv; repeatable)");
  cmd->add_option("--model", o->models, "Only this model (name or short name; repeatable)");
  auto* csv =
      cmd->add_option("--csv", o->csvFile,
                      "Write CSV (header Sample,Mineral,Model,T_C,Parameter,Warning; Warning where the melt, "
                      "the pressure or the liquidus lies outside the model's calibration or the model does "
                      "not read the melt's H2O) to FILE, or to standard output without FILE or with -")
          ->expected(0, 1);
  AddDecimalCommaOption(cmd, &o->decimalComma);
  AddCsvSafeOption(cmd, &o->csvSafe);
  AddCO2UnitOption(cmd, &o->co2Unit);
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, csv, p, fe, fe3, batch] {
    TLiquidusOptions given = *o;
    given.csv = csv->count() > 0;
    given.pGiven = p->count() > 0;
    given.fe2fe3Given = fe->count() > 0;
    given.fe3FeTGiven = fe3->count() > 0;
    RunLiquidus(env, given, *batch);
  });
}

}  // namespace magmarin::cli
