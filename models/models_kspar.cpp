#include "models/models_kspar.h"

#include <cmath>

namespace magmarin {

namespace {
constexpr double kCelsiusToKelvin = 273.15;
}  // namespace

TModelK_spar_Nathan1978::TModelK_spar_Nathan1978()
    : TMineralModel(phOrthoclase, "Nathan & VanKirk 1978", "Nathan78", 0, {oxSiO2, oxAl2O3, oxK2O}) {
  BinUseDefault = true;
}

const TAnalysisNumbers& TModelK_spar_Nathan1978::MeltFractions(const TAnalysis& melt, bool temperature) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  if (!(x.Val[oxSiO2] > 0 && x.Val[oxAl2O3] > 0 && x.Val[oxK2O] > 0)) NotApplicable(temperature);
  return x.Val;
}

void TModelK_spar_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&, double& T) {
  const TAnalysisNumbers& X = MeltFractions(ReadMelt(Assemblage), true);
  const double activity = std::pow(X[oxSiO2] * X[oxSiO2] * X[oxSiO2] * X[oxAl2O3] * X[oxK2O], 1.0 / 5);
  T = 1144 + 1913 * X[oxAl2O3] + 812 * X[oxTiO2] + 681 * X[oxFe2O3] + 97 * X[oxFeO] + 443 * X[oxMgO] +
      58 * X[oxCaO] - 751 * X[oxNa2O] - 430 * X[oxK2O] + 291 * std::log(activity) + kCelsiusToKelvin;
  CheckTemperature(T);
}

// The feldspar's Na/K is the melt's divided by 1.52: p_Na = 1 / (1.52 K/Na + 1), all K without Na.
void TModelK_spar_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& Kn) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  MeltFractions(melt, false);
  const double Na = melt.Val[oxNa2O], K = melt.Val[oxK2O];
  TMineralFormula f;
  f.p[oxNa2O] = Na > 0 ? 1 / (1.52 * K / Na + 1) : 0;
  f.p[oxK2O] = 1 - f.p[oxNa2O];
  f.p[oxAl2O3] = 1;
  f.p[oxSiO2] = 3;
  f.Predict({oxSiO2, oxAl2O3, oxNa2O, oxK2O});
  Kn = f.p[oxK2O] / (f.p[oxK2O] + f.p[oxNa2O]);
  CheckMineral(f, Kn);
  StoreMineralComposition(Assemblage, Phase, f);
}

}  // namespace magmarin
