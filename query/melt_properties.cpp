#include "query/melt_properties.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "chemistry/phy.h"
#include "core/library.h"

namespace magmarin::query {

namespace {

// What each model reads of a melt (chemistry/phy.h): the four dry equations read the twelve oxides
// only, none of them a volatile; Giordano, Russell & Dingwell 2008 also reads H2O. Bottinga & Weill
// 1972 and GRD 2008 have no component for Cr2O3.
struct TMeltModel {
  std::string name;
  bool readsCr2O3;
  bool readsH2O = false;
};

// "H2O (3 wt%) and CO2 (500 ppm)": the components of the melt (as given) a model leaves out.
std::string IgnoredComponents(const TAnalysis& given, bool readsCr2O3, bool readsH2O) {
  std::vector<std::string> parts;
  for (int v = 0; v < NVolatiles; ++v) {
    if (v == volO) continue;  // the oxygen of the oxides, not a component of its own
    if (v == volH && readsH2O) continue;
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

// The warning of a model for a melt, for a cell beside the model's name: "" when it reads
// everything the melt holds.
std::string IgnoredNote(const TMeltModel& model, const TAnalysis& given) {
  const std::string ignored = IgnoredComponents(given, model.readsCr2O3, model.readsH2O);
  if (ignored.empty()) return {};
  const bool several = ignored.find(" and ") != std::string::npos;
  return "the model takes no " + ignored + ": its value is that of the melt without " +
         (several ? "them" : "it");
}

const std::string GRD2008 = "Giordano, Russell & Dingwell 2008";

// The models, in the order of their rows.
std::vector<std::string> ModelNames() {
  return {DensityModelName(TModelForDensity::Lange), DensityModelName(TModelForDensity::Nelson),
          ViscosityModelName(TModelForViscosity::Bottinga), ViscosityModelName(TModelForViscosity::Giordano),
          GRD2008};
}

}  // namespace

TMeltPropertiesQuery::TMeltPropertiesQuery(const TMeltPropertiesSettings& settings) : settings_(settings) {
  // Above 3000 °C no silicate melt is met and the outputs stop being numbers one can print.
  const double tC = settings.TC;
  if (!std::isfinite(tC) || tC <= -273.15 || tC > 3000)
    throw TSettingError("t-c",
                        "the temperature must be above absolute zero (-273.15 °C) and at most 3000 °C, not " +
                            FloatToStr(tC));
  std::vector<TModelChoice> candidates;
  for (const std::string& name : ModelNames()) candidates.push_back({{name}, name});
  ask_ = ChooseModels(candidates, settings.Models, "density or viscosity model");
}

TMeltPropertiesResult TMeltPropertiesQuery::Calculate(TContext& ctx, const TAssemblage& sample) const {
  TMeltPropertiesResult r;
  TAnalysis melt;
  GetPhase(sample, melt, "Melt");
  bool anyOxide = false;
  for (size_t i = 0; i < NOxides; ++i) anyOxide = anyOxide || (!melt.Und[i] && melt.Val[i] > 0);
  double lange = 0, nelson = 0, expansion = 0, bottinga = 0, giordano = 0, grd = 0;
  try {
    if (!anyOxide) throw std::runtime_error("the melt holds no oxide: give at least one oxide above 0 wt%");
    // The melt in gram-atoms per 100 g, as the engines hold it (the pressure is read by no model here).
    const TAssemblage working = WorkingAssemblage(sample, 0.001, 0, ctx);
    const TAnalysis& atoms = working.Data[0];
    // A sample of a data file may bring its own temperature (T_C, T_K).
    const double T = sample.FileConditions.TC.value_or(settings_.TC) + 273.15;
    Density_Calc_Lange(atoms, T, lange);
    Density_Calc_Nelson(atoms, T, nelson, expansion);
    Viscosity_Calc_Bottinga(atoms, T, bottinga);
    Viscosity_Calc_Giordano(atoms, T, giordano);
    Viscosity_Calc_GRD2008(atoms, T, grd);
  } catch (const std::exception& e) {
    r.NotCalculated = OneLine(e.what());
    return r;
  }
  const TMeltModel lg{DensityModelName(TModelForDensity::Lange), true};
  const TMeltModel nc{DensityModelName(TModelForDensity::Nelson), true};
  const TMeltModel bw{ViscosityModelName(TModelForViscosity::Bottinga), false};
  const TMeltModel gi{ViscosityModelName(TModelForViscosity::Giordano), true};
  const TMeltModel gr{GRD2008, false, true};
  // ln of poise as log10 of Pa s (1 Pa s = 10 poise).
  auto log10PaS = [](double lnPoise) { return lnPoise / std::log(10.0) - 1; };
  r.Values = {
      {lg.name, "Density_g_cm3", lange, IgnoredNote(lg, melt)},
      {nc.name, "Density_g_cm3", nelson, IgnoredNote(nc, melt)},
      {nc.name, "Expansion_1_K", expansion, IgnoredNote(nc, melt)},
      {bw.name, "LnViscosity_poise", bottinga, IgnoredNote(bw, melt)},
      {gi.name, "LnViscosity_poise", giordano, IgnoredNote(gi, melt)},
      {gr.name, "LnViscosity_poise", grd, IgnoredNote(gr, melt)},
      {bw.name, "Log10Viscosity_Pa_s", log10PaS(bottinga), IgnoredNote(bw, melt)},
      {gi.name, "Log10Viscosity_Pa_s", log10PaS(giordano), IgnoredNote(gi, melt)},
      {gr.name, "Log10Viscosity_Pa_s", log10PaS(grd), IgnoredNote(gr, melt)},
  };
  const std::vector<std::string> names = ModelNames();
  std::erase_if(r.Values, [&](const TMeltProperty& v) {
    const auto at = std::find(names.begin(), names.end(), v.Model) - names.begin();
    return !ask_[static_cast<size_t>(at)];
  });
  return r;
}

}  // namespace magmarin::query
