// magmarin saturation: fluid saturation pressures and sulfur solubilities of a melt under every
// saturation model, and the melt volatiles and fluid left at the given pressure under every fluid model.
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "chemistry/fo2.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_fluid.h"
#include "query/saturation.h"

namespace magmarin::cli {

namespace {

struct TSaturationOptions {
  std::string melt, data;
  std::optional<double> tC, pKbar;  // for every sample that gives none of its own
  double fe2fe3 = 0;  // atomic Fe2+/Fe3+ imposed on the melt
  bool fe2fe3Given = false;
  std::string buffer;
  double shift = 0;
  bool shiftGiven = false;
  double fe3FeT = 0;
  bool fe3FeTGiven = false;
  std::string feModel, sulfide;
  std::vector<std::string> models;  // --models; empty: every model
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
  bool csvSafe = false;
  std::string co2Unit;  // --co2-unit
};

struct TSaturationRow {
  std::string sample, model, quantity;
  std::optional<double> value;
  int decimals = 2;
  std::string text;     // in place of a value: the model's message, or "no fluid"
  std::string warning;  // the model's calibration warnings
};

std::string ValueText(const TSaturationRow& r, char decimal = '.') {
  if (!r.value) return r.text;
  std::string s = FixedNumber(*r.value, r.decimals);
  for (char& c : s)
    if (c == '.') c = decimal;
  return s;
}

std::string CsvRows(const std::vector<TSaturationRow>& rows, const TCsvStyle& style) {
  const char d = style.Delimiter;
  std::ostringstream out;
  for (const TSaturationRow& r : rows)
    out << CsvField(r.sample, style) << d << CsvField(r.model, style) << d << CsvField(r.quantity, style) << d
        << CsvField(ValueText(r, style.Decimal), style) << d << CsvField(r.warning, style) << '\n';
  return out.str();
}

// The column widths of the text table, from the models (known before any sample runs).
struct TTableWidths {
  size_t Model = 5, Quantity = 8;
};

// One sample's block of the text table: its header line, then its rows, a row with warnings
// marked !n and the warnings listed after the rows.
std::string TableBlock(const std::vector<TSaturationRow>& rows, const std::string& header,
                       const TTableWidths& w) {
  std::ostringstream out;
  TWarningMarks marks;
  out << header << "\n";
  for (const TSaturationRow& r : rows) {
    const std::string mark = marks.Mark(r.warning);
    out << "  " << std::left << std::setw(static_cast<int>(w.Model + 2)) << r.model
        << std::setw(static_cast<int>(w.Quantity + 2)) << r.quantity << std::right << std::setw(12)
        << ValueText(r) << (mark.empty() ? "" : "  " + mark) << "\n";
  }
  out << marks.Notes();
  return out.str();
}

// The decimals of each quantity in the tables.
int DecimalsOf(const std::string& quantity) {
  if (quantity == "H2O_melt_wt") return 4;
  if (quantity == "XH2O_fluid") return 5;
  return 2;
}

void RunSaturation(TCliEnvironment& env, const TSaturationOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  TRegistry& reg = ctx.Registry();

  if ((o.fe2fe3Given || o.fe3FeTGiven) && (!o.buffer.empty() || o.shiftGiven))
    throw CLI::ValidationError(std::string(o.fe2fe3Given ? "--fe2-fe3" : "--fe3-fet") +
                               " and --buffer/--shift exclude each other: choose one.");
  if (o.fe2fe3Given && o.fe3FeTGiven)
    throw CLI::ValidationError("--fe2-fe3 and --fe3-fet exclude each other: choose one.");
  // The samples of a data file may give their own conditions; the melt of --melt has none.
  if (o.data.empty() && !o.tC)
    throw CLI::ValidationError("--t-c", "give the temperature (or --data FILE whose samples give T_C)");
  if (o.data.empty() && !o.pKbar)
    throw CLI::ValidationError("--p-kbar", "give the pressure (or --data FILE whose samples give P_kbar)");
  query::TSaturationSettings settings;
  settings.TC = o.tC;
  settings.PKbar = o.pKbar;
  // 0 is "as given" to the query, not a ratio: given, it is out of range.
  settings.Fe2Fe3 = o.fe2fe3Given ? (o.fe2fe3 == 0 ? -1 : o.fe2fe3) : 0;
  if (o.fe3FeTGiven) {
    std::string error;
    if (!Fe2Fe3FromFe3FeT(o.fe3FeT, settings.Fe2Fe3, error)) throw CLI::ValidationError("--fe3-fet", error);
  }
  settings.Buffer = o.buffer;
  if (o.shiftGiven) settings.Shift = o.shift;
  settings.FeModel = o.feModel;
  settings.Sulfide = o.sulfide;
  settings.Models = o.models;
  std::optional<query::TSaturationQuery> made;
  try {
    made.emplace(ctx, settings);
  } catch (const query::TSettingError& e) {
    throw CLI::ValidationError("--" + e.Option, e.what());
  }
  const query::TSaturationQuery& q = *made;

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  ApplyCO2Unit(ctx, o.co2Unit);
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  ctx.SyncRunState();
  const TCsvStyle style = CsvStyle(o.decimalComma, o.csvSafe);

  // The text table's columns fit every model's label and quantity.
  TTableWidths widths;
  auto widen = [&widths](const std::string& model, std::initializer_list<const char*> quantities) {
    widths.Model = std::max(widths.Model, model.size());
    for (const char* x : quantities) widths.Quantity = std::max(widths.Quantity, std::string(x).size());
  };
  for (int i = 0; i < reg.SaturationModels.Count(); ++i) {
    const TModel& m = *reg.SaturationModels.At(i);
    if (m.type_id == TModel_type::S_Saturation)
      widen(m.SName, {"SCSS_ppm_S"});
    else if (m.type_id == TModel_type::SO3_Saturation)
      widen(m.SName, {"SCAS_ppm_S"});
    else if (m.type_id == TModel_type::Fluid_Saturation)
      widen(m.SName, {"Psat_bar"});
  }
  for (int i = 0; i < reg.MineralSet(phFluid).Count(); ++i)
    widen(reg.MineralSet(phFluid).At(i)->SName + " (fluid)",
          {"Psat_bar", "H2O_melt_wt", "CO2_melt_ppm", "XH2O_fluid"});

  // Each worker its own context, models and run state.
  struct TWorker {
    std::unique_ptr<TContext> Context;
    std::unique_ptr<query::TSaturationQuery::TWorker> Query;
    query::TSaturationResult Answer;  // kept from sample to sample: its rows are written over
  };
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TWorker> workers(static_cast<size_t>(jobs));
  for (TWorker& w : workers) {
    w.Context = WorkerContext(ctx, nullptr);
    w.Query = q.NewWorker(*w.Context);
  }

  auto work = [&](int w, TSampleSlot& slot) {
    const TAssemblage& sample = slot.Sample;
    TSampleText result;
    result.FileIndex = slot.FileIndex;
    result.Name = sample.Name;
    TWorker& worker = workers[static_cast<size_t>(w)];
    q.CalculateInto(*worker.Query, sample, worker.Answer);
    const query::TSaturationResult& r = worker.Answer;
    if (!r.NotCalculated.empty() && !wholeFile) {
      result.Refusal = "sample \"" + sample.Name + "\": " + r.NotCalculated;
      return result;
    }
    std::vector<TSaturationRow> rows;
    std::string header;
    if (!r.NotCalculated.empty()) {
      // The sample's place in the table says why it has no values; the others go on.
      header = sample.Name + ": not calculated";
      rows.push_back({sample.Name, "(sample)", "not calculated", std::nullopt, 0, r.NotCalculated, ""});
      result.Failed = true;
    } else {
      header = sample.Name + " at " + FixedNumber(r.TC, 1) + " °C, " + FloatToStr(r.PKbar) +
               " kbar; log fO2 " +
               (r.LgfO2 > -999 ? FixedNumber(r.LgfO2, 3) + " (" + r.LgfO2Source + ")" : r.LgfO2Source) +
               "; sulfide " + q.SulfideName();
      for (const query::TSaturationValue& v : r.Values)
        rows.push_back({sample.Name, v.Model, v.Quantity, v.Value, DecimalsOf(v.Quantity), v.Text,
                        CalibrationWarningsText(v.Warnings)});
    }
    for (const query::TMessage& m : r.Messages) result.Messages.ShowMessage(m.Text, m.Kind);
    result.Text = o.csv ? CsvRows(rows, style) : TableBlock(rows, header, widths);
    return result;
  };

  TWholeFileRun run = CsvCommandRun("magmarin saturation", o.csv, o.csvFile, o.data);
  const char d = style.Delimiter;
  run.Header = o.csv ? std::string("Sample") + d + "Model" + d + "Quantity" + d + "Value" + d + "Warning\n"
                     : std::string();
  run.BetweenSamples = o.csv ? "" : "\n";
  run.Jobs = jobs;
  run.Work = work;
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterSaturationCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TSaturationOptions>();
  auto* cmd = app.add_subcommand(
      "saturation",
      "Fluid saturation pressure and sulfur at sulfide and sulfate saturation of one melt under every "
      "saturation model; melt volatiles and fluid at the pressure under every fluid model");
  cmd->footer(
      "The melt is normalised to 100 wt% with its volatiles and converted to element form as the "
      "calculations do. "
      "Rows: SCSS_ppm_S for each sulfide saturation model, SCAS_ppm_S for the sulfate saturation model, "
      "Psat_bar "
      "for each fluid saturation and fluid model, and for the fluid models (marked \"(fluid)\") the melt H2O "
      "(wt%) "
      "and CO2 (ppm) left at the pressure and the H2O mole fraction of the fluid (\"no fluid\" below "
      "saturation). "
      "A model that cannot answer shows its message in place of the value. An answer for a melt or "
      "conditions "
      "outside the model's calibration is marked !n, the warning n listed after the sample's rows. Wallace & "
      "Carmichael 1992 reads "
      "the "
      "melt's log fO2: the buffer's with --buffer, else the Fe model's for the melt's Fe2+/Fe3+.");
  cmd->add_option(
      "--melt", o->melt,
      "The melt as NAME=VALUE pairs separated by commas, e.g. "
      "\"SiO2=50,FeO=9,MgO=10,H2O=3,CO2=1000,S=1200\": "
      "oxides and H2O in wt%, CO2, S, SO3 and traces in ppm (default: the program's default melt)");
  cmd->add_option(
      "--data", o->data,
      "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
      "be calculated has one row saying why (Model \"(sample)\", Quantity \"not calculated\") and the "
      "others are calculated");
  cmd->add_option(
      "--t-c", o->tC,
      "Temperature, °C, above -273.15 and at most 3000 (required for --melt; with --data, for the "
      "samples whose T_C or T_K the file does not give)");
  cmd->add_option(
      "--p-kbar", o->pKbar,
      "Pressure, kbar, above 0 and at most 100 (required for --melt; with --data, for the samples "
      "whose P_kbar, P_bar or P_GPa the file does not give)");
  auto* fe =
      cmd->add_option("--fe2-fe3", o->fe2fe3,
                      "Impose this atomic Fe2+/Fe3+ on the melt, keeping total iron (0.001..100; default: "
                      "Fe2O3 and FeO as given)");
  auto* fe3 =
      cmd->add_option("--fe3-fet", o->fe3FeT,
                      "Impose this atomic Fe3+/FeT on the melt instead, keeping total iron (0.00991..0.999)");
  cmd->add_option(
      "--buffer", o->buffer,
      "Set the melt's Fe2+/Fe3+ and log fO2 at this oxygen buffer, by name or label, any case: Ni-NiO "
      "(NNO), QFM (FMQ), WM (MW), Fe-W (FeW, IW), MH (HM), Co-CoO (CC), Fe3=0 (Fe3), QFFe (QFF); a shift "
      "may follow, e.g. QFM+1");
  auto* shift = cmd->add_option("--shift", o->shift, "Shift from the buffer, log units, -10..10 (default 0)");
  cmd->add_option("--fe-model", o->feModel,
                  "Fe oxidation model that relates the melt's Fe2+/Fe3+ and log fO2, by name or short name "
                  "(default Borisov et al 2018)");
  cmd->add_option(
      "--sulfide", o->sulfide,
      "Sulfide model whose sulfide the SCSS models use, by name or short name: O'Neill 2021, Kiseeva & "
      "Wood 2015, Fe Sulfide (default O'Neill 2021)");
  cmd->add_option("--models", o->models,
                  "Ask only these saturation and fluid models, by name or short name, separated by commas or "
                  "given again (\"NAME (fluid)\" for the fluid model alone; default: every model)")
      ->delimiter(',');
  auto* csv =
      cmd->add_option("--csv", o->csvFile,
                      "Write CSV (header Sample,Model,Quantity,Value,Warning; Warning where the melt, the "
                      "temperature or the pressure (for Psat_bar the one found) lies outside the model's "
                      "calibration) to FILE, or to standard output without FILE or with -")
          ->expected(0, 1);
  AddDecimalCommaOption(cmd, &o->decimalComma);
  AddCsvSafeOption(cmd, &o->csvSafe);
  AddCO2UnitOption(cmd, &o->co2Unit);
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, fe, fe3, shift, csv, batch] {
    TSaturationOptions given = *o;
    given.fe2fe3Given = fe->count() > 0;
    given.fe3FeTGiven = fe3->count() > 0;
    given.shiftGiven = shift->count() > 0;
    given.csv = csv->count() > 0;
    RunSaturation(env, given, *batch);
  });
}

}  // namespace magmarin::cli
