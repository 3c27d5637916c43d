#include "models/mineral_common.h"

#include "core/library.h"

namespace magmarin {

TAnalysis StoreMineralComposition(TAssemblage& Assemblage, int phase, const TMineralFormula& formula) {
  const double massO = VolatileMasses[volO];
  const auto trace = static_cast<size_t>(formula.Trace);
  const bool withTrace = formula.Trace >= 0;

  // Mass of one formula unit, cations with their oxygen.
  double mass = 0;
  for (size_t i = 0; i < NOxides; ++i) mass += formula.p[i] * (CationMasses[i] + OxygenPerCation[i] * massO);
  if (withTrace) mass += formula.pTrace * (TraceMasses[trace] + TraceOxygenPerCation[trace] * massO);
  const double f = 100 / mass;

  const std::string name = PhaseNames[static_cast<size_t>(phase)];
  TAnalysis mineral;
  ClearAnalysis(mineral, name, "");
  double oxygen = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    mineral.Val[i] = formula.p[i] * f;
    oxygen += mineral.Val[i] * OxygenPerCation[i];
    mineral.Und[i] = !formula.Predicted[i];
  }
  if (withTrace) {
    mineral.Trace_elements[trace].value = formula.pTrace * f;
    oxygen += mineral.Trace_elements[trace].value * TraceOxygenPerCation[trace];
  }
  mineral.Volatiles[volO].value = oxygen;
  SetPhase(Assemblage, mineral, name);
  return mineral;
}

TAnalysis ReadMelt(const TAssemblage& Assemblage) {
  TAnalysis melt;
  GetPhase(Assemblage, melt, PhaseNames[phMelt]);
  return melt;
}

void SearchLiquidus(TModel& model, const TAssemblage& Assemblage, const std::string& caller, double& T,
                    double Tmin, double Tmax) {
  struct TResidualMode {
    TModel& m;
    explicit TResidualMode(TModel& model) : m(model) { m.Flag_FindSolution = true; }
    ~TResidualMode() { m.Flag_FindSolution = false; }
  } residualMode(model);
  FindTemperature(caller, model, Assemblage, model.Taccur, T, Tmin, Tmax);
}

}  // namespace magmarin
