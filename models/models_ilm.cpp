#include "models/models_ilm.h"

#include <cmath>

namespace magmarin {

// ---- Ariskin & Barmina 1999 ----

TAriskinBarmina1999Model::TAriskinBarmina1999Model(int phase, std::initializer_list<int> oxides,
                                                   const TExchangeTerms& terms, double tmin)
    : TMineralSearchModel(phase, "Ariskin & Barmina 1999", "Arisk99 ", 0.001, oxides), terms_(terms) {
  BinUseDefault = true;
  local_lgFo2_low = -30;
  local_lgFo2_high = -0.7;
  Tmin = tmin;
  Tmax = 1800;
}

void TAriskinBarmina1999Model::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                               double& T) {
  if (!Flag_FindSolution && !Applicable(ReadMelt(Assemblage))) NotApplicable(true);
  TMineralSearchModel::Get_Temperature(Assemblage, caller, T);
}

void TAriskinBarmina1999Model::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) {
  if (!Applicable(ReadMelt(Assemblage))) NotApplicable(false);
  TMineralSearchModel::Get_Mineral_Composition(Assemblage, T, mgn);
}

void TAriskinBarmina1999Model::Prepare(const TAnalysis& melt, double P) {
  melt_ = melt.Val;
  P_ = P;
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  X = x.Val;
  // The composition terms do not depend on T: taken once per call, not at every trial T.
  TOxidationState& ox = redox_.For(*this);
  if (melt_[oxFe2O3] > 0 && melt_[oxFeO] > 0) ox.SumFO2Calc(melt, State().ThreadParameters);
  ox_ = &ox;
}

double TAriskinBarmina1999Model::MeltLgfO2(double T) const {
  if (melt_[oxFe2O3] <= 0) return local_lgFo2_low;
  if (melt_[oxFeO] <= 0) return local_lgFo2_high;
  return ox_->FO2Calc(melt_, T, State().ThreadParameters, P_);
}

TMineralFormula TAriskinBarmina1999Model::Proportions(double T, double lambda) const {
  std::array<double, 5> K{};
  for (size_t i = 0; i < K.size(); ++i) {
    const TExchangeTerm& k = terms_[i];
    K[i] = std::exp(k.a / T + k.b * lambda + k.c + k.dNa * X[oxNa2O] + k.dK * X[oxK2O] + k.dP * X[oxP2O5]);
  }
  TMineralFormula f;
  auto& p = f.p;
  const double fe = X[oxFeO] + X[oxFe2O3];
  p[oxFe2O3] = K[0] * fe;
  p[oxFeO] = K[1] * fe;
  p[oxAl2O3] = K[2] * X[oxAl2O3];
  p[oxMgO] = K[3] * X[oxMgO];
  p[oxTiO2] = K[4] * X[oxTiO2];
  f.Predict({oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO});
  return f;
}

double TAriskinBarmina1999Model::Residual(double T) const {
  const double lambda = MeltLgfO2(T);
  State().CurrentLgfO2 = lambda;
  const TMineralFormula f = Proportions(T, lambda);
  double sum = 0;
  for (double p : f.p) sum += p;
  return 1 - sum;
}

TMineralFormula TAriskinBarmina1999Model::Mineral(double T) const {
  TRunState& s = State();
  double lambda = s.CurrentLgfO2;
  if (melt_[oxFe2O3] <= 0 || melt_[oxFeO] <= 0) {
    lambda = s.CurrentLgfO2 = MeltLgfO2(T);
  } else if (lambda <= NoLgfO2) {
    // No melt log fO2 is held yet (a call outside the engines): the melt's own at T, as the
    // temperature search takes it, rather than the -1000 that marks its absence.
    lambda = MeltLgfO2(T);
  }
  return Proportions(T, lambda);
}

// Ariskin & Barmina 1999, ilmenite: a, b, c, d_Na, d_K, d_P of ln K.
namespace {
constexpr TAriskinBarmina1999Model::TExchangeTerms kAriskinBarmina1999Ilmenite = {{
    {18933.4, 0.8475, -8.61, 35.4214, 28.9571, -8.6859},   // Fe3+
    {2649.1, 0.0544, -0.4271, -1.8146, 20.6115, -1.7339},  // Fe2+
    {-14947.7, 0.1778, 9.4357, 0.1175, 3.4801, 2.6951},    // Al
    {904.8, 0.034, 0.1111, -1.6455, 14.3103, -6.8648},     // Mg
    {12245.2, 0.0178, -6.6774, 5.872, 25.2774, -5.3331},   // Ti
}};
}  // namespace

TModelIlmenite_Ariskin_Barmina_1999::TModelIlmenite_Ariskin_Barmina_1999()
    : TAriskinBarmina1999Model(phIlmenite, {oxTiO2, oxFeO}, kAriskinBarmina1999Ilmenite, 800) {}

bool TModelIlmenite_Ariskin_Barmina_1999::Applicable(const TAnalysis& melt) const {
  return melt.Val[oxTiO2] > 0;
}

// ---- Nielsen 1985 ----

TModelIlmenite_Nielsen1985::TModelIlmenite_Nielsen1985()
    : TMineralSearchModel(phIlmenite, "Nielsen 1985", "Niels85 ", 0.001, {oxTiO2, oxFeO}) {
  Tmin = 800;
  Tmax = 1800;
}

void TModelIlmenite_Nielsen1985::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                                 double& T) {
  if (!Flag_FindSolution && !(ReadMelt(Assemblage).Val[oxTiO2] > 0)) NotApplicable(true);
  TMineralSearchModel::Get_Temperature(Assemblage, caller, T);
}

void TModelIlmenite_Nielsen1985::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  Falling.Begin(1);
  Falling.Add(X[oxFeO] * X[oxTiO2], 8950, -3.3);
  Falling.Add(1.57 * X[oxMgO], 0, 0);
  Falling.Add(11 * X[oxCr2O3], 0, 0);
}

double TModelIlmenite_Nielsen1985::Residual(double T) const {
  return 1 - std::exp(8950 / T - 3.3) * X[oxFeO] * X[oxTiO2] - 1.57 * X[oxMgO] - 11 * X[oxCr2O3];
}

TMineralFormula TModelIlmenite_Nielsen1985::Mineral(double) const {
  TMineralFormula f;
  auto& p = f.p;
  p[oxTiO2] = 0.5;
  p[oxMgO] = 1.57 * X[oxMgO] / 2;
  p[oxCr2O3] = 11 * X[oxCr2O3] / 2;
  p[oxFeO] = 0.5 - p[oxMgO] - p[oxCr2O3];
  f.Predict({oxTiO2, oxFeO, oxMgO, oxCr2O3});
  return f;
}

void TModelIlmenite_Nielsen1985::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& mgn) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  if (!(melt.Val[oxTiO2] > 0)) NotApplicable(false);
  Prepare(melt, ModelPressure(Assemblage));
  const TMineralFormula f = Mineral(0);
  mgn = Parameter(f);
  CheckMineral(f, mgn);
  // Mg and Cr of a melt rich in them leave no room for Fe2+.
  if (HasNegativeContent(f)) RaiseUnrealistic(*this, phIlmenite, false);
  StoreMineralComposition(Assemblage, phIlmenite, f);
}

}  // namespace magmarin
