#include "models/models_leuc.h"

#include <cmath>

namespace magmarin {

namespace {
constexpr double kCelsiusToKelvin = 273.15;
}  // namespace

TModelLeucite_Nathan1978::TModelLeucite_Nathan1978()
    : TMineralModel(phLeucite, "Nathan & VanKirk 1978", "Nathan78", 0, {oxSiO2, oxAl2O3, oxK2O}) {
  BinUseDefault = true;
}

const TAnalysisNumbers& TModelLeucite_Nathan1978::MeltFractions(const TAnalysis& melt, bool temperature) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  if (!(x.Val[oxSiO2] > 0 && x.Val[oxAl2O3] > 0 && x.Val[oxK2O] > 0)) NotApplicable(temperature);
  return x.Val;
}

void TModelLeucite_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&, double& T) {
  const TAnalysisNumbers& X = MeltFractions(ReadMelt(Assemblage), true);
  const double activity = std::pow(X[oxSiO2] * X[oxSiO2] * X[oxAl2O3] * X[oxK2O], 1.0 / 4);
  T = 1136 + 2227 * X[oxAl2O3] + 362 * X[oxTiO2] + 362 * X[oxFe2O3] + 362 * X[oxFeO] + 1626 * X[oxMgO] +
      940 * X[oxCaO] - 1129 * X[oxNa2O] + 117 * X[oxK2O] + 333 * std::log(activity) + kCelsiusToKelvin;
  CheckTemperature(T);
}

// Leucite is KAlSi2O6, as the Si^2 of the thermometer's activity product has it (KAlSi3O8 would
// be the orthoclase of the K-feldspar model).
void TModelLeucite_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& Kn) {
  MeltFractions(ReadMelt(Assemblage), false);
  TMineralFormula f;
  f.p[oxK2O] = 1;
  f.p[oxAl2O3] = 1;
  f.p[oxSiO2] = 2;
  f.Predict({oxSiO2, oxAl2O3, oxK2O});
  Kn = 1;
  StoreMineralComposition(Assemblage, Phase, f);
}

}  // namespace magmarin
