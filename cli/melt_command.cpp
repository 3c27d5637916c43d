// magmarin melt: density and viscosity of one melt at one temperature under both density models
// (Nelson & Carmichael with its thermal expansion) and both viscosity models.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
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

namespace magmarin::cli {

namespace {

struct TMeltCommandOptions {
  std::string melt, data;
  double tC = 1200;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
};

std::string Significant(double v, int digits) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// What each model reads of a melt (chemistry/phy.h): the four equations read the twelve oxides
// only, none of them a volatile, and Bottinga & Weill 1972 has no component for Cr2O3.
struct TMeltModel {
  std::string name;
  bool readsCr2O3;
};

// "H2O (3 wt%) and CO2 (500 ppm)": the components of the melt (as given) a model leaves out.
std::string IgnoredComponents(const TAnalysis& given, bool readsCr2O3) {
  std::vector<std::string> parts;
  for (int v = 0; v < NVolatiles; ++v) {
    if (v == volO) continue;  // the oxygen of the oxides, not a component of its own
    const double x = given.Volatiles[static_cast<size_t>(v)].value;
    if (x > 0)
      parts.push_back(Trim(VolatileSpeciesNames[static_cast<size_t>(v)]) + " (" + FloatToStr(x) +
                      (v == volH ? " wt%)" : " ppm)"));
  }
  if (!readsCr2O3 && !given.Und[oxCr2O3] && given.Val[oxCr2O3] > 0)
    parts.push_back("Cr2O3 (" + FloatToStr(given.Val[oxCr2O3]) + " wt%)");
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i)
    s += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return s;
}

// The note of a model for a melt: "" when it reads everything the melt holds.
std::string IgnoredNote(const TMeltModel& model, const TAnalysis& given) {
  const std::string ignored = IgnoredComponents(given, model.readsCr2O3);
  if (ignored.empty()) return {};
  const bool several = ignored.find(" and ") != std::string::npos;
  return model.name + " takes no " + ignored + ": its value is that of the melt without " + (several ? "them" : "it");
}

struct TMeltResult {
  std::string name, failure;
  double lange = 0, nelson = 0, expansion = 0, bottinga = 0, giordano = 0;
  std::vector<std::string> notes;  // per model, in the order Lange, Nelson, Bottinga, Giordano ("" none)
};

TMeltResult Calculate(const TAssemblage& sample, double tC, TContext& ctx) {
  TMeltResult r;
  r.name = sample.Name;
  TAnalysis melt;
  GetPhase(sample, melt, "Melt");
  bool anyOxide = false;
  for (size_t i = 0; i < NOxides; ++i) anyOxide = anyOxide || (!melt.Und[i] && melt.Val[i] > 0);
  if (!anyOxide) throw std::runtime_error("the melt holds no oxide: give at least one oxide above 0 wt%");
  // The melt in gram-atoms per 100 g, as the engines hold it (the pressure is read by no model here).
  const TAssemblage working = WorkingAssemblage(sample, 0.001, 0, ctx);
  const TAnalysis& atoms = working.Data[0];

  const double T = tC + 273.15;
  Density_Calc_Lange(atoms, T, r.lange);
  Density_Calc_Nelson(atoms, T, r.nelson, r.expansion);
  Viscosity_Calc_Bottinga(atoms, T, r.bottinga);
  Viscosity_Calc_Giordano(atoms, T, r.giordano);
  const TMeltModel models[] = {{DensityModelName(TModelForDensity::Lange), true},
                               {DensityModelName(TModelForDensity::Nelson), true},
                               {ViscosityModelName(TModelForViscosity::Bottinga), false},
                               {ViscosityModelName(TModelForViscosity::Giordano), true}};
  for (const TMeltModel& m : models) r.notes.push_back(IgnoredNote(m, melt));
  return r;
}

std::vector<TModelValue> CsvRows(const TMeltResult& r) {
  const std::string langeName = DensityModelName(TModelForDensity::Lange);
  const std::string nelsonName = DensityModelName(TModelForDensity::Nelson);
  const std::string bottingaName = ViscosityModelName(TModelForViscosity::Bottinga);
  const std::string giordanoName = ViscosityModelName(TModelForViscosity::Giordano);
  return {
      {langeName, "Density_g_cm3", r.lange},          {nelsonName, "Density_g_cm3", r.nelson},
      {nelsonName, "Expansion_1_K", r.expansion},     {bottingaName, "LnViscosity_poise", r.bottinga},
      {giordanoName, "LnViscosity_poise", r.giordano},
  };
}

// The note of the model of a CSV row ("" none).
std::string NoteOf(const TMeltResult& r, const std::string& model) {
  const char* names[] = {DensityModelName(TModelForDensity::Lange), DensityModelName(TModelForDensity::Nelson),
                         ViscosityModelName(TModelForViscosity::Bottinga),
                         ViscosityModelName(TModelForViscosity::Giordano)};
  for (size_t i = 0; i < 4 && i < r.notes.size(); ++i)
    if (model == names[i]) return r.notes[i];
  return {};
}

void WriteText(const TMeltResult& r, const std::string& title, double tC, std::ostream& out) {
  const std::string langeName = DensityModelName(TModelForDensity::Lange);
  const std::string nelsonName = DensityModelName(TModelForDensity::Nelson);
  const std::string bottingaName = ViscosityModelName(TModelForViscosity::Bottinga);
  const std::string giordanoName = ViscosityModelName(TModelForViscosity::Giordano);
  out << "Melt " << title << " at " << FixedNumber(tC, 1) << " °C\n\n";
  out << std::left << std::setw(30) << "Density model" << std::right << std::setw(10) << "g/cm3" << std::setw(16)
      << "expansion 1/K" << "\n";
  out << std::left << std::setw(30) << langeName << std::right << std::setw(10) << FixedOrNA(r.lange, 4) << "\n";
  out << std::left << std::setw(30) << nelsonName << std::right << std::setw(10) << FixedOrNA(r.nelson, 4)
      << std::setw(16) << (std::isfinite(r.expansion) ? FixedNumber(r.expansion * 10000, 4) + "e-04" : "n/a")
      << "\n\n";
  out << std::left << std::setw(30) << "Viscosity model" << std::right << std::setw(14) << "poise" << std::setw(12)
      << "ln(poise)" << "\n";
  for (const auto& [name, ln] : {std::pair{bottingaName, r.bottinga}, std::pair{giordanoName, r.giordano}})
    out << std::left << std::setw(30) << name << std::right << std::setw(14) << Significant(std::exp(ln), 6)
        << std::setw(12) << FixedOrNA(ln, 4) << "\n";
  bool noted = false;
  for (const std::string& n : r.notes)
    if (!n.empty()) {
      out << (noted ? "" : "\n") << "Note: " << n << "\n";
      noted = true;
    }
}

void RunMelt(TCliEnvironment& env, const TMeltCommandOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  // Above 3000 °C no silicate melt is met and the outputs stop being numbers one can print.
  if (!std::isfinite(o.tC) || o.tC <= -273.15 || o.tC > 3000)
    throw CLI::ValidationError("--t-c", "the temperature must be above absolute zero (-273.15 °C) and at most "
                                        "3000 °C, not " + FloatToStr(o.tC));
  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  const TCsvStyle style = CsvStyle(o.decimalComma);

  // Each worker its own context and models.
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
    TMeltResult r;
    try {
      r = Calculate(sample, o.tC, *contexts[static_cast<size_t>(w)]);
    } catch (const std::exception& e) {
      if (!wholeFile) {
        out.Refusal = "sample \"" + (o.melt.empty() ? sample.Name : std::string("CommandLine")) + "\": " + OneLine(e.what());
        return out;
      }
      r = TMeltResult{};
      r.name = sample.Name;
      r.failure = OneLine(e.what());
      out.Failed = true;
    }
    if (o.csv) {
      if (!wholeFile) {
        for (const std::string& n : r.notes)
          if (!n.empty()) out.Messages.ShowMessage(n, TMessageKind::Warning);
        const char d = style.Delimiter;
        for (const TModelValue& v : CsvRows(r))
          text << CsvField(v.model, style) << d << CsvField(v.quantity, style) << d << CsvNumber(v.value, style) << '\n';
      } else if (!r.failure.empty()) {
        WriteSampleCsvRow(text, style, r.name, "", "", NAN, r.failure);
      } else {
        for (const TModelValue& v : CsvRows(r))
          WriteSampleCsvRow(text, style, r.name, v.model, v.quantity, v.value, NoteOf(r, v.model));
      }
    } else if (!r.failure.empty()) {
      text << "Melt " << r.name << ": not calculated: " << r.failure << "\n";
    } else {
      WriteText(r, wholeFile || o.melt.empty() ? r.name : std::string("(given)"), o.tC, text);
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
  cmd->add_option("--data", o->data,
                  "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
                  "be calculated says why in its place and the others are calculated");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000 (default 1200)");
  auto* csv = cmd->add_option("--csv", o->csvFile,
                              "Write CSV (header Model,Quantity,Value; Quantity Density_g_cm3, Expansion_1_K or "
                              "LnViscosity_poise; with --data Sample,Model,Quantity,Value,Note, Note naming the "
                              "components of the melt a model takes no account of, or why a sample was not "
                              "calculated) to FILE, or to standard output without FILE or with -")
                  ->expected(0, 1);
  cmd->add_flag("--decimal-comma", o->decimalComma,
                "Numbers with decimal commas: the data file is read so, and the CSV is written with them and with "
                "semicolons between its cells");
  cmd->footer(
      "No model here has a term for a volatile (H2O, CO2, ...) and Bottinga & Weill 1972 none for Cr2O3: for a "
      "melt that holds them, the value is that of the melt without them, and a note says so.");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, csv, batch] {
    TMeltCommandOptions given = *o;
    given.csv = csv->count() > 0;
    RunMelt(env, given, *batch);
  });
}

}  // namespace magmarin::cli
