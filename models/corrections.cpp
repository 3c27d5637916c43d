#include "models/corrections.h"

#include <cmath>

#include "core/model.h"

namespace magmarin {

const std::array<double, NMinerals> DefaultPressureCorrections = {
    5,   // olivine
    5,   // plagioclase
    10,  // clinopyroxene
    10,  // orthopyroxene
    10,  // pigeonite
    5,   // spinel
    5,   // ilmenite
    5,   // magnetite
    0,   // sulfide
    0,   // fluid
    0,   // sulfate
    5,   // quartz
    5,   // orthoclase
    5,   // nepheline
    5,   // leucite
};

namespace {

// x^p for x > 0.
double Power(double x, double p) { return std::exp(p * std::log(x)); }

bool NamesPhase(std::string_view name, int phase) {
  return name == PhaseNames[phase] || name == PhaseShortNames[phase];
}

// Published power laws A x^B (degrees, x in wt% H2O).
constexpr TPowerLaw Falloon2000 = {74.403, 0.352};       // Falloon & Danyushevsky 2000, olivine
constexpr TPowerLaw Danyushevsky2001 = {121.75, 0.512};  // Danyushevsky 2001, plagioclase
constexpr TPowerLaw Almeev2007 = {39.69, 0.73};          // Almeev et al. 2007, olivine
constexpr TPowerLaw Almeev2012 = {76.99, 0.71};          // Almeev et al. 2012, plagioclase
constexpr TPowerLaw OrthopyroxeneLaw = {100, 0.45};
constexpr TPowerLaw PyroxeneLaw = {80, 0.37};            // clinopyroxene and pigeonite

double Apply(const TPowerLaw& law, double x) { return law.A * Power(x, law.B); }

}  // namespace

TPowerLaw DefaultH2OPowerLaw(std::string_view PhaseName) {
  if (NamesPhase(PhaseName, phPlagioclase)) return Danyushevsky2001;
  if (NamesPhase(PhaseName, phOrthopyroxene)) return OrthopyroxeneLaw;
  if (NamesPhase(PhaseName, phClinopyroxene) || NamesPhase(PhaseName, phPigeonite)) return PyroxeneLaw;
  return Falloon2000;
}

const char* H2OCorrectionLabel(TModelForH2O_Corrections kind) {
  switch (kind) {
    case TModelForH2O_Corrections::Falloon: return "Falloon && Danyushevsky 2000   (for olivine)";
    case TModelForH2O_Corrections::Danyushevsky: return "Danyushevsky 2001   (for plagioclase)";
    case TModelForH2O_Corrections::Almeev2007: return "Almeev et al.  2007   (for olivine)";
    case TModelForH2O_Corrections::Almeev2012: return "Almeev et al. 2012  (for plagioclase)";
    case TModelForH2O_Corrections::Medard: return "Medard && Grove 2008   (for olivine)";
    case TModelForH2O_Corrections::Power_f: return "Power function";
    case TModelForH2O_Corrections::Polynomial3_f: return "Polynomial function";
    case TModelForH2O_Corrections::Default: return "Magmarin Default Values";
  }
  return "";
}

double H2OCorrection(TModelForH2O_Corrections kind, double x, double A, double B, double C,
                     std::string_view PhaseName) {
  if (!(x > 0)) return 0;
  switch (kind) {
    case TModelForH2O_Corrections::Falloon: return Apply(Falloon2000, x);
    case TModelForH2O_Corrections::Danyushevsky: return Apply(Danyushevsky2001, x);
    case TModelForH2O_Corrections::Almeev2007: return Apply(Almeev2007, x);
    case TModelForH2O_Corrections::Almeev2012: return Apply(Almeev2012, x);
    // Medard & Grove 2008, olivine.
    case TModelForH2O_Corrections::Medard: return 0.0761 * x * x * x - 2.97 * x * x + 40.4 * x;
    case TModelForH2O_Corrections::Power_f: return A * Power(x, B);
    case TModelForH2O_Corrections::Polynomial3_f: return A * x * x * x + B * x * x + C * x;
    case TModelForH2O_Corrections::Default: return Apply(DefaultH2OPowerLaw(PhaseName), x);
  }
  return 0;
}

double MeltH2OForCorrection(double H_atoms) {
  return H_atoms * (VolatileMasses[volH] + VolatileOxygen[volH] * VolatileMasses[volO]);
}

double dT_H2O(const TMineralOptions& Options, double H2O_wt, std::string_view PhaseName) {
  if (!Options.H2O_correction || !(H2O_wt > 0)) return 0;
  if (Options.ModForH2O_corr == TModelForH2O_Corrections::Polynomial3_f)
    return H2OCorrection(Options.ModForH2O_corr, H2O_wt, Options.H2O_corr_A_poly, Options.H2O_corr_B_poly,
                         Options.H2O_corr_C_poly, PhaseName);
  return H2OCorrection(Options.ModForH2O_corr, H2O_wt, Options.H2O_correction_A, Options.H2O_correction_B, 0,
                       PhaseName);
}

double dT_P(const TMineralOptions& Options, double P_bar) {
  if (!Options.Pressure_correction) return 0;
  return Options.Pressure_correction_coeff * (P_bar - 1) / 1000;
}

TLiquidusCorrections LiquidusCorrections(const TModel& Model, const TMineralOptions& Options,
                                         bool ApplyCorrectionsToALLModels, double P_bar, double H2O_wt,
                                         std::string_view PhaseName) {
  TLiquidusCorrections c;
  if (Options.H2O_correction && (ApplyCorrectionsToALLModels || !Model.h2o_allow))
    c.dT_H2O = dT_H2O(Options, H2O_wt, PhaseName);
  if (Options.Pressure_correction && (ApplyCorrectionsToALLModels || !Model.pressure_allow))
    c.dT_P = dT_P(Options, P_bar);
  return c;
}

double CorrectedT(double ModelT, const TModel& Model, const TMineralOptions& Options,
                  bool ApplyCorrectionsToALLModels, double P_bar, double H2O_wt, std::string_view PhaseName) {
  return CorrectedT(
      ModelT, LiquidusCorrections(Model, Options, ApplyCorrectionsToALLModels, P_bar, H2O_wt, PhaseName));
}

}  // namespace magmarin
