// Conventions every mineral–melt model follows: how the melt is read and how a predicted mineral
// is written back into the assemblage. The liquidus search is FindTemperature (core/library.h),
// which keeps the model in residual mode (Flag_FindSolution) while it calls the model back.
#pragma once

#include <initializer_list>
#include <string>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// A mineral on a formula basis, as a model predicts it: proportions of the 12 cation positions
// (olivine: Si 1/3, the M-site cations 2/3), the positions the model predicts, and optionally one
// trace element that it predicts as well (Ni in olivine).
struct TMineralFormula {
  TAnalysisNumbers p{};
  TUndetermined Predicted{};  // true = the model predicts this position
  int Trace = -1;             // 0-based trace position of the predicted trace, -1 = none
  double pTrace = 0;

  void Predict(std::initializer_list<int> oxides) {
    for (int o : oxides) Predicted[static_cast<size_t>(o)] = true;
  }
};

// Writes the mineral of phase number `phase` (PhaseNames) into the assemblage: moles per 100 g of
// mineral of each predicted cation, the oxygen they carry in the volatile " O", Und true for the
// positions the mineral does not contain, every other amount 0. Replaces the phase if present (in
// place, as SetPhase would), else appends it; the melt and other phases are untouched.
void StoreMineralComposition(TAssemblage& Assemblage, int phase, const TMineralFormula& formula);

// The melt of an assemblage (gram-atoms per 100 g): its first phase named "Melt", or an all-zero
// analysis when there is none. A reference into the assemblage, valid until its phases change
// (StoreMineralComposition may append one).
const TAnalysis& ReadMelt(const TAssemblage& Assemblage);

// Copies the amounts of an analysis (Val, Und and the values of its volatiles and traces) into a
// model's scratch analysis, whose names are left as they are: the conversions read amounts only.
void CopyAmounts(const TAnalysis& from, TAnalysis& to);

// A number in a model's message: rounded to `precision` significant digits, then written in fixed
// notation with `decimals` decimals ("1234.570" for 1234.5678 with 6 and 3).
std::string FixedDigits(double value, int precision, int decimals);

// Pressure of an assemblage as models read it: the engines hold it in bar while models are called.
inline double ModelPressure(const TAssemblage& Assemblage) { return Assemblage.Parameters.pressure.value; }

}  // namespace magmarin
