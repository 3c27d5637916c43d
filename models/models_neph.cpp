/*
 * Nepheline model of Nathan & Van Kirk 1978. MeltFractions turns the melt into cation fractions
 * and calls NotApplicable, with its flag naming the temperature or composition path, when Si, Al
 * or Na is not positive. Get_Temperature feeds those fractions to a closed-form Celsius formula.
 * Get_Mineral_Composition uses MeltFractions only for its check and takes K/Na from the melt
 * amounts.
 */
#include "models/models_neph.h"

#include <cmath>

namespace magmarin {

namespace {
constexpr double kCelsiusToKelvin = 273.15;
}  // namespace

TModelNepheline_Nathan1978::TModelNepheline_Nathan1978()
    : TMineralModel(phNepheline, "Nathan & VanKirk 1978", "Nathan78", 0, {oxSiO2, oxAl2O3, oxNa2O}) {
  BinUseDefault = true;
}

const TAnalysisNumbers& TModelNepheline_Nathan1978::MeltFractions(const TAnalysis& melt, bool temperature) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  // Written as a negated conjunction so that a NaN fraction fails as well as a zero or negative
  // one.
  if (!(x.Val[oxSiO2] > 0 && x.Val[oxAl2O3] > 0 && x.Val[oxNa2O] > 0)) NotApplicable(temperature);
  return x.Val;
}

void TModelNepheline_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                 double& T) {
  const TAnalysisNumbers& X = MeltFractions(ReadMelt(Assemblage), true);
  // E.g. X_Si 0.5, X_Al 0.2 and X_Na 0.1 give a cube root of 0.01, about 0.215, and a log term of
  // 639 × -1.535, about -981 degrees.
  const double activity = std::cbrt(X[oxSiO2] * X[oxAl2O3] * X[oxNa2O]);
  T = 1266 + 1992 * X[oxAl2O3] + 2124 * X[oxTiO2] + 1984 * X[oxFe2O3] - 1063 * X[oxFeO] + 2008 * X[oxMgO] +
      1211 * X[oxCaO] + 419 * X[oxNa2O] + 1950 * X[oxK2O] + 639 * std::log(activity) + kCelsiusToKelvin;
  CheckTemperature(T);
}

// The nepheline's K/Na is the melt's divided by 5.01: p_K = 1 / (5.01 Na/K + 1), all Na without K.
void TModelNepheline_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& Nan) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  // Called for its check only: the K/Na ratio below is the same in gram-atoms as in fractions.
  MeltFractions(melt, false);
  const double Na = melt.Val[oxNa2O], K = melt.Val[oxK2O];
  TMineralFormula f;
  // E.g. Na 0.1 and K 0.05: p_K = 1/11.02 = 0.091 and p_Na = 0.909; a melt without K gives a pure
  // Na nepheline.
  f.p[oxK2O] = K > 0 ? 1 / (5.01 * Na / K + 1) : 0;
  f.p[oxNa2O] = 1 - f.p[oxK2O];
  f.p[oxAl2O3] = 1;
  f.p[oxSiO2] = 1;
  f.Predict({oxSiO2, oxAl2O3, oxNa2O, oxK2O});
  // p_K + p_Na is 1 by construction, so Nan equals p_Na.
  Nan = f.p[oxNa2O] / (f.p[oxK2O] + f.p[oxNa2O]);
  CheckMineral(f, Nan);
  StoreMineralComposition(Assemblage, Phase, f);
}

}  // namespace magmarin
