// Corrections of a model's liquidus temperature for pressure and for H2O dissolved in the melt.
//
// A mineral-melt model gives its liquidus temperature ModelT for the conditions it was calibrated
// at; the user may correct it, per mineral, by a pressure coefficient (degrees per kbar, counted
// from 1 bar) and by one of eight H2O laws (degrees subtracted for x wt% H2O in the melt).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/declarations.h"

namespace magmarin {

class TModel;

// Pressure coefficients offered by the pressure dialog, degrees per kbar, by mineral number - 1.
// The mineral options themselves start at 0 with the correction off.
extern const std::array<double, NMinerals> DefaultPressureCorrections;

// Coefficients A, B of the power law A x^B that the `Default` H2O law applies to a phase,
// chosen by its full or short phase name ("Plagioclase"/"Plg", "Orthopyroxene"/"Opx",
// "Clinopyroxene"/"Cpx", "Pigeonite"/"Pig"; any other name takes the olivine law).
struct TPowerLaw {
  double A = 0;
  double B = 0;
};
TPowerLaw DefaultH2OPowerLaw(std::string_view PhaseName);

// Label of an H2O law as the H2O dialog shows it ("&&" is the escaped ampersand of a control text).
const char* H2OCorrectionLabel(TModelForH2O_Corrections kind);

// Temperature decrement (degrees) of an H2O law for x wt% H2O in the melt. A and B are the power
// law's coefficients (Power_f) or, with C, the cubic's (Polynomial3_f); PhaseName selects the law
// of `Default`. Returns 0 for x <= 0, where no law is evaluated.
double H2OCorrection(TModelForH2O_Corrections kind, double x, double A, double B, double C,
                     std::string_view PhaseName);

// The H2O in wt% the corrections read for a melt holding H_atoms gram-atoms of H per 100 g
// (9.0 g of H2O per gram-atom of H).
double MeltH2OForCorrection(double H_atoms);

// The mineral's H2O decrement (degrees) with its own law and coefficients; 0 when its correction
// is off or the melt holds no H2O.
double dT_H2O(const TMineralOptions& Options, double H2O_wt, std::string_view PhaseName);

// The mineral's pressure increment (degrees) at P_bar: coefficient x (P - 1) / 1000 when the
// correction is on, else 0.
double dT_P(const TMineralOptions& Options, double P_bar);

// The corrections of a model's liquidus: dT_H2O degrees taken off for the melt's H2O, dT_P degrees
// added for the pressure.
struct TLiquidusCorrections {
  double dT_H2O = 0;
  double dT_P = 0;
};

// The corrections a mineral's settings give its model's liquidus: the pressure term unless the
// model already includes pressure (pressure_allow), the H2O term unless it already includes H2O
// (h2o_allow); ApplyCorrectionsToALLModels applies both regardless of the model.
TLiquidusCorrections LiquidusCorrections(const TModel& Model, const TMineralOptions& Options,
                                         bool ApplyCorrectionsToALLModels, double P_bar, double H2O_wt,
                                         std::string_view PhaseName);

// ModelT (K) with the corrections applied: ModelT - dT_H2O + dT_P. Every liquidus an engine
// compares or reports is this.
inline double CorrectedT(double ModelT, const TLiquidusCorrections& c) {
  return ModelT - c.dT_H2O + c.dT_P;
}

// The same in one call: ModelT with the corrections of LiquidusCorrections.
double CorrectedT(double ModelT, const TModel& Model, const TMineralOptions& Options,
                  bool ApplyCorrectionsToALLModels, double P_bar, double H2O_wt, std::string_view PhaseName);

}  // namespace magmarin
