#include "models/models_pig.h"

#include <cmath>


namespace magmarin {

// ---- The exchange models ----
// ln D = (A + k × 0.0239 P / 1.986) / T + B for Mg, Fe2+ and Ca; a_Al = 0.1 X_Al. No pressure alumina.

namespace {
// Bolikhovskaya, Ariskin & Frenkel 1996.
constexpr TPyroxeneExchange kBolikhovskaya1996{
    {8448, -4.72, 3.1}, {5770, -3.99, 3.1}, {6137, -5.26, 3.1}, {0.1, 0, 0}, false};
// Ariskin et al. 1993.
constexpr TPyroxeneExchange kAriskin1993{
    {8502, -4.74, 2.4}, {5865, -4.04, 2.4}, {4371, -4.02, 2.4}, {0.1, 0, 0}, false};
// Ariskin et al. 1986.
constexpr TPyroxeneExchange kAriskin1986{
    {8502, -4.74, 0}, {5865, -4.04, 0}, {4371, -4.02, 0}, {0.1, 0, 0}, false};
}  // namespace

TModelPigeonite_Bolikhovskaya1996::TModelPigeonite_Bolikhovskaya1996()
    : TPyroxeneExchangeModel(phPigeonite, "Bolikhovskaya et al. 1996", "Bolikh96", 0.01,
                             {oxSiO2, oxFeO, oxMgO, oxCaO}, kBolikhovskaya1996) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelPigeonite_Ariskin1993::TModelPigeonite_Ariskin1993()
    : TPyroxeneExchangeModel(phPigeonite, "Ariskin et al. 1993", "Arisk93 ", 0.01,
                             {oxSiO2, oxFeO, oxMgO, oxCaO}, kAriskin1993) {
  pressure_allow = true;
}

TModelPigeonite_Ariskin1986::TModelPigeonite_Ariskin1986()
    : TPyroxeneExchangeModel(phPigeonite, "Ariskin et al. 1986", "Arisk86 ", 0.001,
                             {oxSiO2, oxFeO, oxMgO, oxCaO}, kAriskin1986) {}

// ---- Nielsen 1988 ----

TModelPigeonite_Nielsen1988::TModelPigeonite_Nielsen1988()
    : TPyroxeneSearchModel(phPigeonite, "Nielsen 1988", "Niels88 ", 0.001, {oxSiO2, oxFeO, oxMgO, oxCaO}) {}

void TModelPigeonite_Nielsen1988::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
}

TModelPigeonite_Nielsen1988::TTerms TModelPigeonite_Nielsen1988::Terms(double T) const {
  const double si2 = X[oxSiO2] * X[oxSiO2];
  TTerms t{};
  t.Al = std::exp(30000 / T - 23.7) * X[oxAl2O3];
  t.Cr = std::exp(10530 / T - 6.3) * X[oxCr2O3];
  t.Ti = std::exp(6250 / T - 6.25) * X[oxTiO2];
  t.Mn = std::exp(8600 / T - 6.42) * X[oxMnO];
  t.En = std::exp(7180 / T - 2.78) * X[oxMgO] * X[oxMgO] * si2;
  t.Fs = std::exp(10230 / T - 7.1) * X[oxFeO] * X[oxFeO] * si2;
  t.Di = std::exp(38500 / T - 25.6) * X[oxCaO] * X[oxMgO] * si2;
  t.Hd = std::exp(34448 / T - 24.71) * X[oxCaO] * X[oxFeO] * si2;
  t.z = 1 / (t.Di / t.Hd + 1);
  return t;
}

// The En term is divided by what Al, Ti, Cr and z leave of the site. As T falls the Al term grows
// until that share passes through zero (near 1160-1250 K for basalts to komatiites): r jumps there
// from +inf below to -inf above, and a second root often lies a few kelvin below this pole. r is
// negative at the bottom of the bracket, where the Di and Hd terms dominate, and the bisection keeps
// r(lower end) < 0 <= r(upper end), so it closes on a crossing from negative to positive, a root,
// never the pole. Which root is the one its halving reaches: for most melts the first midpoint,
// 1300 K, lies above the pole and the search ends on the liquidus above it; for some Fe- and
// Al-rich melts poor in MgO it ends on the root below the pole, whose pigeonite has negative Mg and
// is refused when it is written.
double TModelPigeonite_Nielsen1988::Residual(double T) const {
  const TTerms t = Terms(T);
  return 1 - t.Fs / t.z - t.En / (1 - t.z - t.Al - t.Ti - t.Cr) - t.Hd / t.z - t.Mn;
}

TMineralFormula TModelPigeonite_Nielsen1988::Mineral(double T) const {
  const TTerms t = Terms(T);
  TMineralFormula f;
  auto& p = f.p;
  p[oxAl2O3] = t.Al;
  p[oxCr2O3] = t.Cr;
  p[oxTiO2] = t.Ti;
  p[oxMnO] = t.Mn;
  p[oxSiO2] = 0.5 - t.Al / 2;
  p[oxFeO] = (t.z + t.Fs / t.z) / 4;
  p[oxCaO] = t.Hd / t.z / 4;
  // The En term enters only the residual: Mg is what the other cations leave of the formula.
  p[oxMgO] = 1 - p[oxSiO2] - p[oxTiO2] - p[oxAl2O3] - p[oxFeO] - p[oxMnO] - p[oxCaO] - p[oxCr2O3];
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3});
  return f;
}

}  // namespace magmarin
