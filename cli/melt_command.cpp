// magmarin melt: density and viscosity of one melt at one temperature under both density models
// (Nelson & Carmichael with its thermal expansion) and both viscosity models.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "chemistry/conversions.h"
#include "chemistry/phy.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/library.h"
#include "models/calibration.h"
#include "query/melt_properties.h"

namespace magmarin::cli {

namespace {

struct TMeltCommandOptions {
  std::string melt, data;
  double tC = 1200;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
  bool csvSafe = false;
  std::string co2Unit;              // --co2-unit
  std::vector<std::string> models;  // --models; empty: every model
};

std::string Significant(double v, int digits) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// The warning of each model asked (Lange, Nelson & Carmichael, Bottinga & Weill, Giordano &
// Dingwell, Giordano, Russell & Dingwell) on a line naming it, "" none.
std::vector<std::string> ModelNotes(const query::TMeltPropertiesResult& r) {
  std::vector<std::string> lines, seen;
  for (const query::TMeltProperty& v : r.Values) {
    if (std::find(seen.begin(), seen.end(), v.Model) != seen.end()) continue;
    seen.push_back(v.Model);
    lines.push_back(CalibrationWarningLine(v.Model, v.Warning));
  }
  return lines;
}

// The row of a model's quantity, or nullptr.
const query::TMeltProperty* Find(const query::TMeltPropertiesResult& r, const std::string& model,
                                 const std::string& quantity) {
  for (const query::TMeltProperty& v : r.Values)
    if (v.Model == model && v.Quantity == quantity) return &v;
  return nullptr;
}

void WriteText(const query::TMeltPropertiesResult& r, const std::string& title, double tC,
               std::ostream& out) {
  out << "Melt " << title << " at " << FixedNumber(tC, 1) << " °C\n";
  bool densityHead = false, viscosityHead = false;
  for (const query::TMeltProperty& v : r.Values) {
    if (v.Quantity != "Density_g_cm3") continue;
    if (!densityHead)
      out << "\n"
          << std::left << std::setw(30) << "Density model" << std::right << std::setw(10) << "g/cm3"
          << std::setw(16) << "expansion 1/K"
          << "\n";
    densityHead = true;
    out << std::left << std::setw(30) << v.Model << std::right << std::setw(10) << FixedOrNA(v.Value, 4);
    if (const query::TMeltProperty* e = Find(r, v.Model, "Expansion_1_K"))
      out << std::setw(16) << (std::isfinite(e->Value) ? FixedNumber(e->Value * 10000, 4) + "e-04" : "n/a");
    out << "\n";
  }
  for (const query::TMeltProperty& v : r.Values) {
    if (v.Quantity != "LnViscosity_poise") continue;
    if (!viscosityHead)
      out << "\n"
          << std::left << std::setw(34) << "Viscosity model" << std::right << std::setw(14) << "poise"
          << std::setw(12) << "ln(poise)" << std::setw(14) << "log10(Pa s)"
          << "\n";
    viscosityHead = true;
    out << std::left << std::setw(34) << v.Model << std::right << std::setw(14)
        << Significant(std::exp(v.Value), 6) << std::setw(12) << FixedOrNA(v.Value, 4) << std::setw(14)
        << FixedOrNA(v.Value / std::log(10.0) - 1, 4) << "\n";
  }
  bool noted = false;
  for (const std::string& n : ModelNotes(r))
    if (!n.empty()) {
      out << (noted ? "" : "\n") << "Note: " << n << "\n";
      noted = true;
    }
}

void RunMelt(TCliEnvironment& env, const TMeltCommandOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  std::optional<query::TMeltPropertiesQuery> made;
  try {
    made.emplace(query::TMeltPropertiesSettings{o.tC, o.models});
  } catch (const query::TSettingError& e) {
    throw CLI::ValidationError("--" + e.Option, e.what());
  }
  const query::TMeltPropertiesQuery& q = *made;
  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  ApplyCO2Unit(ctx, o.co2Unit);
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  const TCsvStyle style = CsvStyle(o.decimalComma, o.csvSafe);

  // Each worker its own context.
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<std::unique_ptr<TContext>> contexts;
  for (int w = 0; w < jobs; ++w) contexts.push_back(WorkerContext(ctx, nullptr));
  TWholeFileRun run = CsvCommandRun("magmarin melt", o.csv, o.csvFile, o.data);
  if (o.csv) run.Header = ModelValueCsvHeader(wholeFile, style);
  run.BetweenSamples = o.csv ? "" : "\n";
  run.Jobs = jobs;
  run.Work = [&](int w, TSampleSlot& slot) {
    const TAssemblage& sample = slot.Sample;
    TSampleText out;
    out.FileIndex = slot.FileIndex;
    out.Name = sample.Name;
    std::ostringstream text;
    const query::TMeltPropertiesResult r = q.Calculate(*contexts[static_cast<size_t>(w)], sample);
    const std::string& failure = r.NotCalculated;
    if (!failure.empty() && !wholeFile) {
      out.Refusal =
          "sample \"" + (o.melt.empty() ? sample.Name : std::string("CommandLine")) + "\": " + failure;
      return out;
    }
    out.Failed = !failure.empty();
    if (o.csv) {
      if (!wholeFile) {
        for (const std::string& n : ModelNotes(r))
          if (!n.empty()) out.Messages.ShowMessage(n, TMessageKind::Warning);
        for (const query::TMeltProperty& v : r.Values)
          WriteModelValueCsvRow(text, style, v.Model, v.Quantity, v.Value, v.Warning);
      } else if (!failure.empty()) {
        WriteSampleCsvRow(text, style, sample.Name, "", "", NAN, failure, "");
      } else {
        for (const query::TMeltProperty& v : r.Values)
          WriteSampleCsvRow(text, style, sample.Name, v.Model, v.Quantity, v.Value, "", v.Warning);
      }
    } else if (!failure.empty()) {
      text << "Melt " << sample.Name << ": not calculated: " << failure << "\n";
    } else {
      WriteText(r, wholeFile || o.melt.empty() ? sample.Name : std::string("(given)"), o.tC, text);
    }
    out.Text = text.str();
    return out;
  };
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterMeltCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TMeltCommandOptions>();
  auto* cmd = app.add_subcommand("melt", "Melt density and viscosity at one temperature under every model");
  cmd->add_option("--melt", o->melt,
                  "Melt composition, wt%: \"SiO2=50,TiO2=1,...\" (oxide names without blanks); default: the "
                  "program's default melt");
  cmd->add_option(
      "--data", o->data,
      "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
      "be calculated says why in its place and the others are calculated");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000 (default 1200)");
  cmd->add_option("--models", o->models,
                  "Ask only these density and viscosity models, by name, separated by commas or given again: "
                  "Lange & Carmichael 1987, Nelson & Carmichael 1979, Bottinga & Weill 1972, Giordano & "
                  "Dingwell 2003, Giordano, Russell & Dingwell 2008 (default: every model)")
      ->delimiter(',');
  auto* csv =
      cmd->add_option(
             "--csv", o->csvFile,
             "Write CSV (header Model,Quantity,Value,Warning; Quantity Density_g_cm3, "
             "Expansion_1_K, LnViscosity_poise or Log10Viscosity_Pa_s (Giordano, Russell & Dingwell "
             "2008 with the melt's H2O beside the two dry viscosity models); Warning naming the "
             "components of the melt a model takes no account of; with --data "
             "Sample,Model,Quantity,Value,Note,Warning, Note saying why a sample was not calculated) to "
             "FILE, or to standard output without FILE or with -")
          ->expected(0, 1);
  AddDecimalCommaOption(cmd, &o->decimalComma);
  AddCsvSafeOption(cmd, &o->csvSafe);
  AddCO2UnitOption(cmd, &o->co2Unit);
  cmd->footer(
      "No model here has a term for a volatile (H2O, CO2, ...) and Bottinga & Weill 1972 none for Cr2O3: for "
      "a "
      "melt that holds them, the value is that of the melt without them, and a note says so.");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, csv, batch] {
    TMeltCommandOptions given = *o;
    given.csv = csv->count() > 0;
    RunMelt(env, given, *batch);
  });
}

}  // namespace magmarin::cli
