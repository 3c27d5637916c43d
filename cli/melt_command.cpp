// magmarin melt: density and viscosity of one melt at one temperature under both density models
// (Nelson & Carmichael with its thermal expansion) and both viscosity models.
#include <cmath>
#include <iomanip>
#include <iostream>

#include "chemistry/conversions.h"
#include "chemistry/phy.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/library.h"

namespace magmarin::cli {

namespace {

struct TMeltCommandOptions {
  std::string melt;
  double tC = 1200;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
};

std::string Significant(double v, int digits) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

void RunMelt(const TMeltCommandOptions& o, const TContext& ctx) {
  // Above 3000 °C no silicate melt is met and the outputs stop being numbers one can print.
  if (!std::isfinite(o.tC) || o.tC <= -273.15 || o.tC > 3000)
    throw CLI::ValidationError("--t-c", "the temperature must be above absolute zero (-273.15 °C) and at most "
                                        "3000 °C, not " + FloatToStr(o.tC));
  TAnalysis melt = ctx.StartAssemblage.Data.at(0);
  if (!o.melt.empty()) {
    TMeltOption given;
    std::string error;
    if (!ParseMeltOption(o.melt, given, error)) throw CLI::ValidationError(error);
    melt = given.Melt;
  }
  bool anyOxide = false;
  for (double v : melt.Val) anyOxide = anyOxide || v > 0;
  if (!anyOxide) throw CLI::ValidationError("--melt", "the melt holds no oxide: give at least one oxide above 0 wt%");

  // The melt in gram-atoms per 100 g, as the engines hold it.
  TAnalysis atoms = melt;
  TMoleConversions conversions;
  conversions.Convert_to_Elements(atoms);
  conversions.wt_atom(atoms);
  const std::string refusal = MeltRefusal(atoms, false);
  if (!refusal.empty())
    throw CLI::ValidationError("--melt", "sample \"" + (o.melt.empty() ? melt.Name : std::string("CommandLine")) +
                                             "\": " + refusal);

  const double T = o.tC + 273.15;
  double lange = 0, nelson = 0, expansion = 0, bottinga = 0, giordano = 0;
  Density_Calc_Lange(atoms, T, lange);
  Density_Calc_Nelson(atoms, T, nelson, expansion);
  Viscosity_Calc_Bottinga(atoms, T, bottinga);
  Viscosity_Calc_Giordano(atoms, T, giordano);
  const std::string langeName = DensityModelName(TModelForDensity::Lange);
  const std::string nelsonName = DensityModelName(TModelForDensity::Nelson);
  const std::string bottingaName = ViscosityModelName(TModelForViscosity::Bottinga);
  const std::string giordanoName = ViscosityModelName(TModelForViscosity::Giordano);

  if (o.csv) {
    const std::vector<TModelValue> rows = {
        {langeName, "Density_g_cm3", lange},          {nelsonName, "Density_g_cm3", nelson},
        {nelsonName, "Expansion_1_K", expansion},     {bottingaName, "LnViscosity_poise", bottinga},
        {giordanoName, "LnViscosity_poise", giordano},
    };
    if (std::string why; !WriteToFileOrStdout(o.csvFile, [&rows](std::ostream& out) { WriteModelValueCsv(rows, out); }, &why))
      throw CLI::ValidationError("--csv", "cannot write the file " + o.csvFile + ": " + why);
    return;
  }

  std::ostream& out = std::cout;
  out << "Melt " << (o.melt.empty() ? melt.Name : std::string("(given)")) << " at " << FixedNumber(o.tC, 1)
      << " °C\n\n";
  out << std::left << std::setw(30) << "Density model" << std::right << std::setw(10) << "g/cm3" << std::setw(16)
      << "expansion 1/K" << "\n";
  out << std::left << std::setw(30) << langeName << std::right << std::setw(10) << FixedOrNA(lange, 4) << "\n";
  out << std::left << std::setw(30) << nelsonName << std::right << std::setw(10) << FixedOrNA(nelson, 4)
      << std::setw(16) << (std::isfinite(expansion) ? FixedNumber(expansion * 10000, 4) + "e-04" : "n/a") << "\n\n";
  out << std::left << std::setw(30) << "Viscosity model" << std::right << std::setw(14) << "poise" << std::setw(12)
      << "ln(poise)" << "\n";
  for (const auto& [name, ln] : {std::pair{bottingaName, bottinga}, std::pair{giordanoName, giordano}})
    out << std::left << std::setw(30) << name << std::right << std::setw(14) << Significant(std::exp(ln), 6)
        << std::setw(12) << FixedOrNA(ln, 4) << "\n";
}

}  // namespace

void RegisterMeltCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TMeltCommandOptions>();
  auto* cmd = app.add_subcommand("melt", "Melt density and viscosity at one temperature under every model");
  cmd->add_option("--melt", o->melt,
                  "Melt composition, wt%: \"SiO2=50,TiO2=1,...\" (oxide names without blanks); default: the "
                  "program's default melt");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000 (default 1200)");
  auto* csv = cmd->add_option("--csv", o->csvFile,
                              "Write CSV (header Model,Quantity,Value; Quantity Density_g_cm3, Expansion_1_K or "
                              "LnViscosity_poise) to FILE, or to standard output without FILE or with -")
                  ->expected(0, 1);
  cmd->callback([&env, o, csv] {
    TMeltCommandOptions given = *o;
    given.csv = csv->count() > 0;
    RunMelt(given, *env.Context);
  });
}

}  // namespace magmarin::cli
