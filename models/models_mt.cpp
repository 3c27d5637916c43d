/*
 * Magnetite models. Ariskin & Barmina 1999 reuses the shared exchange-term model with the
 * coefficient table below and adds only its own melt check. Nathan & Van Kirk 1978 computes both
 * the liquidus and a titanomagnetite in closed form. Each Nathan method first reads the melt and
 * hands it to NotApplicable unless Ti, Fe3+ and Fe2+ are all positive. It then passes its result
 * through CheckTemperature or CheckMineral before setting T or storing the mineral.
 */
#include "models/models_mt.h"

#include <cmath>

namespace magmarin {

// ---- Ariskin & Barmina 1999 ----

namespace {
// Ariskin & Barmina 1999, magnetite: a, b, c, d_Na, d_K, d_P of ln K.
constexpr TAriskinBarmina1999Model::TExchangeTerms kAriskinBarmina1999Magnetite = {{
    {20964.7, 0.6159, -8.8187, -10.1838, 32.7525, -14.2506},   // Fe3+
    {17013.8, 0.1042, -10.1728, -1.5938, 14.1291, -11.7925},   // Fe2+
    {-17128.7, 0.0105, 11.5136, -0.8377, -4.8338, 5.82},       // Al
    {14971.4, 0.2021, -8.2121, -10.2151, 13.6451, -25.1426},   // Mg
    {27422.6, -0.1336, -20.3655, 10.5126, 22.0278, -10.3297},  // Ti
}};
}  // namespace

TModelMagnetite_Ariskin_Barmina1999::TModelMagnetite_Ariskin_Barmina1999()
    : TAriskinBarmina1999Model(phMagnetite, {oxFe2O3, oxFeO}, kAriskinBarmina1999Magnetite, 1000) {}

// Any iron, ferric or ferrous, is enough here; the Nathan model below needs both kinds of iron and
// Ti as well.
bool TModelMagnetite_Ariskin_Barmina1999::Applicable(const TAnalysis& melt) const {
  return melt.Val[oxFe2O3] + melt.Val[oxFeO] > 0;
}

// ---- Nathan & Van Kirk 1978 ----

namespace {
bool NathanApplicable(const TAnalysis& melt) {
  return melt.Val[oxTiO2] > 0 && melt.Val[oxFe2O3] > 0 && melt.Val[oxFeO] > 0;
}
}  // namespace

TModelMagnetite_Nathan1978::TModelMagnetite_Nathan1978()
    : TMineralModel(phMagnetite, "Nathan & VanKirk 1978", "Nathan78", 0, {oxFe2O3, oxFeO}) {}

void TModelMagnetite_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                 double& T) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  if (!NathanApplicable(melt)) NotApplicable(true);
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  const auto& X = x.Val;
  // A Celsius formula on the cation fractions plus 273.15; the log term reads the cube root of
  // X_Fe3+ squared times X_Fe2+.
  const double t = 1291 + 516 * X[oxAl2O3] + 750 * X[oxTiO2] + 729 * X[oxFe2O3] - 292 * X[oxFeO] +
                   560 * X[oxMgO] + 139 * X[oxCaO] - 500 * X[oxNa2O] - 738 * X[oxK2O] +
                   84 * std::log(std::cbrt(X[oxFe2O3] * X[oxFe2O3] * X[oxFeO])) +
                   381 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) + 273.15;
  CheckTemperature(t);
  T = t;
}

void TModelMagnetite_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& parameter) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  if (!NathanApplicable(melt)) NotApplicable(false);
  const auto& a = melt.Val;
  // Uses the melt gram-atoms, not fractions, with all three kept positive by the check above; e.g.
  // k = 2 gives x = 0.5, and below Fe3+ = 1, Fe2+ = 1.5 and Ti = 0.5.
  const double k = 1.84 * a[oxFe2O3] * a[oxFe2O3] / a[oxFeO] / a[oxTiO2];
  const double x = 2 / (k + 2);  // the ulvöspinel share
  if (x > 1) RaiseUnrealistic(*this, phMagnetite, false);
  TMineralFormula f;
  // Ti x, Fe3+ 2(1 - x) and Fe2+ x + 1 add to 3 cations for any x: the limit x = 1 is Fe2TiO4 and
  // x = 0 is Fe3O4.
  f.p[oxTiO2] = x;
  f.p[oxFe2O3] = x * k;  // = 2 (1 - x)
  f.p[oxFeO] = x + 1;
  f.Predict({oxTiO2, oxFe2O3, oxFeO});
  // This magnetite holds no Mg, so its Mg number is 0.
  parameter = 0;
  CheckMineral(f, parameter);
  StoreMineralComposition(Assemblage, phMagnetite, f);
}

}  // namespace magmarin
