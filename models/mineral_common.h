// Conventions every mineral–melt model follows: how the melt is read, how the liquidus search runs
// under the root-search protocol, and how a predicted mineral is written back into the assemblage.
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
// positions the mineral does not contain. Replaces the phase if present, else appends it; the
// melt and other phases are untouched. Returns the analysis written.
TAnalysis StoreMineralComposition(TAssemblage& Assemblage, int phase, const TMineralFormula& formula);

// The melt of an assemblage (gram-atoms per 100 g); an all-zero analysis when there is none.
TAnalysis ReadMelt(const TAssemblage& Assemblage);

// Pressure of an assemblage as models read it: the engines hold it in bar while models are called.
inline double ModelPressure(const TAssemblage& Assemblage) { return Assemblage.Parameters.pressure.value; }

// Runs the model's liquidus search on [Tmin, Tmax] (K) to its Taccur under the root-search
// protocol: the model is in residual mode (Flag_FindSolution) while the search calls it back, and
// leaves it on every exit, also by exception. Without a root in the bracket T is the fallback of
// FindTemperature (Tmin for the callers "Fr" and "MLA", Tmax for the others).
void SearchLiquidus(TModel& model, const TAssemblage& Assemblage, const std::string& caller, double& T,
                    double Tmin, double Tmax);

}  // namespace magmarin
