#include "models/models_opx.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {

namespace {

constexpr double kR = 8.314472;  // gas constant, J/(mol K)
constexpr double kCelsiusToKelvin = 273.15;
constexpr const char* kDegreesC = "\u00B0C";

}  // namespace

// ---- What the pyroxene models share ----

void RefuseNegativeContents(TModel& model, int phase, const TMineralFormula& pyroxene,
                            std::optional<double> T) {
  for (int i = 0; i < NOxides; ++i) {
    if (!(pyroxene.p[static_cast<size_t>(i)] < 0)) continue;
    model.SError_Message =
        "Model " + model.SName + " cannot give the " + PhaseNames[static_cast<size_t>(phase)] +
        " of this melt" +
        (T ? " at " + FixedDigits(*T - kCelsiusToKelvin, 6, 1) + " " + kDegreesC : std::string()) + ": its " +
        Trim(OxideNames[static_cast<size_t>(i)]) + " comes out negative.";
    throw EModelError_GetComposition(model.SError_Message);
  }
}

void TPyroxeneSearchModel::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) {
  Prepare(ReadMelt(Assemblage), ModelPressure(Assemblage));
  const TMineralFormula pyroxene = Mineral(T);
  mgn = Parameter(pyroxene);
  CheckMineral(pyroxene, mgn);
  RefuseNegativeContents(*this, Phase, pyroxene, T);
  StoreMineralComposition(Assemblage, Phase, pyroxene);
}

TPyroxeneExchangeModel::TPyroxeneExchangeModel(int phase, const char* name, const char* shortName,
                                               double taccur, std::initializer_list<int> oxides,
                                               const TPyroxeneExchange& constants)
    : TPyroxeneSearchModel(phase, name, shortName, taccur, oxides), K(constants) {}

void TPyroxeneExchangeModel::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  P_ = P;
  Falling.Begin(0.5);
  const double kP = 0.0239 * P / 1.986;
  Falling.Add(X[oxMgO] * X[oxSiO2] / 2, K.Mg.A + K.Mg.k * kP, K.Mg.B);
  Falling.Add(X[oxFeO] * X[oxSiO2] / 2, K.Fe.A + K.Fe.k * kP, K.Fe.B);
  Falling.Add(X[oxCaO] * X[oxSiO2] / 2, K.Ca.A + K.Ca.k * kP, K.Ca.B);
  Falling.Add(K.Al.c * X[oxAl2O3] / 2, K.Al.A, K.Al.B);
}

double TPyroxeneExchangeModel::aAl(double T) const {
  return K.Al.c * std::exp(K.Al.A / T + K.Al.B) * X[oxAl2O3];
}

double TPyroxeneExchangeModel::Residual(double T) const {
  const double s = std::exp(K.Mg.lnD(T, P_)) * X[oxMgO] + std::exp(K.Fe.lnD(T, P_)) * X[oxFeO] +
                   std::exp(K.Ca.lnD(T, P_)) * X[oxCaO];
  return 0.5 - s * X[oxSiO2] / 2 - aAl(T) / 2;
}

TMineralFormula TPyroxeneExchangeModel::Mineral(double T) const {
  TMineralFormula f;
  auto& p = f.p;
  p[oxMgO] = 0.5 * std::exp(K.Mg.lnD(T, P_)) * X[oxMgO] * X[oxSiO2];
  p[oxFeO] = 0.5 * std::exp(K.Fe.lnD(T, P_)) * X[oxFeO] * X[oxSiO2];
  p[oxCaO] = 0.5 * std::exp(K.Ca.lnD(T, P_)) * X[oxCaO] * X[oxSiO2];
  p[oxAl2O3] = aAl(T);
  p[oxSiO2] = 0.5 - p[oxAl2O3] / 2;
  f.Predict({oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO});
  return K.PressureAlumina ? WithPressureAlumina(f, P_) : f;
}

// ---- The exchange models ----
// ln D = (A + k × 0.0239 P / 1.986) / T + B for Mg, Fe2+ and Ca; a_Al = c exp(A/T + B) X_Al.

namespace {
// Bolikhovskaya, Ariskin & Frenkel 1996.
constexpr TPyroxeneExchange kBolikhovskaya1996{
    {7208, -3.71, 3.2}, {6386, -4.39, 2.4}, {11950, -10.4, 10.0}, {0.1, 0, 0}, true};
// Ariskin et al. 1993.
constexpr TPyroxeneExchange kAriskin1993{
    {8870, -4.9, 3.6}, {5698, -3.93, 3.6}, {3409, -3.69, 3.6}, {0.1, 0, 0}, true};
// Nielsen & Drake 1979.
constexpr TPyroxeneExchange kNielsenDrake1979{
    {5351, -2.553, 0}, {4488, -3.182, 0}, {28240, -20.684, 0}, {1, 29990, -23.65}, false};
}  // namespace

TModelOrthopyroxene_Bolikhovskaya1996::TModelOrthopyroxene_Bolikhovskaya1996()
    : TPyroxeneExchangeModel(phOrthopyroxene, "Bolikhovskaya et al. 1996", "Bolikh96", 0.001,
                             {oxSiO2, oxFeO, oxMgO}, kBolikhovskaya1996) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelOrthopyroxene_Ariskin1993::TModelOrthopyroxene_Ariskin1993()
    : TPyroxeneExchangeModel(phOrthopyroxene, "Ariskin et al. 1993", "Arisk93 ", 0.0001,
                             {oxSiO2, oxFeO, oxMgO}, kAriskin1993) {
  pressure_allow = true;
}

TModelOrthopyroxene_Nielsen_Drake1979::TModelOrthopyroxene_Nielsen_Drake1979()
    : TPyroxeneExchangeModel(phOrthopyroxene, "Nielsen & Drake 1979", "Niels79 ", 0.001,
                             {oxSiO2, oxFeO, oxMgO}, kNielsenDrake1979) {}

// ---- Beattie 1993 ----

namespace {
// D_i = a_i D_Mg + b_i (Beattie 1993), for Ti..Cr in oxide order.
constexpr double kBeattieA[11] = {0.148, 0, 0, 0.264, 0.352, 1, 0.072, -0.288, 0, 0, 2.45};
constexpr double kBeattieB[11] = {-0.152, 0.4, 0.3, 0.129, -0.025, 0, -0.089, 0.587, 0, 0, -2.334};
double BeattieA(int oxide) {
  return kBeattieA[oxide - 1];
}
double BeattieB(int oxide) {
  return kBeattieB[oxide - 1];
}
}  // namespace

TModelOrthopyroxene_Beattie1993::TModelOrthopyroxene_Beattie1993()
    : TMineralModel(phOrthopyroxene, "Beattie 1983", "Beatt83 ", 0.001, {oxSiO2, oxFeO, oxMgO}) {
  pressure_allow = true;
}

TModelOrthopyroxene_Beattie1993::TTerms TModelOrthopyroxene_Beattie1993::Terms(const TAnalysis& melt) {
  TTerms t;
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  t.X = x.Val;
  // D_Mg is the one that fills the Fe2+, Mn, Mg and Ca share of the formula to 1/2.
  double sa = 0, sb = 0;
  for (int i : {oxFeO, oxMnO, oxMgO, oxCaO}) {
    sa += BeattieA(i) * t.X[static_cast<size_t>(i)];
    sb += BeattieB(i) * t.X[static_cast<size_t>(i)];
  }
  t.DMg = (0.5 - sb) / sa;
  return t;
}

void TModelOrthopyroxene_Beattie1993::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                      double& T) {
  const TTerms t = Terms(ReadMelt(Assemblage));
  const auto& X = t.X;
  const double P = ModelPressure(Assemblage);
  // A melt without Fe2+, Mn, Mg and Ca, or one that gives no positive D_Mg, has no logarithm here.
  T = (125900 / kR + 6.5e-06 * (P - 1) * 100000 / kR) /
      (67.92 / kR - 3.5 * std::log(1 - X[oxAl2O3]) - 7 * std::log(1 - X[oxTiO2]) +
       2 * std::log(2 * (X[oxFeO] + X[oxMnO] + X[oxMgO] + X[oxCaO])) + 2 * std::log(t.DMg));
  CheckTemperature(T);
}

void TModelOrthopyroxene_Beattie1993::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& mgn) {
  const TTerms t = Terms(ReadMelt(Assemblage));
  const auto& X = t.X;
  mgn = t.DMg * X[oxMgO] / (t.DMg * X[oxMgO] + (BeattieA(oxFeO) * t.DMg + BeattieB(oxFeO)) * X[oxFeO]);

  TMineralFormula f;
  auto& p = f.p;
  for (int i = oxTiO2; i < NOxides; ++i)
    p[static_cast<size_t>(i)] =
        std::max(0.0, (BeattieA(i) * t.DMg + BeattieB(i)) * X[static_cast<size_t>(i)]);
  const double d =
      (p[oxCr2O3] + p[oxAl2O3] + p[oxFe2O3] - p[oxNa2O]) / 2 + p[oxFeO] + p[oxMnO] + p[oxMgO] + p[oxCaO];
  for (int i = oxAl2O3; i < NOxides; ++i) p[static_cast<size_t>(i)] *= 0.5 / d;
  p[oxSiO2] = 0.5 - p[oxTiO2] - (p[oxCr2O3] + p[oxAl2O3] + p[oxFe2O3] - p[oxNa2O]) / 2;
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3});
  CheckMineral(f, mgn);
  RefuseNegativeContents(*this, Phase, f);
  StoreMineralComposition(Assemblage, Phase, f);
}

// ---- Nathan & Van Kirk 1978 ----

TModelOrthopyroxene_Nathan1978::TModelOrthopyroxene_Nathan1978()
    : TMineralModel(phOrthopyroxene, "Nathan & VanKirk 1978", "Nathan78", 0, {oxSiO2, oxFeO, oxMgO}) {
  SNameFormer = "Natan & VanKirk 1978";
}

void TModelOrthopyroxene_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                     double& T) {
  TAnalysis& x = Amounts(ReadMelt(Assemblage));
  Conv.atom_frac(x);
  const auto& X = x.Val;
  T = 1731 - 848 * X[oxAl2O3] - 467 * X[oxTiO2] - 456 * X[oxFe2O3] - 780 * X[oxFeO] - 62 * X[oxMgO] -
      1000 * X[oxCaO] - 1733 * X[oxNa2O] - 2129 * X[oxK2O] +
      189 * std::log(std::sqrt((X[oxMgO] + X[oxFeO]) * X[oxSiO2])) +
      989 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) + kCelsiusToKelvin;
  CheckTemperature(T);
}

void TModelOrthopyroxene_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& mgn) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  // Mg/Fe2+ of the orthopyroxene 4.15 times that of the melt.
  const double ratio = melt.Val[oxMgO] / melt.Val[oxFeO];
  TMineralFormula f;
  f.p[oxFeO] = 1 / (4.15 * ratio + 1);
  f.p[oxMgO] = 4.15 * ratio * f.p[oxFeO];
  f.p[oxSiO2] = 1;
  f.Predict({oxSiO2, oxFeO, oxMgO});
  mgn = f.p[oxMgO] / (f.p[oxMgO] + f.p[oxFeO]);
  CheckMineral(f, mgn);
  RefuseNegativeContents(*this, Phase, f);
  StoreMineralComposition(Assemblage, Phase, f);
}

}  // namespace magmarin
