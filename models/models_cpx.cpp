/*
 * Clinopyroxene liquidus and composition models. Most are search models: Get_Temperature runs the
 * base search of Residual over [kTmin, kTmax], and Get_Mineral_Composition calls Prepare on the
 * melt, evaluates Mineral at T, checks it and writes it. The exchange, Weaver & Langmuir and
 * Nielsen kinds each turn the melt into their own cation fractions in Prepare, kept in X and P_,
 * which Residual and Mineral then read. Their Falling terms repeat the residual's terms.
 * Danyushevsky 2001 runs an Ariskin et al. 1986 clinopyroxene model and a Ford 1983 olivine model
 * inside itself, and Nathan & Van Kirk 1978 uses closed formulas.
 */
#include "models/models_cpx.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/descriptors.h"
#include "models/models_ol.h"

namespace magmarin {

namespace {

constexpr double kCelsiusToKelvin = 273.15;
// The bracket of every clinopyroxene search, K.
constexpr double kTmin = 100, kTmax = 2500;

// What every clinopyroxene holds, for the descriptors (Majors_Set).
const std::initializer_list<int> kClinopyroxeneOxides = {oxSiO2, oxFeO, oxMgO, oxCaO};

double MassO() {
  return VolatileMasses[volO];
}

// Melt H2O, wt%, from its H (gram-atoms per 100 g).
double MeltH2O(const TAnalysis& melt) {
  // Each gram-atom of H counts with its own mass plus VolatileOxygen[volH] gram-atoms of oxygen,
  // giving grams of water per 100 g of melt, which is wt%.
  return melt.Volatiles[volH].value * (VolatileMasses[volH] + VolatileOxygen[volH] * MassO());
}

// The search returns a bound of its bracket exactly when it found no root there (a root is the
// midpoint of its last bracket, strictly inside).
bool IsNoSolutionFallback(double T) {
  // Exact equality holds because the search returns the constant itself. The constructor sets the
  // search bracket from the same kTmin and kTmax, so the two must change together.
  return T == kTmin || T == kTmax;
}

double MgNumber(const TMineralFormula& cpx) {
  // Mg / (Mg + Fe) on the written amounts: Mg 0.8 and Fe 0.2 give 0.8.
  return cpx.p[oxMgO] / (cpx.p[oxMgO] + cpx.p[oxFeO]);
}

// A clinopyroxene with a negative amount of a cation is no mineral: the model cannot give one.
void CheckContents(TModel& model, const TMineralFormula& cpx) {
  for (size_t i = 0; i < NOxides; ++i) {
    // The negated test lets a NaN pass, so only a true negative amount is reported, and only the
    // first one in oxide order.
    if (!(cpx.p[i] < 0)) continue;
    model.Flag_FindSolution = false;
    model.SError_Message =
        "Model " + model.SName +
        " cannot be applied to this melt: the clinopyroxene it gives holds a negative amount of " +
        Trim(OxideNames[i]) + ".";
    throw EModelError_GetComposition(model.SError_Message);
  }
}

// A model of another kind run for one call inside a clinopyroxene model: it shares the caller's run
// state and tolerance, and carries the caller's name, so that what it reports (no root, a melt it
// cannot take) names the model the user chose.
const TAnalysis& PhaseOf(const TAssemblage& Assemblage, int phase) {
  // Returns the first analysis whose Phase matches the name and throws std::logic_error when none
  // does.
  for (const TAnalysis& a : Assemblage.Data)
    if (a.Phase == PhaseNames[static_cast<size_t>(phase)]) return a;
  throw std::logic_error(std::string("no phase ") + PhaseNames[static_cast<size_t>(phase)]);
}

template <typename TInner>
TInner* Inner(std::unique_ptr<TInner>& slot, const TModel& owner) {
  TInner& m = InnerModel(slot, owner);
  m.Taccur = owner.Taccur;
  if (m.SName != owner.SName) m.SName = owner.SName;
  return &m;
}

}  // namespace

// ---- The searching models ----

TClinopyroxeneSearchModel::TClinopyroxeneSearchModel(const char* name, const char* shortName, double taccur)
    : TMineralSearchModel(phClinopyroxene, name, shortName, taccur, kClinopyroxeneOxides) {
  // These override the base bracket for every clinopyroxene search, and IsNoSolutionFallback
  // compares results against exactly these bounds.
  Tmin = kTmin;
  Tmax = kTmax;
}

double TClinopyroxeneSearchModel::Parameter(const TMineralFormula& cpx) const {
  return MgNumber(cpx);
}

void TClinopyroxeneSearchModel::Write(TAssemblage& Assemblage, const TMineralFormula& cpx) const {
  StoreMineralComposition(Assemblage, phClinopyroxene, cpx);
}

void TClinopyroxeneSearchModel::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                                double& T) {
  // The Weaver & Langmuir residual has no Si term and would give a liquidus without silica.
  if (!Flag_FindSolution && !(ReadMelt(Assemblage).Val[oxSiO2] > 0)) NotApplicable(true);
  // The base search returns a bracket bound when it finds no root, and callers test for that bound
  // with IsNoSolutionFallback.
  TMineralSearchModel::Get_Temperature(Assemblage, caller, T);
}

void TClinopyroxeneSearchModel::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) {
  if (!(ReadMelt(Assemblage).Val[oxSiO2] > 0)) NotApplicable(false);
  // Prepare must run before Mineral, because Mineral reads the X and P_ that Prepare sets from
  // this melt at the model's pressure.
  Prepare(ReadMelt(Assemblage), ModelPressure(Assemblage));
  const TMineralFormula cpx = Mineral(T);
  mgn = Parameter(cpx);
  CheckMineral(cpx, mgn);
  // CheckContents throws before Write, so a clinopyroxene with a negative amount never reaches the
  // assemblage.
  CheckContents(*this, cpx);
  Write(Assemblage, cpx);
}

// ---- A. The Ariskin kind ----

void TClinopyroxeneExchangeModel::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = OxidesAndSulfide(melt);
  Conv.at_fr_aris(x, SName, State());
  // X keeps the two-lattice fractions that lnD, AlTerm, Residual and Mineral read until the next
  // Prepare.
  X = x.Val;
  P_ = P;
  Falling.Begin(0.5);
  // P_ is assigned first because the Ariskin et al. 1993 Exchange reads it.
  const TExchange k = Exchange();
  Falling.Add(X[oxMgO] * X[oxSiO2] / 2, k.Mg.a, k.Mg.b);
  Falling.Add(X[oxFeO] * X[oxSiO2] / 2, k.Fe.a, k.Fe.b);
  Falling.Add(X[oxCaO] * X[oxSiO2] / 2, k.Ca.a, k.Ca.b);
  // Each Add repeats one term of Residual as factor × exp(a/T + b) below the constant 0.5. The
  // Ariskin 1993 Al term 0.2 X_Al enters as exponent {0, 0} with factor 0.2.
  Falling.Add(k.AlFactor * X[oxAl2O3] / 2, k.Al.a, k.Al.b);
}

double TClinopyroxeneExchangeModel::Residual(double T) const {
  const double sites =
      std::exp(lnDMg(T)) * X[oxMgO] + std::exp(lnDFe(T)) * X[oxFeO] + std::exp(lnDCa(T)) * X[oxCaO];
  // At a root, pMg + pFe + pCa = 0.5 − pAl/2 in Mineral's terms. Adding pSi = 0.5 − pAl/2 and pAl
  // then gives cations summing to 1 at the liquidus.
  return 0.5 - sites * X[oxSiO2] / 2 - AlTerm(T) / 2;
}

TMineralFormula TClinopyroxeneExchangeModel::Mineral(double T) const {
  TMineralFormula f;
  auto& p = f.p;
  p[oxMgO] = 0.5 * std::exp(lnDMg(T)) * X[oxMgO] * X[oxSiO2];
  p[oxFeO] = 0.5 * std::exp(lnDFe(T)) * X[oxFeO] * X[oxSiO2];
  p[oxCaO] = 0.5 * std::exp(lnDCa(T)) * X[oxCaO] * X[oxSiO2];
  p[oxAl2O3] = AlTerm(T);
  // Al takes Si's place on the tetrahedral half, two Al for each Si removed.
  p[oxSiO2] = 0.5 - p[oxAl2O3] / 2;
  f.Predict({oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO});
  return f;
}

// ---- B. The Weaver & Langmuir kind ----

void TClinopyroxeneWeaverLangmuirModel::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_wl(x);
  X = x.Val;
  // Exponents reads P_ in Langmuir et al. 1992, so P_ must be set before it is called.
  P_ = P;
  // A melt with Al > Na + 2 Ca or Na > Al has a negative Ca or Al component: a factor below 0
  // declares nothing, as the residual then need not be monotonic.
  const TExponents e = Exponents();
  Falling.Begin(1);
  Falling.Add(2 * X[oxMgO], e.Mg.a, e.Mg.b);
  Falling.Add(2 * X[oxFeO] * e.FeFactor, e.Fe.a, e.Fe.b);
  Falling.Add(2 * X[oxNa2O], e.Na.a, e.Na.b);
  Falling.Add(X[oxTiO2], e.Ti.a, e.Ti.b);
  Falling.Add(X[oxCaO], e.Ca.a, e.Ca.b);
  // The Fe factor carries FeFactor, which is 1 in Langmuir 1992, where Fe's own exponent holds the
  // −1.43, and 0.24 in Weaver & Langmuir 1990, where Fe shares Mg's exponent, matching E in each.
  Falling.Add(1.33 * X[oxAl2O3], e.Al.a, e.Al.b);
}

double TClinopyroxeneWeaverLangmuirModel::Residual(double T) const {
  const TTerms e = E(T);
  return 1 - 2 * (X[oxMgO] * e.Mg + X[oxFeO] * e.Fe + X[oxNa2O] * e.Na) - X[oxTiO2] * e.Ti - X[oxCaO] * e.Ca -
         1.33 * X[oxAl2O3] * e.Al;
}

TMineralFormula TClinopyroxeneWeaverLangmuirModel::Mineral(double T) const {
  const TTerms e = E(T);
  TMineralFormula f;
  auto& p = f.p;
  const double na = X[oxNa2O] * e.Na, al = X[oxAl2O3] * e.Al;
  p[oxMgO] = X[oxMgO] * e.Mg;
  p[oxFeO] = X[oxFeO] * e.Fe;
  p[oxTiO2] = X[oxTiO2] * e.Ti;
  p[oxNa2O] = 0.5 * na;
  // The 1.33 X_Al e_Al of the residual splits two thirds to Al and one third to Ca. Na brings an
  // equal amount of Al, as in jadeite.
  p[oxAl2O3] = 0.5 * na + 2.0 / 3 * al;
  p[oxCaO] = 0.5 * X[oxCaO] * e.Ca + 1.0 / 3 * al;
  // Si balances Mg, Fe, Ca and the Na-Al pair, one Si for each.
  p[oxSiO2] = p[oxMgO] + p[oxFeO] + p[oxCaO] + na;
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMgO, oxCaO, oxNa2O});
  return f;
}

// ---- C. The Nielsen kind ----

void TClinopyroxeneNielsenModel::Prepare(const TAnalysis& melt, double) {
  // The iron ratio comes from the melt amounts before any conversion.
  const double fe2 = melt.Val[oxFeO], fe3 = melt.Val[oxFe2O3];
  // c_ multiplies the Cr term. An all-ferrous melt gives 51 − 50 = 1, and a ferrous share of 0.95
  // gives 51 − 47.5 = 3.5. Shares above 0.92 reach the cap of 5.
  c_ = std::min(51 - 50 * fe2 / (fe2 + fe3), 5.0);
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
}

TClinopyroxeneNielsenModel::TTerms TClinopyroxeneNielsenModel::Terms(double T) const {
  const double si2 = X[oxSiO2] * X[oxSiO2];
  TTerms t;
  t.Al = std::exp(23350 / T - 18.54) * X[oxAl2O3];
  t.Cr = std::exp(36000 / T - 24.7) * X[oxCr2O3] * c_;
  t.Ti = std::exp(12550 / T - 10.2) * X[oxTiO2];
  t.En = std::exp(22719 / T - 15.18) * X[oxMgO] * X[oxMgO] * si2;
  t.Fs = std::exp(12711 / T - 10.0) * X[oxFeO] * X[oxFeO] * si2;
  t.Di = std::exp(11737 / T - 5.45) * X[oxCaO] * X[oxMgO] * si2;
  t.Hd = std::exp(8317 / T - 5.01) * X[oxCaO] * X[oxFeO] * si2;
  t.Mn = std::exp(9600 / T - 7.55) * X[oxMnO];  // Nielsen 1988 only
  t.Na = std::exp(6800 / T - 7.4) * X[oxNa2O];  // Nielsen 1988 only
  // z = Hd / (Di + Hd), the Fe share of the Ca-bearing pair.
  t.z = 1 / (t.Di / t.Hd + 1);
  return t;
}

double TClinopyroxeneNielsenModel::Nielsen1985Residual(const TTerms& t) const {
  // The enstatite denominator falls to zero as z + Al + Ti + Cr approaches 1, and the residual has
  // a pole there.
  return 1 - t.Fs / t.z - t.En / (1 - t.z - t.Al - t.Ti - t.Cr) - t.Hd / t.z;
}

void TClinopyroxeneNielsenModel::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                                 double& T) {
  TClinopyroxeneSearchModel::Get_Temperature(Assemblage, caller, T);
  // The check runs only after a root has been found. Here T is used unchanged; a failing check
  // only sets SError_Message and throws nothing.
  if (Flag_FindSolution || IsNoSolutionFallback(T)) return;
  const TTerms t = Terms(T);
  if (1 - t.z - t.Al - t.Ti - t.Cr <= 0)
    SError_Message =
        "Model " + SName + ": the temperature found, " + FixedDigits(T - kCelsiusToKelvin, 6, 2) +
        " oC, lies below the pole of the enstatite term, where the clinopyroxene components overfill "
        "their sites; it is not a clinopyroxene liquidus of this melt.";
}

// ---- Danyushevsky 2001 ----

TModelClinoPyroxene_Danyushevsky2001::TModelClinoPyroxene_Danyushevsky2001()
    : TMineralModel(phClinopyroxene, "Danyushevsky 2001", "Danyus01", 0.001, kClinopyroxeneOxides) {
  pressure_allow = true;
  h2o_allow = true;
  mineral_Cr_not_from_melt = true;
}

TModelClinoPyroxene_Danyushevsky2001::~TModelClinoPyroxene_Danyushevsky2001() = default;

void TModelClinoPyroxene_Danyushevsky2001::Get_Temperature(const TAssemblage& Assemblage,
                                                           const std::string& caller, double& T) {
  // The search works on a member copy, so setting it to 1 bar below leaves the caller's assemblage
  // untouched.
  TAssemblage& copy = copy_;
  copy = Assemblage;
  TModelClinoPyroxene_Ariskin1986* ariskin = Inner(ariskin_, *this);
  TModelOlivine_Ford1983* ford = Inner(ford_, *this);
  double olivineP = 0, olivine1 = 0;
  auto keepWarnings = [&] {
    // The Ford message comes second in the list, so when both inner models warn, the Ford warning
    // is the one kept.
    for (const std::string* w : {&ariskin->SError_Message, &ford->SError_Message})
      if (!w->empty()) SError_Message = *w;
  };
  try {
    ariskin->Get_Temperature(copy, caller, T);
    // Each later search runs only when the earlier ones found a root. The variables of searches
    // that do not run stay 0.
    if (!IsNoSolutionFallback(T)) ford->Get_Temperature(copy, caller, olivineP);
    copy.Parameters.pressure.value = 1;
    // The olivine liquidus is found again at 1 bar on the same copy; the difference olivineP −
    // olivine1 carries the pressure effect into the correction.
    if (!IsNoSolutionFallback(T) && !IsNoSolutionFallback(olivineP))
      ford->Get_Temperature(copy, caller, olivine1);
  } catch (const EModelError_GetT&) {
    keepWarnings();
    throw;
  }
  keepWarnings();
  // No clinopyroxene or no olivine liquidus: the correction has no value, and the fallback of the
  // search that found no root stands, uncorrected.
  for (double found : {T, olivineP, olivine1}) {
    if (!IsNoSolutionFallback(found)) continue;
    T = found;
    return;
  }
  // The pressure and melt come from the caller's assemblage, because the copy's pressure is now 1
  // bar.
  const double P = ModelPressure(Assemblage);
  // Example: T = 1473.15 K, olivine1 = 1523.15 K (1250 °C), olivineP = 1533.15 K and P = 1001 bar
  // give 119.04 − 108.81 + 5.49 + 10 = +25.72, so T becomes 1498.87 K.
  T += 0.09523 * (olivine1 - kCelsiusToKelvin) - 108.81 + (P - 1) / 182 + (olivineP - olivine1);
  const TAnalysis& melt = ReadMelt(Assemblage);
  // Applied only when the melt holds H. For example, 1 wt% H2O lowers T by 74.403 K.
  if (melt.Volatiles[volH].value > 0) T -= 74.403 * std::pow(MeltH2O(melt), 0.352);
  CheckTemperature(T);
}

void TModelClinoPyroxene_Danyushevsky2001::Get_Mineral_Composition(TAssemblage& Assemblage, double,
                                                                   double& mgn) {
  // The clinopyroxene of the Ariskin et al. 1986 liquidus, whatever T was asked, written into a
  // scratch assemblage of the melt alone: nothing reaches the caller's unless all goes well.
  TModelClinoPyroxene_Ariskin1986* ariskin = Inner(ariskin_, *this);
  TAssemblage& scratch = scratch_;
  scratch.Name = Assemblage.Name;
  scratch.Parameters = Assemblage.Parameters;
  // The scratch assemblage holds only the caller's melt, with the caller's name and parameters, so
  // the Ariskin liquidus does not depend on the other phases.
  scratch.Data.assign(1, ReadMelt(Assemblage));
  double TA = 0;
  try {
    ariskin->Get_Temperature(scratch, "not used", TA);
    // The composition is taken at the Ariskin liquidus TA, and the T passed to this method is
    // ignored.
    if (!IsNoSolutionFallback(TA)) ariskin->Get_Mineral_Composition(scratch, TA, mgn);
  } catch (const EModelError_GetT&) {
    // A liquidus failure is reported as a composition error, with the inner model's message.
    SError_Message = ariskin->SError_Message;
    throw EModelError_GetComposition(SError_Message);
  } catch (const EModelError_GetComposition&) {
    SError_Message = ariskin->SError_Message;
    throw;
  }
  if (IsNoSolutionFallback(TA)) {
    SError_Message =
        "Model " + SName + " has no clinopyroxene liquidus for this melt: no clinopyroxene is written.";
    throw EModelError_GetComposition(SError_Message);
  }
  if (!ariskin->SError_Message.empty()) SError_Message = ariskin->SError_Message;

  // The written clinopyroxene as cation fractions.
  TAnalysis& q = Amounts(PhaseOf(scratch, phClinopyroxene));
  // atom_frac turns the written clinopyroxene into cation fractions, which are then scaled and
  // extended with minor elements.
  Conv.atom_frac(q);
  TMineralFormula f;
  auto& p = f.p;
  p = q.Val;

  // Minor elements from the Mg number, for those the melt holds (two-lattice fractions).
  TAnalysis& x = Amounts(ReadMelt(Assemblage));
  Conv.at_fr_aris(x, SName, State());
  const auto& X = x.Val;
  // Each minor cation is linear in the Mg number and divided by 4. For example, Mg# 0.8 gives Ti
  // max(0.01769, 0.004)/4 = 0.00442, with the floor holding Ti at 0.001 or more when the melt has
  // Ti.
  const double qTi = X[oxTiO2] > 0 ? std::max(-0.13941 * mgn + 0.12922, 0.004) / 4 : 0;
  const double qNa = X[oxNa2O] > 0 ? (-0.027342 * mgn + 0.037723) / 4 : 0;
  const double qMn = X[oxMnO] > 0 ? (-0.019554 * mgn + 0.021829) / 4 : 0;
  double qCr = 0;
  if (X[oxCr2O3] > 0) {
    // w is the Cr fraction times the mass of CrO1.5, the threshold quantity of the linear branch.
    const double w = X[oxCr2O3] * (CationMasses[oxCr2O3] + 1.5 * MassO());
    // For example, Mg# 0.8 gives exp(14.27) × 3.8495e-9 / 4 ≈ 0.00152, and w = 0.02 then scales it
    // by 0.4.
    qCr = std::exp(17.837 * mgn) * 3.8495e-09 / 4;
    if (!(w > 0.05)) qCr *= 20 * w;  // falls linearly to 0 with w; both branches meet at 0.05
  }
  const double scale = 1 - qTi - qMn - qNa - qCr;
  // The five major cations shrink by the share the minor ones take, so if they summed to 1 the
  // total stays 1.
  for (int i : {oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO}) p[static_cast<size_t>(i)] *= scale;
  p[oxTiO2] = qTi;
  p[oxNa2O] = qNa;
  p[oxMnO] = qMn;
  p[oxCr2O3] = qCr;
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3});
  CheckMineral(f, mgn);
  CheckContents(*this, f);
  StoreMineralComposition(Assemblage, phClinopyroxene, f);
}

// ---- Ariskin et al. 1993 ----

TModelClinoPyroxene_Ariskin1993::TModelClinoPyroxene_Ariskin1993()
    : TClinopyroxeneExchangeModel("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

namespace {
// 2.8 cal/bar per mole in each exchange term, written as 2.8 x 0.0239 (cal per bar cm3) / R.
double Ariskin1993Pressure(double P) {
  return 2.8 * 0.0239 * P / 1.986;
}
}  // namespace

double TModelClinoPyroxene_Ariskin1993::lnDMg(double T) const {
  // At 1000 bar the pressure term is 2.8 × 0.0239 × 1000 / 1.986 ≈ 33.7, which raises the
  // numerator of ln D_Mg to about 8554.7.
  return (8521 + Ariskin1993Pressure(P_)) / T - 5.16;
}
double TModelClinoPyroxene_Ariskin1993::lnDFe(double T) const {
  return (13535 + Ariskin1993Pressure(P_)) / T - 9.87;
}
double TModelClinoPyroxene_Ariskin1993::lnDCa(double T) const {
  return (2408 + Ariskin1993Pressure(P_)) / T - 1.24;
}
double TModelClinoPyroxene_Ariskin1993::AlTerm(double) const {
  return 0.2 * X[oxAl2O3];
}

TClinopyroxeneExchangeModel::TExchange TModelClinoPyroxene_Ariskin1993::Exchange() const {
  const double p = Ariskin1993Pressure(P_);
  // These must match lnD and AlTerm term for term, since Prepare builds the Falling terms from
  // them.
  return {{8521 + p, -5.16}, {13535 + p, -9.87}, {2408 + p, -1.24}, {0, 0}, 0.2};
}

void TModelClinoPyroxene_Ariskin1993::Write(TAssemblage& Assemblage, const TMineralFormula& cpx) const {
  // P_ is the pressure stored by the last Prepare, so Write must follow Prepare for the same melt.
  StoreMineralComposition(Assemblage, phClinopyroxene, WithPressureAlumina(cpx, P_));
}

// ---- Langmuir et al. 1992 ----

TModelClinoPyroxene_Langmuir1992::TModelClinoPyroxene_Langmuir1992()
    : TClinopyroxeneWeaverLangmuirModel("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TClinopyroxeneWeaverLangmuirModel::TTerms TModelClinoPyroxene_Langmuir1992::E(double T) const {
  // Fe shares Mg's temperature dependence with ln offset −1.43, a factor of about 0.239.
  const double lnMg = (8745 + 0.0484 * P_) / T - 5.25;
  return {std::exp(lnMg),
          std::exp(lnMg - 1.43),
          std::exp((11713 + 0.168 * P_) / T - 10.3),
          std::exp((2381 + 0.122 * P_) / T - 2.92),
          std::exp((4106 + 0.00875 * P_) / T - 1.73),
          std::exp((5568 + 0.157 * P_) / T - 5.3)};
}

// ---- Weaver & Langmuir 1990 ----

TModelClinoPyroxene_Weaver_Langmuir1990::TModelClinoPyroxene_Weaver_Langmuir1990()
    : TClinopyroxeneWeaverLangmuirModel("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TClinopyroxeneWeaverLangmuirModel::TExponents TModelClinoPyroxene_Langmuir1992::Exponents() const {
  // These repeat E's terms for Prepare: the Fe exponent folds in the −1.43, and the FeFactor is 1.
  return {{8745 + 0.0484 * P_, -5.25}, {8745 + 0.0484 * P_, -5.25 - 1.43}, 1,
          {11713 + 0.168 * P_, -10.3}, {2381 + 0.122 * P_, -2.92},         {4106 + 0.00875 * P_, -1.73},
          {5568 + 0.157 * P_, -5.3}};
}

TClinopyroxeneWeaverLangmuirModel::TExponents TModelClinoPyroxene_Weaver_Langmuir1990::Exponents() const {
  // Fe takes Mg's exponent with FeFactor 0.24, matching 0.24 × mg in E.
  return {{8745, -5.25}, {8745, -5.25}, 0.24, {11713, -10.3}, {2381, -2.92}, {4106, -1.73}, {5568, -5.3}};
}

TClinopyroxeneWeaverLangmuirModel::TTerms TModelClinoPyroxene_Weaver_Langmuir1990::E(double T) const {
  const double mg = std::exp(8745 / T - 5.25);
  return {mg,
          0.24 * mg,
          std::exp(11713 / T - 10.3),
          std::exp(2381 / T - 2.92),
          std::exp(4106 / T - 1.73),
          std::exp(5568 / T - 5.3)};
}

// ---- Nielsen 1988 ----

TModelClinoPyroxene_Nielsen1988::TModelClinoPyroxene_Nielsen1988()
    : TClinopyroxeneNielsenModel("Nielsen 1988", "Niels88 ", 0.001) {}

double TModelClinoPyroxene_Nielsen1988::Residual(double T) const {
  const TTerms t = Terms(T);
  // Nielsen 1988 adds Mn and Na to the 1985 residual, with weights 2 and 4.
  return Nielsen1985Residual(t) - 2 * t.Mn - 4 * t.Na;
}

TMineralFormula TModelClinoPyroxene_Nielsen1988::Mineral(double T) const {
  const TTerms t = Terms(T);
  TMineralFormula f;
  auto& p = f.p;
  p[oxAl2O3] = t.Al;
  p[oxCr2O3] = t.Cr / 2;
  p[oxTiO2] = t.Ti;
  p[oxMnO] = t.Mn;
  p[oxNa2O] = t.Na;
  p[oxSiO2] = 0.5 - t.Al / 2;
  p[oxFeO] = (t.z + t.Fs / t.z) / 4;
  p[oxCaO] = t.Hd / t.z / 4;
  // Mg takes whatever the other cations leave of 1, so the written cations always sum to 1.
  p[oxMgO] = 1 - p[oxNa2O] - p[oxSiO2] - p[oxTiO2] - p[oxAl2O3] - p[oxFeO] - p[oxMnO] - p[oxCaO] - p[oxCr2O3];
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3});
  return f;
}

// ---- Ariskin et al. 1986 ----

TModelClinoPyroxene_Ariskin1986::TModelClinoPyroxene_Ariskin1986()
    : TClinopyroxeneExchangeModel("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

// ---- Nielsen 1985 ----

TModelClinoPyroxene_Nielsen1985::TModelClinoPyroxene_Nielsen1985()
    : TClinopyroxeneNielsenModel("Nielsen 1985", "Niels85 ", 0.001) {}

double TModelClinoPyroxene_Nielsen1985::Residual(double T) const {
  return Nielsen1985Residual(Terms(T));
}

TMineralFormula TModelClinoPyroxene_Nielsen1985::Mineral(double T) const {
  // The enstatite term enters only the residual: Mg takes what the other components leave.
  const TTerms t = Terms(T);
  const double f = (t.z + t.Fs / t.z) / 2, h = t.Hd / t.z / 2;
  // l is the share left after Al, the Ca and Fe terms, Ti and Cr. Mg is written as half of it,
  // like the other halved terms.
  const double l = 1 - t.Al - h - t.Ti - t.Cr - f;
  TMineralFormula m;
  auto& p = m.p;
  p[oxAl2O3] = t.Al;
  p[oxSiO2] = 0.5 - t.Al / 2;
  p[oxFeO] = f / 2;
  p[oxCaO] = h / 2;
  p[oxMgO] = l / 2;
  p[oxTiO2] = t.Ti / 2;
  p[oxCr2O3] = t.Cr / 2;
  m.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMgO, oxCaO, oxCr2O3});
  return m;
}

// ---- Nielsen & Drake 1979 ----

TModelClinoPyroxene_Nielsen_Drake1979::TModelClinoPyroxene_Nielsen_Drake1979()
    : TClinopyroxeneExchangeModel("Nielsen & Drake 1979", "Niels79 ", 0.001) {}

double TModelClinoPyroxene_Nielsen_Drake1979::AlTerm(double T) const {
  // This uses the same Al constants as the Nielsen kind's Terms.
  return std::exp(23350 / T - 18.54) * X[oxAl2O3];
}

TClinopyroxeneExchangeModel::TExchange TModelClinoPyroxene_Nielsen_Drake1979::Exchange() const {
  // The Al entry {23350, −18.54} with factor 1 repeats this AlTerm for Prepare's Falling terms.
  return {{6360, -3.59}, {4709, -3.904}, {4194, -2.53}, {23350, -18.54}, 1};
}

// ---- Nathan & Van Kirk 1978 ----

TModelClinoPyroxene_Nathan1978::TModelClinoPyroxene_Nathan1978()
    : TMineralModel(phClinopyroxene, "Nathan & VanKirk 1978", "Nathan78", 0, kClinopyroxeneOxides) {}

void TModelClinoPyroxene_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                     double& T) {
  TAnalysis& x = Amounts(ReadMelt(Assemblage));
  // The formula works on cation fractions and ignores the caller's name.
  Conv.atom_frac(x);
  const auto& X = x.Val;
  // The terms give °C, and kCelsiusToKelvin converts the sum to K. The log of the fourth root
  // equals 27.5 times the log of the product.
  T = 1287 - 197 * X[oxAl2O3] - 1008 * X[oxTiO2] - 30 * X[oxFe2O3] - 291 * X[oxFeO] + 559 * X[oxMgO] +
      241 * X[oxCaO] - 667 * X[oxNa2O] - 130 * X[oxK2O] +
      110 * std::log(std::pow(X[oxCaO] * (X[oxMgO] + X[oxFeO]) * X[oxSiO2] * X[oxSiO2], 0.25)) +
      806 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) + kCelsiusToKelvin;
  CheckTemperature(T);
}

void TModelClinoPyroxene_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& mgn) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  // Reads the melt amounts unconverted, and the T passed in is ignored.
  const auto& a = melt.Val;
  const double fe2 = a[oxFeO] - melt.Volatiles[volSminus].value;  // iron not bound to sulfide
  // The aegirine component, NaFe3+Si2O6.
  const double x = a[oxFe2O3] > 0 ? 1 / (9.8 * a[oxCaO] * (a[oxMgO] + fe2) / a[oxNa2O] / a[oxFe2O3] + 1) : 0;
  // The mineral's Mg/Fe is 5.53 times the melt's Mg/Fe2+.
  const double mgFe = 5.53 * a[oxMgO] / fe2;
  TMineralFormula f;
  auto& p = f.p;
  p[oxNa2O] = x;
  p[oxFe2O3] = x;
  p[oxCaO] = 1 - x;
  // Fe and Mg share 1 − x in the ratio mgFe. For example, mgFe = 3 gives Fe (1 − x)/4 and Mg 3(1 −
  // x)/4.
  p[oxFeO] = (1 - x) / (mgFe + 1);
  p[oxMgO] = p[oxFeO] * mgFe;
  // Na, Fe3+, Ca, Fe2+ and Mg sum to 2x + 2(1 − x) = 2, balancing the two Si.
  p[oxSiO2] = 2;
  f.Predict({oxSiO2, oxFe2O3, oxFeO, oxMgO, oxCaO, oxNa2O});
  mgn = MgNumber(f);
  CheckMineral(f, mgn);
  CheckContents(*this, f);
  StoreMineralComposition(Assemblage, phClinopyroxene, f);
}

}  // namespace magmarin
