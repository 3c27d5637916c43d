/*
 * Olivine–melt models that turn the melt of an assemblage into an olivine liquidus temperature and
 * an olivine formula of one cation, 1/3 Si beside 2/3 on the other site. Models on
 * TModelOlivineBase compute both directly, in closed form or by iteration. The
 * TOlivineTwoCoefficientModel ones first Prepare melt fractions X and the a/T + b terms of ln D
 * for Mg and Fe. Their Residual is zero where the summed D·X products reach its constant, and
 * Forsterite and Mineral read the same products. Danyushevsky 2001 runs an inner Ford 1983 model
 * and corrects it for water, and TModelOlivine_Kd builds the olivine from an exchange coefficient
 * held in the thread options.
 */
#include "models/models_ol.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "core/memo.h"
#include "models/descriptors.h"

namespace magmarin {

namespace {

constexpr double kR = 8.314472;  // gas constant, J/(mol K)
constexpr double kCelsiusToKelvin = 273.15;

double MassO() {
  return VolatileMasses[volO];
}

// Melt H2O, wt%, from its H (gram-atoms per 100 g).
double MeltH2O(const TAnalysis& melt) {
  // Each gram-atom of H carries its own mass plus VolatileOxygen[volH] oxygens, so the product is
  // grams of H2O per 100 g of melt, i.e. wt%.
  return melt.Volatiles[volH].value * (VolatileMasses[volH] + VolatileOxygen[volH] * MassO());
}

}  // namespace

// Passes the same phase and component list (Si, Fe2+, Mg) that the two base constructors below
// give their parents.
void DescribeOlivineModel(TModel& model, const char* name, const char* shortName, double taccur) {
  DescribeMineralModel(model, phOlivine, name, shortName, taccur, {oxSiO2, oxFeO, oxMgO});
}

// A pure Fe–Mg olivine: Si 1/3 and the other 2/3 split by fo; e.g. fo = 0.9 gives Mg 0.6 and Fe
// 0.0667, one cation in all.
TMineralFormula StandardOlivine(double fo) {
  TMineralFormula f;
  f.p[oxSiO2] = 1.0 / 3;
  f.p[oxMgO] = 2.0 / 3 * fo;
  f.p[oxFeO] = 2.0 / 3 - f.p[oxMgO];
  f.Predict({oxSiO2, oxFeO, oxMgO});
  return f;
}

TModelOlivineBase::TModelOlivineBase(const char* name, const char* shortName, double taccur)
    : TMineralModel(phOlivine, name, shortName, taccur, {oxSiO2, oxFeO, oxMgO}) {}

TOlivineSearchModel::TOlivineSearchModel(const char* name, const char* shortName, double taccur)
    : TMineralSearchModel(phOlivine, name, shortName, taccur, {oxSiO2, oxFeO, oxMgO}) {}

// ---- Searching models ----

double TOlivineTwoCoefficientModel::Residual(double T) const {
  // Each cation enters the olivine as exp(lnD)·X; the residual is zero where Fe plus Mg fill the
  // 2/3 beside Si and positive while they fall short.
  return 2.0 / 3 - std::exp(lnDFe(T)) * X[oxFeO] - std::exp(lnDMg(T)) * X[oxMgO];
}

// The forsterite share at T, from the same D·X products as Residual; their 2/3 total cancels in
// the ratio.
double TOlivineTwoCoefficientModel::Forsterite(double T) const {
  const double mg = std::exp(lnDMg(T)) * X[oxMgO];
  const double fe = std::exp(lnDFe(T)) * X[oxFeO];
  return mg / (mg + fe);
}

TMineralFormula TOlivineTwoCoefficientModel::Mineral(double T) const {
  return StandardOlivine(Forsterite(T));
}

// ---- Ford et al. 1983 ----

TModelOlivine_Ford1983::TModelOlivine_Ford1983()
    : TOlivineTwoCoefficientModel("Ford et al. 1983", "Ford83  ", 0.0001) {
  BInCalculations_MLA = true;
  BinUseDefault = true;
  pressure_allow = true;
}

void TModelOlivine_Ford1983::Prepare(const TAnalysis& melt, double P) {
  // An engine often asks for the olivine of the melt whose liquidus it has just found: the terms
  // of the same numbers (every bit) are the ones already in place.
  const double S = melt.Volatiles[volSminus].value;
  // Memos are on when there is no owner; with an owner, its State.Memos decides.
  const bool memos = Owner == nullptr || Owner->State.Memos;
  if (memos && prepared_ && SameBits(S, preparedS_) && SameBits(P, preparedP_) && SameBits(melt.Val, preparedVal_))
    return;
  // Cleared before any term is rebuilt, so that a preparation left unfinished is never matched as
  // the cached one on a later call.
  prepared_ = false;
  // The cation fractions read the oxides and the sulfide sulfur only: the default model runs at
  // every step, and a copy of the whole melt would cost more than the fractions.
  TAnalysisNumbers x = melt.Val;
  Conv.atom_frac(x, melt.Volatiles[volSminus].value);
  ElemLiq = x;
  X = x;
  const auto& v = ElemLiq;
  // ln D = a/T + b for Mg and for Fe; pressure enters only a and vanishes at 1 bar, e.g. at 10
  // kbar aMgOl rises by 138 to about 5034.7.
  aMgOl = 4896.7 + 0.013804 * (P - 1);
  aFeOl = 6515.1 + 0.035572 * (P - 1);
  // L1 is 1.5 times the summed Mg, Ca, Fe2+, Mn and Cr fractions, L2 three times Si, and the rest
  // are ln(1 - X) of single components. A zero sum or zero Si makes a log -inf, which
  // ResidualTrend then sees as a non-finite b.
  const double L[8] = {
      std::log(1.5 * (v[oxMgO] + v[oxCaO] + v[oxFeO] + v[oxMnO] + v[oxCr2O3])),
      std::log(3 * v[oxSiO2]),
      std::log(1 - v[oxAl2O3]),
      std::log(1 - v[oxFe2O3]),
      std::log(1 - v[oxCaO]),
      std::log(1 - v[oxNa2O] - v[oxK2O]),
      std::log(1 - v[oxTiO2]),
      std::log(1 - v[oxP2O5]),
  };
  // Ford et al. 1983, Table 2: constant, then the coefficients of L1..L8.
  static constexpr double kMg[9] = {-2.2008, -1.4993, -1.2674, 2.2394, 4.3926,
                                    -1.5124, 0.2268,  2.4709,  4.5012};
  static constexpr double kFe[9] = {-4.325,  -0.94621, -0.19957, 1.4172, 0.64833,
                                    0.18455, 0.51707,  3.2151,   1.1978};
  bMgOl = kMg[0];
  bFeOl = kFe[0];
  // b = k0 + Σ k_i L_i for Mg and for Fe, both built from the one L vector.
  for (int i = 0; i < 8; ++i) {
    bMgOl += kMg[i + 1] * L[i];
    bFeOl += kFe[i + 1] * L[i];
  }
  // The cache keys are written only after every term is in place, and prepared_ is set last.
  preparedVal_ = melt.Val;
  preparedS_ = S;
  preparedP_ = P;
  prepared_ = true;
}

int TModelOlivine_Ford1983::ResidualTrend() const {
  // 2/3 - X(Fe) exp(a_Fe / T + b_Fe) - X(Mg) exp(a_Mg / T + b_Mg) rises with T while both a are
  // positive; with both X positive and every term finite no product is inf * 0.
  const bool rising = aMgOl > 0 && aFeOl > 0 && X[oxMgO] > 0 && X[oxFeO] > 0 && std::isfinite(aMgOl) &&
                      std::isfinite(aFeOl) && std::isfinite(bMgOl) && std::isfinite(bFeOl) &&
                      std::isfinite(X[oxMgO]) && std::isfinite(X[oxFeO]);
  // 0 declares no trend: a melt without Mg or Fe, or with any non-finite term.
  return rising ? 1 : 0;
}

bool TModelOlivine_Ford1983::ResidualSurelyFinite(double T) const {
  // Both exponents below 700: each term is at most e^700 (about 1e304) times a fraction (finite
  // and positive, as the declared trend ensures).
  return aFeOl / T + bFeOl < 700 && aMgOl / T + bMgOl < 700;
}

// The slope is dr/dT. With lnD = a/T + b, each term -X·e^(a/T+b) differentiates to
// +X·e^(a/T+b)·a/T², which gives (fe·a_Fe + mg·a_Mg)/T², positive when both a are.
bool TModelOlivine_Ford1983::ResidualAndSlope(double T, double& r, double& slope) const {
  const double fe = std::exp(lnDFe(T)) * X[oxFeO];
  const double mg = std::exp(lnDMg(T)) * X[oxMgO];
  r = 2.0 / 3 - fe - mg;
  slope = (fe * aFeOl + mg * aMgOl) / (T * T);
  return true;
}

// ---- Herzberg & O'Hara 2002 ----

TModelOlivine_Herzberg_OHara2002::TModelOlivine_Herzberg_OHara2002()
    : TModelOlivineBase("Herzberg & O'Hara 2002", "Herzb02 ", 0.001) {
  pressure_allow = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni")});
}

namespace {

// Melt fractions over the 12 cations and Ni, as Beattie 1993 and Herzberg & O'Hara 2002 read them.
void FractionsWithNi(const TAnalysis& melt, int ni, TAnalysisNumbers& X, double& XNi) {
  // The Ni trace value joins the oxide sum, so the oxide fractions and XNi together add to one.
  double sum = melt.Trace_elements[static_cast<size_t>(ni)].value;
  for (double v : melt.Val) sum += v;
  for (int i = 0; i < NOxides; ++i) X[static_cast<size_t>(i)] = melt.Val[static_cast<size_t>(i)] / sum;
  XNi = melt.Trace_elements[static_cast<size_t>(ni)].value / sum;
}

// Beattie 1993 thermometer: T (K) for D(Mg) at P (bar).
double BeattieTemperature(const TAnalysisNumbers& X, double XNi, double DMg, double P) {
  // Beattie's relation solved for T: a larger D_Mg raises the denominator and lowers T, and P
  // enters only the numerator through (P - 1).
  return (113100 / kR + 4.11e-6 * (P - 1) * 100000 / kR) /
         (52.05 / kR - 3.5 * std::log(1 - X[oxAl2O3]) - 7 * std::log(1 - X[oxTiO2]) +
          2 * std::log(1.5 * (X[oxFeO] + X[oxMnO] + X[oxMgO] + X[oxCaO] + XNi)) +
          2 * std::log(3 * X[oxSiO2]) + 2 * std::log(DMg));
}

}  // namespace

TModelOlivine_Herzberg_OHara2002::TResult TModelOlivine_Herzberg_OHara2002::Iterate(
    const TAnalysis& melt) const {
  const int ni = TracePosition("Ni");
  TAnalysisNumbers X{};
  double XNi = 0;
  FractionsWithNi(melt, ni, X, XNi);

  // D_i = a_i D_Mg + b_i for Ti, Fe3+, Fe2+, Mn, Mg, Na, K, P, Cr (Herzberg & O'Hara 2002).
  static constexpr int kPos[9] = {oxTiO2, oxFe2O3, oxFeO, oxMnO, oxMgO, oxNa2O, oxK2O, oxP2O5, oxCr2O3};
  static constexpr double kA[9] = {0, 0, 0.263, 0.214, 1, 0, 0, 0, 0.067};
  static constexpr double kB[9] = {0.03, 0.0001, 0.196, 0.118, 0, 0.0001, 0.0001, 0, 0.065};

  TAnalysisNumbers p{};
  double pNi = 0;
  p[oxSiO2] = 1.0 / 3;
  // The starting guess is a Fe–Mg exchange of 0.36. E.g. equal melt Mg and Fe give e = 2.78 and an
  // olivine Mg of 2/3 × 0.735 = 0.490.
  double e = X[oxMgO] / (0.36 * X[oxFeO]);
  p[oxMgO] = 2.0 / 3 * e / (e + 1);
  double T = 0, delta = 0, deltaPrev = 0, phi = 0;
  for (int n = 1;; ++n) {
    const double Tprev = T;
    // D_Mg comes from the olivine of the previous pass; the exchange coefficient 0.382 - 0.0164 D
    // then sets the new forsterite share phi.
    const double D = p[oxMgO] / X[oxMgO];
    e = X[oxMgO] / ((0.382 - 0.0164 * D) * X[oxFeO]);
    phi = e / (e + 1);
    p[oxSiO2] = 1.0 / 3;
    p[oxMgO] = 2.0 / 3 * phi;
    // Minor cations follow D_i = a_i D_Mg + b_i; Al and Ca below add a 1/D term, and Ni uses 3.346
    // D - 3.665.
    for (int i = 0; i < 9; ++i)
      p[static_cast<size_t>(kPos[i])] = X[static_cast<size_t>(kPos[i])] * (kA[i] * D + kB[i]);
    pNi = XNi * (3.346 * D - 3.665);
    p[oxAl2O3] = X[oxAl2O3] * (0.0035 * D - 0.031 + 0.093 / D);
    p[oxCaO] = X[oxCaO] * (0.0071 * D - 0.019 + 0.063 / D);

    // h is half the Al left after Cr, Na and K; as a lambda it reads p afresh after each
    // rescaling.
    auto h = [&] { return (p[oxAl2O3] - p[oxCr2O3] - p[oxNa2O] - p[oxK2O]) / 2; };
    const double k = 2 * (p[oxNa2O] + p[oxK2O]);
    const double s1 = h() + p[oxCr2O3] + p[oxFe2O3] + p[oxFeO] + p[oxMnO] + p[oxMgO] + p[oxCaO] + pNi + k;
    // Every cation from Ti on, and Ni, is scaled by one factor; since s1 is linear in p, this
    // turns s1 into 2/3.
    for (int i = oxTiO2; i < NOxides; ++i) p[static_cast<size_t>(i)] *= (2.0 / 3) / s1;
    pNi *= (2.0 / 3) / s1;
    const double s2 = h() + p[oxCr2O3] + p[oxFe2O3] + p[oxMnO] + p[oxCaO] + pNi + k;
    // Fe and Mg are rebuilt to fill what the other cations leave of 2/3, split by phi, so s3
    // equals 2/3 up to rounding and the next scaling only trims round-off.
    p[oxFeO] = (1 - phi) * (2.0 / 3 - s2);
    p[oxMgO] = phi * (2.0 / 3 - s2);
    const double s3 = s2 + p[oxFeO] + p[oxMgO];
    for (int i = oxAl2O3; i < NOxides; ++i) p[static_cast<size_t>(i)] *= (2.0 / 3) / s3;
    pNi *= (2.0 / 3) / s3;
    // Si takes 1/3 less Ti and the Al half h; then the whole formula with Ni is normalised to one
    // cation.
    p[oxSiO2] = 1.0 / 3 - p[oxTiO2] - (p[oxAl2O3] - p[oxCr2O3] - p[oxNa2O] - p[oxK2O]) / 2;
    double total = pNi;
    for (double v : p) total += v;
    for (double& v : p) v /= total;
    pNi /= total;

    // The Beattie thermometer at 1 bar; the pressure term is added once at the end.
    T = BeattieTemperature(X, XNi, D, 2);

    // Stops after 51 passes, leaving in delta the change of pass 50; or when the change grows,
    // checked from the second pass on; or when it drops below Taccur. The first pass sets a large
    // delta, since Tprev starts at 0.
    if (n > 50) break;
    delta = std::abs(T - Tprev);
    if (deltaPrev != 0 && delta > deltaPrev) break;  // diverging
    deltaPrev = delta;
    if (delta < Taccur) break;
  }

  // Delta lets callers tell a converged result from a capped or diverging one.
  TResult r;
  r.T = T;
  r.Delta = delta;
  r.fo = phi;
  r.olivine.p = p;
  r.olivine.Predicted.fill(true);
  // P has a = b = 0, so its share is 0 and it is left unpredicted.
  r.olivine.Predicted[oxP2O5] = false;
  r.olivine.Trace = ni;
  r.olivine.pTrace = pNi;
  return r;
}

void TModelOlivine_Herzberg_OHara2002::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                       double& T) {
  const TResult r = Iterate(ReadMelt(Assemblage));
  // Only a message is set; the last T of the iteration is still used.
  if (r.Delta > Taccur)
    SError_Message =
        "Exit from TModelOlivine_Herzberg_Ohara2002.Get_Temperature by the number of cycles. Temperature is "
        "approximated during this step. Error = " +
        FixedDigits(r.Delta, 6, 3) + " oC";
  CheckTemperature(r.T);
  // Herzberg & O'Hara 2002: +54 K/GPa - 2 K/GPa^2.
  const double P = ModelPressure(Assemblage);
  // P is in bar, so 0.0001 P is GPa; e.g. 10 kbar adds 54 - 2 = 52 K.
  T = r.T + 0.0054 * P - 2 * (0.0001 * P) * (0.0001 * P);
}

void TModelOlivine_Herzberg_OHara2002::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& fo) {
  const TResult r = Iterate(ReadMelt(Assemblage));
  if (r.Delta > Taccur)
    SError_Message =
        "Exit from TModelOlivine_Herzberg_Ohara2002.Get_Mineral_Composition by the number of cycles. "
        "Composition is approximated during this step.";
  fo = r.fo;
  CheckOlivine(r.olivine, fo);
  StoreMineralComposition(Assemblage, phOlivine, r.olivine);
}

// ---- Danyushevsky 2001 ----

TModelOlivine_Danyushevsky2001::TModelOlivine_Danyushevsky2001()
    : TModelOlivineBase("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
  mineral_Cr_not_from_melt = true;
}

void TModelOlivine_Danyushevsky2001::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                                     double& T) {
  // InnerModel supplies the Ford model kept in ford_; its temperature error is turned into this
  // model's own NotApplicable.
  TModelOlivine_Ford1983* ford = &InnerModel(ford_, *this);
  try {
    ford->Get_Temperature(Assemblage, caller, T);
  } catch (const EModelError_GetT&) {
    NotApplicable(true);
  }
  // Ford's warning, if any, is carried over to this model.
  if (!ford->SError_Message.empty()) SError_Message = ford->SError_Message;
  const TAnalysis& melt = ReadMelt(Assemblage);
  // A dry melt keeps Ford's T; with H present, T drops by 74.403 × H2O^0.352, e.g. 74.4 K at 1 wt%
  // and about 121 K at 4 wt%.
  if (melt.Volatiles[volH].value > 0) T -= 74.403 * std::pow(MeltH2O(melt), 0.352);
  CheckTemperature(T);
}

TMineralFormula TModelOlivine_Danyushevsky2001::Olivine(const TAnalysis& melt, double fo) {
  TMineralFormula f;
  auto& p = f.p;
  // Mn, Cr and Ca enter only when the melt has them, and Cr and Ca switch form at fo = 0.77. At fo
  // = 0.9 they are Mn 0.00095, Cr 0.00049 and Ca 0.00265, and Mg is 0.9 of what remains of 2/3.
  if (melt.Val[oxMnO] > 0) p[oxMnO] = (-0.0420356 * fo + 0.0406831) / 3;
  if (melt.Val[oxCr2O3] > 0) p[oxCr2O3] = fo >= 0.77 ? (0.00894163 * fo - 0.006568) / 3 : 0.00017;
  if (melt.Val[oxCaO] > 0)
    p[oxCaO] = fo >= 0.77 ? (-0.835775 * fo * fo + 1.43271 * fo - 0.604499) / 3 : 0.00105223;
  const double s = 2.0 / 3 - p[oxMnO] - p[oxCaO] - p[oxCr2O3];
  p[oxMgO] = fo * s;
  p[oxFeO] = s - p[oxMgO];
  p[oxSiO2] = 1.0 / 3;
  f.Predict({oxSiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3});
  return f;
}

void TModelOlivine_Danyushevsky2001::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) {
  TModelOlivine_Ford1983* ford = &InnerModel(ford_, *this);
  try {
    // A hydrous melt crystallises the olivine of its anhydrous liquidus, whatever T was asked.
    if (ReadMelt(Assemblage).Volatiles[volH].value > 0) ford->Get_Temperature(Assemblage, "not required", T);
    ford->Get_Mineral_Composition(Assemblage, T, fo);
  } catch (const EModelError_GetT&) {
    NotApplicable(false);
  } catch (const EModelError_GetComposition&) {
    NotApplicable(false);
  }
  // Read again: Ford's olivine may have been appended to the assemblage.
  const TMineralFormula olivine = Olivine(ReadMelt(Assemblage), fo);
  CheckOlivine(olivine, fo);
  StoreMineralComposition(Assemblage, phOlivine, olivine);
}

// ---- Ariskin et al. 1993 ----

TModelOlivine_Ariskin1993::TModelOlivine_Ariskin1993()
    : TOlivineTwoCoefficientModel("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  pressure_allow = true;
}

void TModelOlivine_Ariskin1993::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  P_ = P;
  // The Al/Si ratio comes from the melt gram-atoms, not from the fractions X.
  lnAlSi_ = std::log(melt.Val[oxAl2O3] / melt.Val[oxSiO2]);
  // p is the pressure shift of a that lnDMg and lnDFe also compute, e.g. about 144 K at 10 kbar,
  // added to both 5543 and 6457.
  const double si = std::sqrt(X[oxSiO2]), p = 1.2 * 0.0239 * P_ / 1.986;
  // Begin(1) and the two terms repeat the constant of Residual and, for each term, its multiplier
  // √X_Si·X with its a and b.
  Falling.Begin(1);
  Falling.Add(si * X[oxMgO], 5543 + p, -2.32 + 0.21 * lnAlSi_);
  Falling.Add(si * X[oxFeO], 6457 + p, -4.22 + 0.084 * lnAlSi_);
}

double TModelOlivine_Ariskin1993::lnDMg(double T) const {
  return (5543 + 1.2 * 0.0239 * P_ / 1.986) / T - 2.32 + 0.21 * lnAlSi_;
}

double TModelOlivine_Ariskin1993::lnDFe(double T) const {
  return (6457 + 1.2 * 0.0239 * P_ / 1.986) / T - 4.22 + 0.084 * lnAlSi_;
}

double TModelOlivine_Ariskin1993::Residual(double T) const {
  // Unlike the base residual, the constant is 1 and both D·X products carry √X_Si.
  return 1 - std::sqrt(X[oxSiO2]) * (std::exp(lnDMg(T)) * X[oxMgO] + std::exp(lnDFe(T)) * X[oxFeO]);
}

// ---- Beattie 1993 ----

namespace {
// D_i = a_i D_Mg + b_i (Beattie 1993, Table 5), for Ti..Cr in oxide order, then Ni.
constexpr double kBeattieA[12] = {0, -0.022, 0, 0.299, 0.259, 1, 0.0056, 0, 0, 0, 0.218, 3.346};
constexpr double kBeattieB[12] = {0.03, 0.055, 0, 0.027, -0.049, 0, 0.0135, 0, 0, 0, -0.024, -3.665};
}  // namespace

TModelOlivine_Beattie1993::TModelOlivine_Beattie1993() : TModelOlivineBase("Beattie 1993", "Beatt93 ", 0) {
  pressure_allow = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni")});
  // The last match of a scan over the whole table.
  for (int i = 0; i < NTraces; ++i)
    if (std::string(TraceElementNames[static_cast<size_t>(i)]) == "Ni") Ni_number = i + 1;
}

TModelOlivine_Beattie1993::TTerms TModelOlivine_Beattie1993::Terms(const TAnalysis& melt) const {
  TTerms t;
  FractionsWithNi(melt, Ni_number - 1, t.X, t.XNi);
  double sa = 0, sb = 0;
  // Entry i of the tables pairs with oxide i + 1, the oxides after Si, and the last entry pairs
  // with Ni.
  for (int i = 0; i < 12; ++i) {
    const double x = i < 11 ? t.X[static_cast<size_t>(i + 1)] : t.XNi;
    sa += kBeattieA[i] * x;
    sb += kBeattieB[i] * x;
  }
  // Σ(a_i D + b_i)X_i = 2/3 solved for D gives D = (2/3 - Σ b_i X_i) / Σ a_i X_i.
  t.DMg = (2.0 / 3 - sb) / sa;
  return t;
}

void TModelOlivine_Beattie1993::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                double& T) {
  const TTerms t = Terms(ReadMelt(Assemblage));
  T = BeattieTemperature(t.X, t.XNi, t.DMg, ModelPressure(Assemblage));
  CheckTemperature(T);
}

void TModelOlivine_Beattie1993::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& fo) {
  const TTerms t = Terms(ReadMelt(Assemblage));
  // D_Fe comes from FeO's table entry; e.g. D_Mg = 3, X_Mg = X_Fe = 0.1 and D_Fe = 1 give fo = 0.3
  // / 0.4 = 0.75.
  const double DFe = kBeattieA[oxFeO - 1] * t.DMg + kBeattieB[oxFeO - 1];
  fo = t.DMg * t.X[oxMgO] / (t.DMg * t.X[oxMgO] + DFe * t.X[oxFeO]);

  TMineralFormula f;
  auto& p = f.p;
  for (int i = oxTiO2; i < NOxides; ++i) {
    const auto k = static_cast<size_t>(i - 1);
    // Any negative D·X from the linear fits is clipped to zero.
    p[static_cast<size_t>(i)] =
        std::max(0.0, (kBeattieA[k] * t.DMg + kBeattieB[k]) * t.X[static_cast<size_t>(i)]);
  }
  double pNi = std::max(0.0, (kBeattieA[11] * t.DMg + kBeattieB[11]) * t.XNi);
  // d is the sum that the scaling below brings to 2/3, with Al and Cr counted half each.
  const double d =
      (p[oxAl2O3] - p[oxCr2O3]) / 2 + p[oxCr2O3] + p[oxFeO] + p[oxMnO] + p[oxMgO] + p[oxCaO] + pNi;
  for (int i = oxAl2O3; i < NOxides; ++i) p[static_cast<size_t>(i)] *= (2.0 / 3) / d;
  pNi *= (2.0 / 3) / d;
  // Si fills 1/3 less Ti and the same Al and Cr shares; Ti is not scaled by d.
  p[oxSiO2] = 1.0 / 3 - p[oxTiO2] - (p[oxAl2O3] - p[oxCr2O3]) / 2 - p[oxCr2O3];
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3});
  // Trace is zero-based, hence Ni_number - 1.
  f.Trace = Ni_number - 1;
  f.pTrace = pNi;
  CheckOlivine(f, fo);
  StoreMineralComposition(Assemblage, phOlivine, f);
}

// ---- Langmuir et al. 1992 ----

TModelOlivine_Langmuir1992::TModelOlivine_Langmuir1992()
    : TOlivineTwoCoefficientModel("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

void TModelOlivine_Langmuir1992::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& cf = Amounts(melt);
  Conv.atom_frac(cf);
  // Na and K are plain cation fractions read before the second Amounts call, while the D·X terms
  // use the at_fr_wl fractions.
  XNa_ = cf.Val[oxNa2O];
  XK_ = cf.Val[oxK2O];
  TAnalysis& wl = Amounts(melt);
  Conv.at_fr_wl(wl);
  X = wl.Val;
  P_ = P;
  // This is the b of lnDMg below; the Fe term shares a = 6929 and has b less 1.204.
  const double b = -3.27 + 1.1155e-5 * P_ + 3.4 * XNa_ + 6.31 * XK_;
  Falling.Begin(2.0 / 3);
  Falling.Add(X[oxMgO], 6929, b);
  Falling.Add(X[oxFeO], 6929, b - 1.204);
}

double TModelOlivine_Langmuir1992::lnDMg(double T) const {
  return 6929 / T - 3.27 + 1.1155e-5 * P_ + 3.4 * XNa_ + 6.31 * XK_;
}

// ---- Weaver & Langmuir 1990 ----

TModelOlivine_Weaver_Langmuir1990::TModelOlivine_Weaver_Langmuir1990()
    : TOlivineTwoCoefficientModel("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

void TModelOlivine_Weaver_Langmuir1990::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_wl(x);
  X = x.Val;
  Falling.Begin(2.0 / 3);
  // Fixed a and b: this model has no pressure or alkali term.
  Falling.Add(X[oxMgO], 6252, -2.666);
  Falling.Add(X[oxFeO], 9740, -6.311);
}

// ---- Gaetani & Watson 2002 ----

TModelOlivine_Gaetani_Watson2002::TModelOlivine_Gaetani_Watson2002()
    : TOlivineTwoCoefficientModel("Gaetani & Watson 2002", "Gaetan02", 0.001) {
  pressure_allow = true;
}

void TModelOlivine_Gaetani_Watson2002::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_ol_Gaet(x);
  X = x.Val;
  const double si = X[oxSiO2], al = X[oxAl2O3], mg = X[oxMgO], fe = X[oxFeO];
  const double zMg = X[oxTiO2] + X[oxCr2O3] + X[oxFeO] + X[oxMnO] + X[oxCaO];
  const double zFe = X[oxTiO2] + X[oxCr2O3] + X[oxMgO] + X[oxMnO] + X[oxCaO];
  const double n = X[oxNa2O] + X[oxK2O];
  // Mg and Fe each have their own sum z, which leaves out that cation, and they share the Si–Al,
  // Si–alkali and alkali–Al terms.
  WMg_ = 1379.3 - 0.00809 * (P - 1) + 7377.7 * si * (1 - mg) + 3854.1 * zMg * (1 - mg) +
         8546.9 * al * (1 - mg) + 11470.1 * n * (1 - mg) - 11614.0 * si * zMg - 14006.4 * si * al -
         12233.1 * si * n + 9927.2 * zMg * al - 3087.1 * zMg * n - 8048.5 * n * al;
  WFe_ = 3826.4 + 0.01546 * (P - 1) + 4682.9 * si * (1 - fe) - 1330.6 * zFe * (1 - fe) +
         2450.1 * al * (1 - fe) + 5933.8 * n * (1 - fe) - 11905.8 * si * zFe - 14006.4 * si * al -
         12233.1 * si * n + 9046.2 * zFe * al - 3150.4 * zFe * n - 8048.5 * n * al;
}

// The ln T terms make ln D non-linear in 1/T, unlike the a/T + b models.
double TModelOlivine_Gaetani_Watson2002::lnDMg(double T) const {
  return WMg_ / T - 22.1733 + 2.8095 * std::log(T);
}
double TModelOlivine_Gaetani_Watson2002::lnDFe(double T) const {
  return WFe_ / T + 0.12445 - 0.3372 * std::log(T);
}

// ---- Putirka 2005 (C-D) ----

TModelOlivine_Putirka2005cd::TModelOlivine_Putirka2005cd()
    : TOlivineTwoCoefficientModel("Putirka 2005 (C-D)", "Put05cd ", 0.01) {
  h2o_allow = true;
  // 100 to 2500 °C, i.e. 373.15 K to 2773.15 K.
  Tmin = 100 + kCelsiusToKelvin;
  Tmax = 2500 + kCelsiusToKelvin;
}

void TModelOlivine_Putirka2005cd::Prepare(const TAnalysis& melt, double) {
  // Putirka's composition terms are oxide wt% (SiO2, Na2O + K2O, H2O). Read as element wt% of Si,
  // Na and K they would put the liquidus of an ordinary basalt some 250 degrees too low.
  TAnalysis& wt = Amounts(melt);
  Conv.atom_wt(wt);
  auto oxide = [&](int i) {
    const auto k = static_cast<size_t>(i);
    // Element wt% times (cation mass + oxygens per cation × O mass) / cation mass gives oxide wt%.
    return wt.Val[k] * (CationMasses[k] + OxygenPerCation[k] * MassO()) / CationMasses[k];
  };
  const double sio2 = oxide(oxSiO2);
  const double alkali = oxide(oxNa2O) + oxide(oxK2O);
  // H wt% divided by the H mass gives gram-atoms, and times the H2O mass per H atom gives H2O wt%.
  const double h2o = wt.Volatiles[volH].value / VolatileMasses[volH] *
                     (VolatileMasses[volH] + VolatileOxygen[volH] * MassO());
  // E.g. SiO2 50, alkalis 4 and no H2O give BFe = -3.25 + 1.4 + 0.208 = -1.642 and BMg = -2.106 +
  // 0.95 + 0.32 = -0.836.
  BFe_ = -3.25 + 0.028 * sio2 + 0.052 * alkali - 0.028 * h2o;
  BMg_ = -2.106 + 0.019 * sio2 + 0.08 * alkali - 0.028 * h2o;
  // wt is turned back into element amounts and then into cation fractions, which become X.
  Conv.wt_atom(wt);
  Conv.atom_frac(wt);
  X = wt.Val;
  Falling.Begin(2.0 / 3);
  Falling.Add(X[oxMgO], 3063.2, BMg_, 273.15);
  Falling.Add(X[oxFeO], 2556.4, BFe_, 273.15);
}

// ---- Putirka 2005 (A-B) ----

TModelOlivine_Putirka2005ab::TModelOlivine_Putirka2005ab()
    : TOlivineTwoCoefficientModel("Putirka 2005 (A-B)", "Put05ab ", 0.001) {
  Tmin = 100 + kCelsiusToKelvin;
  Tmax = 2500 + kCelsiusToKelvin;
}

void TModelOlivine_Putirka2005ab::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  X = x.Val;
  Falling.Begin(2.0 / 3);
  Falling.Add(X[oxMgO], 4490.5, -2.02, 273.15);
  Falling.Add(X[oxFeO], 3793.3, -2.66, 273.15);
}

// ---- Ariskin et al. 1986 ----

TModelOlivine_Ariskin1986::TModelOlivine_Ariskin1986()
    : TOlivineTwoCoefficientModel("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

void TModelOlivine_Ariskin1986::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  // The fourth root of the melt's Al/Si gram-atom ratio; e.g. Al/Si = 0.3 gives 0.740.
  AlSi4_ = std::pow(melt.Val[oxAl2O3] / melt.Val[oxSiO2], 0.25);
  const double f = std::sqrt(X[oxSiO2]) * AlSi4_;
  Falling.Begin(1);
  Falling.Add(X[oxMgO] * f, 5945, -2.56);
  Falling.Add(X[oxFeO] * f, 7139, -4.5);
}

double TModelOlivine_Ariskin1986::Residual(double T) const {
  // The constant is 1, and both products are scaled by √X_Si and (Al/Si)^(1/4), the same factor f
  // given to Falling.
  return 1 - (std::exp(lnDFe(T)) * X[oxFeO] + std::exp(lnDMg(T)) * X[oxMgO]) * std::sqrt(X[oxSiO2]) * AlSi4_;
}

// ---- Nielsen 1988 ----

TModelOlivine_Nielsen1988::TModelOlivine_Nielsen1988()
    : TOlivineTwoCoefficientModel("Nielsen 1988", "Niels88 ", 0.001) {}

namespace {
double Nielsen88DMn(double T) {
  return std::exp(8655 / T - 6.5);
}
double Nielsen88DCr(double T) {
  return std::exp(9242 / T - 5.47);
}
}  // namespace

void TModelOlivine_Nielsen1988::Prepare(const TAnalysis& melt, double) {
  const double fe2 = melt.Val[oxFeO], fe3 = melt.Val[oxFe2O3];
  // c divides the Cr term: all-ferrous iron gives 1, Fe2+/(Fe2+ + Fe3+) = 0.95 gives 3.5, and 0.9
  // or less reaches the cap of 5.
  c_ = std::min(51 - 50 * fe2 / (fe2 + fe3), 5.0);
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  const double si = std::sqrt(X[oxSiO2]);
  Falling.Begin(2.0 / 3);
  Falling.Add(si * X[oxFeO], 5609, -4.22);
  Falling.Add(si * X[oxMgO], 5511, -2.96);
  Falling.Add(X[oxMnO], 8655, -6.5);
  Falling.Add(X[oxCr2O3] / c_, 9242, -5.47);
  // With a = b = 0 the exponential is 1, so this term is the constant 0.018 X_Ti + 0.002 of
  // Residual.
  Falling.Add(0.018 * X[oxTiO2] + 0.002, 0, 0);
}

double TModelOlivine_Nielsen1988::Residual(double T) const {
  return 2.0 / 3 - std::sqrt(X[oxSiO2]) * (std::exp(lnDFe(T)) * X[oxFeO] + std::exp(lnDMg(T)) * X[oxMgO]) -
         Nielsen88DMn(T) * X[oxMnO] - Nielsen88DCr(T) * X[oxCr2O3] / c_ - 0.018 * X[oxTiO2] - 0.002;
}

TMineralFormula TModelOlivine_Nielsen1988::Mineral(double T) const {
  TMineralFormula f;
  auto& p = f.p;
  const double fo = Forsterite(T);
  // Mn and Cr use their D at T, Ti a fixed 0.018, and the 0.002 of Residual becomes the olivine's
  // Ca; Mg and Fe share the rest of 2/3 by fo.
  p[oxMnO] = Nielsen88DMn(T) * X[oxMnO];
  p[oxCr2O3] = Nielsen88DCr(T) * X[oxCr2O3] / c_;
  p[oxTiO2] = 0.018 * X[oxTiO2];
  p[oxCaO] = 0.002;
  const double s = 2.0 / 3 - p[oxMnO] - p[oxCr2O3] - p[oxTiO2] - p[oxCaO];
  p[oxMgO] = fo * s;
  p[oxFeO] = s - p[oxMgO];
  p[oxSiO2] = 1.0 / 3;
  f.Predict({oxSiO2, oxTiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3});
  return f;
}

// ---- Nielsen 1985 ----

TModelOlivine_Nielsen1985::TModelOlivine_Nielsen1985()
    : TOlivineTwoCoefficientModel("Nielsen 1985", "Niels85 ", 0.001) {}

namespace {
double Nielsen85DMn(double T) {
  return std::exp(9091 / T - 6.7);
}
}  // namespace

void TModelOlivine_Nielsen1985::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  const double si = std::sqrt(X[oxSiO2]);
  Falling.Begin(2.0 / 3);
  Falling.Add(si * X[oxFeO], 6874, -4.97);
  Falling.Add(si * X[oxMgO], 6700, -3.73);
  Falling.Add(si * X[oxMnO], 9091, -6.7);
}

double TModelOlivine_Nielsen1985::Residual(double T) const {
  return 2.0 / 3 - std::sqrt(X[oxSiO2]) * (std::exp(lnDFe(T)) * X[oxFeO] + std::exp(lnDMg(T)) * X[oxMgO] +
                                           Nielsen85DMn(T) * X[oxMnO]);
}

TMineralFormula TModelOlivine_Nielsen1985::Mineral(double T) const {
  TMineralFormula f;
  auto& p = f.p;
  // Mn carries √X_Si as in Residual; Mg and Fe split what Mn leaves of 2/3.
  p[oxMnO] = Nielsen85DMn(T) * X[oxMnO] * std::sqrt(X[oxSiO2]);
  p[oxMgO] = Forsterite(T) * (2.0 / 3 - p[oxMnO]);
  p[oxFeO] = 2.0 / 3 - p[oxMnO] - p[oxMgO];
  p[oxSiO2] = 1.0 / 3;
  f.Predict({oxSiO2, oxFeO, oxMnO, oxMgO});
  return f;
}

// ---- Sobolev & Slutsky 1984 ----

TModelOlivine_Sobolev_Slutsky1984::TModelOlivine_Sobolev_Slutsky1984()
    : TOlivineTwoCoefficientModel("Sobolev & Slutsky 1984", "Sobol84 ", 0.001) {
  pressure_allow = true;
}

void TModelOlivine_Sobolev_Slutsky1984::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  X = x.Val;
  P_ = P;
  Falling.Begin(2.0 / 3);
  // P enters b in kbar: 10 kbar raises b_Mg from -3.464 to -3.332 and b_Fe from -3.158 to -3.096.
  Falling.Add(X[oxMgO], 7348, -3.464 + 0.0132 * P_ / 1000);
  Falling.Add(X[oxFeO], 5150, -3.158 + 0.0062 * P_ / 1000);
}

// ---- Roeder & Emslie 1970 ----

TModelOlivine_Roedder_Emslie1970::TModelOlivine_Roedder_Emslie1970()
    : TOlivineTwoCoefficientModel("Roeder & Emslie 1970", "RoEms70 ", 0.001) {}

void TModelOlivine_Roedder_Emslie1970::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_mol(x.Val);
  Conv.atom_frac(x);
  X = x.Val;
  Falling.Begin(2.0 / 3);
  Falling.Add(X[oxMgO], 8612, -4.306);
  Falling.Add(X[oxFeO], 9005, -5.756);
}

// ---- Nathan & Van Kirk 1978 ----

TModelOlivine_Nathan1978::TModelOlivine_Nathan1978()
    : TModelOlivineBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

void TModelOlivine_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&, double& T) {
  TAnalysis& x = Amounts(ReadMelt(Assemblage));
  Conv.atom_frac(x);
  const auto& X = x.Val;
  T = 1022 + 88 * X[oxAl2O3] - 953 * X[oxTiO2] + 149 * X[oxFe2O3] + 62 * X[oxFeO] + 1208 * X[oxMgO] +
      345 * X[oxCaO] - 872 * X[oxNa2O] - 274 * X[oxK2O] +
      50 * std::log(std::cbrt((X[oxMgO] + X[oxFeO]) * (X[oxMgO] + X[oxFeO]) * X[oxSiO2])) +
      1346 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) + kCelsiusToKelvin;
  CheckTemperature(T);
}

void TModelOlivine_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& fo) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const double ratio = melt.Val[oxMgO] / melt.Val[oxFeO];
  TMineralFormula f;
  // The olivine's Mg/Fe is 3.33 times the melt's; equal melt Mg and Fe give Fe 0.154, Mg 0.513 and
  // fo 0.769.
  f.p[oxFeO] = (2.0 / 3) / (3.33 * ratio + 1);
  f.p[oxMgO] = 3.33 * ratio * f.p[oxFeO];
  f.p[oxSiO2] = 1.0 / 3;
  f.Predict({oxSiO2, oxFeO, oxMgO});
  fo = f.p[oxMgO] / (f.p[oxMgO] + f.p[oxFeO]);
  CheckOlivine(f, fo);
  StoreMineralComposition(Assemblage, phOlivine, f);
}

// ---- Olivine from an exchange coefficient ----

TModelOlivine_Kd::TModelOlivine_Kd() : TModelOlivineBase("for internal use", "don't use it", 0.0001) {
  h2o_allow = true;
}

TModelOlivine_Kd::TModelOlivine_Kd(TRegistry& owner) : TModelOlivine_Kd() {
  Owner = &owner;
}

double TModelOlivine_Kd::ToplisKd(const TAnalysis& melt, double T, double P) {
  // The melt's Mg number from its gram-atoms, used in the K-dependent term of f.
  const double m = melt.Val[oxMgO] / (melt.Val[oxMgO] + melt.Val[oxFeO]);
  TAnalysis& x = Amounts(melt);
  Conv.atom_mol(x.Val);
  Conv.atom_frac(x);
  // s and n are the Si and alkali fractions after atom_mol; the SiO2* form below switches at s =
  // 0.6.
  const double s = x.Val[oxSiO2], n = x.Val[oxNa2O] + x.Val[oxK2O];
  // SiO2* of Toplis 2005: SiO2 mol% adjusted for the alkalis, then for H2O.
  double si = s <= 0.6 ? 100 * s + 10000 * n * n * (0.46 / (1 - s) - 0.93) + 9.69 - 5.33 / (1 - s)
                       : 100 * s + 100 * n * ((11 - 5.5 / (1 - s)) * std::exp(-13 * n) - 1);
  // The water term adds 0.8 times the melt's hydrogen mass per 100 g, i.e. gram-atoms times the H
  // mass.
  si += 0.8 * (melt.Volatiles[volH].value * VolatileMasses[volH]);

  // These are the parts of ln K that do not depend on K; f adds ln K and the Mg-number term, and
  // its root is the Kd.
  const double constant = (6766 / T + 7.34) / kR - std::log(0.036 * si - 0.22) - 0.035 * (P - 1) / (kR * T);
  auto f = [&](double K) {
    return std::log(K) + constant - 360.8166579910306 / T * (K / m - 1 - K) / (K / m + 1 - K);
  };
  // Bisection on [0.0001, 0.9999] keeps the half whose ends differ in sign, with flo holding the
  // sign at lo. With Taccur = 0.0001 the width 0.9998/2^n stops it after 14 halvings. An exact
  // zero returns at once, and with no sign change lo keeps rising toward 0.9999.
  double lo = 0.0001, hi = 0.9999;
  double flo = f(lo);
  for (int cycle = 1; cycle <= 101; ++cycle) {
    const double mid = (lo + hi) / 2;
    const double fm = f(mid);
    if (fm == 0) return mid;
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
    if (hi - lo <= Taccur) break;
  }
  return (lo + hi) / 2;
}

void TModelOlivine_Kd::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  auto& opt = State().ThreadParameters.OlivModels;
  const double P = ModelPressure(Assemblage);
  // Each selected option overwrites opt.Kd in the shared thread options, so with several set,
  // Toplis beats the function and the function beats SD94. With none set, the stored Kd is used;
  // SD94 at 1200 °C gives 0.291.
  if (opt.KdSD94) opt.Kd = 0.0001853 * (T - kCelsiusToKelvin) + 0.069;  // Sobolev & Danyushevsky 1994
  // P / 1000 puts the pressure term in kbar.
  if (opt.KdFunct) opt.Kd = std::exp(opt.AForKd / T + opt.BForKd * (P / 1000) / T + opt.CForKd);
  if (opt.KdToplis) opt.Kd = ToplisKd(melt, T, P);
  // fo = Mg / (Mg + Kd·Fe); e.g. Kd 0.3 with equal melt Mg and Fe gives 0.769.
  fo = melt.Val[oxMgO] / (melt.Val[oxMgO] + opt.Kd * melt.Val[oxFeO]);
  const TMineralFormula olivine = StandardOlivine(fo);
  CheckOlivine(olivine, fo);
  StoreMineralComposition(Assemblage, phOlivine, olivine);
}

}  // namespace magmarin
