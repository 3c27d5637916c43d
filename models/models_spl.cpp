#include "models/models_spl.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_ol.h"

namespace magmarin {

// ---- Shared by the oxide models ----

TOxidationState& TOxideRedox::For(const TModel& model) {
  const TRunState& state = model.State();  // a model outside a registry has no run to follow
  if (!ox_ || &ox_->Registry() != model.Owner) ox_ = std::make_unique<TOxidationState>(*model.Owner);
  ox_->FO2Init(state.ThreadParameters);
  return *ox_;
}

bool HasNegativeContent(const TMineralFormula& formula) {
  for (size_t i = 0; i < NOxides; ++i)
    if (formula.Predicted[i] && formula.p[i] < 0) return true;
  return false;
}

void RaiseUnrealistic(TModel& model, int phase, bool temperature, bool fullStop) {
  const std::string mineral = PhaseNames[static_cast<size_t>(phase)];
  model.SError_Message = "Unrealistic " + LowerCase(mineral) + " composition in the " + model.SName +
                         " model. " + mineral + " is excluded from calculations" + (fullStop ? "." : "");
  model.Flag_FindSolution = false;
  if (temperature) throw EModelError_GetT(model.SError_Message);
  throw EModelError_GetComposition(model.SError_Message);
}

double MgNumber(const TMineralFormula& oxide) {
  return oxide.p[oxMgO] / (oxide.p[oxMgO] + oxide.p[oxFeO]);
}

// ---- Ariskin & Nikolaev 1996 ----

// The arithmetic of one step of the model, keeping its first failure as the floating-point unit
// signals it: a division by zero (or the logarithm of zero) apart from every other invalid
// operation, an overflow included. The model reports the two with different texts.
class TModelSpinel_Ariskin_Nikolaev1996::TArithmetic {
 public:
  enum class TFailure { None, ZeroDivide, Invalid };
  TFailure failure = TFailure::None;

  void Fail(TFailure f) {
    if (failure == TFailure::None) failure = f;
  }
  double Div(double a, double b) {
    if (b == 0) Fail(a == 0 || std::isnan(a) ? TFailure::Invalid : TFailure::ZeroDivide);
    return a / b;
  }
  double Ln(double x) {
    if (x == 0)
      Fail(TFailure::ZeroDivide);
    else if (!(x > 0))
      Fail(TFailure::Invalid);
    return std::log(x);
  }
  double Exp(double x) {
    const double y = std::exp(x);
    if (!std::isfinite(y)) Fail(TFailure::Invalid);
    return y;
  }
  // A result of the oxidation state, whose logarithms of zero ratios give infinities.
  double Checked(double x) {
    if (std::isnan(x))
      Fail(TFailure::Invalid);
    else if (std::isinf(x))
      Fail(TFailure::ZeroDivide);
    return x;
  }
};

TModelSpinel_Ariskin_Nikolaev1996::TModelSpinel_Ariskin_Nikolaev1996()
    : TMineralModel(phSpinel, "Ariskin & Nikolaev 1996", "Arisk96 ", 0.001,
                    {oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCr2O3}) {
  BinUseDefault = true;
  local_lgFo2_low = -20;
  local_LgFo2_high = -0.7;
}

TModelSpinel_Ariskin_Nikolaev1996::~TModelSpinel_Ariskin_Nikolaev1996() = default;

double TModelSpinel_Ariskin_Nikolaev1996::Forsterite(const TAssemblage& Assemblage,
                                                     const std::string& caller) {
  TModel* olivine = Owner->Resolve(State().SelectedMineralModels[0]);
  if (olivine == nullptr) olivine = &InnerModel(ford_, *this);
  TAssemblage& copy = olivineCopy_;
  copy = Assemblage;
  double T = 0, fo = 0;
  olivine->Get_Temperature(copy, caller, T);
  olivine->Get_Mineral_Composition(copy, T, fo);
  return fo;
}

void TModelSpinel_Ariskin_Nikolaev1996::Begin(const TAssemblage& Assemblage, const std::string& caller) {
  CopyAmounts(ReadMelt(Assemblage), melt_);
  P_ = ModelPressure(Assemblage);
  TRunState& s = State();
  const TFugacity_control& fug = s.ThreadParameters.fugacity;
  const TModel* buffer = Owner->Resolve(fug.NBuf);
  ferric_ = fug.Fe3Fo || buffer == nullptr || buffer->SNameShort != "Fe3";
  // The olivine only serves the Fe3Fo relation: without it no olivine model is asked, so that
  // one that cannot answer for this melt does not take spinel out with it.
  fo_ = fug.Fe3Fo ? Forsterite(Assemblage, caller) : 0;
  if (ferric_ && !fug.Fe3Fo) redox_.For(*this).SetBufShift(fug.NBuf, fug.BufShift);
  if (melt_.Val[oxFe2O3] <= 0)
    s.CurrentLgfO2 = local_lgFo2_low;
  else if (melt_.Val[oxFeO] <= 0)
    s.CurrentLgfO2 = local_LgFo2_high;
}

double TModelSpinel_Ariskin_Nikolaev1996::RedoxStep(double T, TArithmetic& a) {
  TRunState& s = State();
  const TParameters& param = s.ThreadParameters;
  const TFugacity_control& fug = param.fugacity;
  TOxidationState& ox = redox_.For(*this);
  double& fe3 = melt_.Val[oxFe2O3];
  double& fe2 = melt_.Val[oxFeO];
  const double fe = fe2 + fe3;
  fe2 = fe;
  fe3 = 0;
  ox.SumFO2Calc(melt_, param);
  if (!ferric_) {
    // Under the "Fe3=0" buffer the engines hold that buffer's log fO2; before they hold any, it
    // is taken at T rather than the -1000 that only marks its absence.
    if (s.CurrentLgfO2 > NoLgfO2) return s.CurrentLgfO2;
    return Owner->Resolve(fug.NBuf)->getLgfO2FromBuffer(fug.BufShift, T, P_);
  }
  // A_fe3Fo is per cent of forsterite, as the user gives it; the olivine models give a fraction.
  const double r =
      fug.Fe3Fo ? fug.A_fe3Fo * (100 * fo_) + fug.B_Fe3Fo : a.Checked(ox.FeRatCalc(T, param, P_));
  fe3 = a.Div(fe, r + 1);
  fe2 = r * fe3;
  s.CurrentLgfO2 = a.Checked(ox.FO2Calc(melt_.Val, T, param, P_));
  return s.CurrentLgfO2;
}

TModelSpinel_Ariskin_Nikolaev1996::TExchange TModelSpinel_Ariskin_Nikolaev1996::Exchange(double T,
                                                                                         double lambda,
                                                                                         TArithmetic& a) {
  TAnalysis& w = Amounts(melt_);
  Conv.atom_frac(w);
  const TAnalysisNumbers& x = w.Val;
  TExchange e;
  const double A1 = a.Div(x[oxAl2O3], x[oxAl2O3] + x[oxNa2O] + x[oxK2O]);
  e.A2 = a.Div(x[oxSiO2], x[oxSiO2] + x[oxAl2O3]);
  const double N = x[oxSiO2] + x[oxTiO2] + x[oxAl2O3] + x[oxFe2O3] + x[oxP2O5];
  const double A3 = a.Div(1 - N, N);
  // Without ferric iron (the "Fe3=0" buffer) the spinel takes none, and the Fe3+/Fe2+ terms of Mg
  // and Ti stand at ln = -10.
  double L = -10;
  if (ferric_) {
    L = a.Ln(a.Div(x[oxFe2O3], x[oxFeO]));
    e.KFe3 = a.Exp(58107 / T + 2.007 * lambda - 3.026 * L - 3.648 * a.Ln(A1) - 30.623);
  }
  e.DMg =
      a.Exp(17996 / T + 0.581 * lambda - 1.192 * L - 3.203 * a.Ln(e.A2) - 10.832) * a.Div(x[oxMgO], x[oxFeO]);
  e.DCr = a.Exp(22278 / T + 0.267 * lambda - 1.115 * a.Ln(A3) - 7.478) * a.Div(x[oxCr2O3], x[oxAl2O3]);
  e.t = 100 * x[oxTiO2] * a.Exp(29209 / T + 0.84 * lambda - 1.731 * L - 2.442 * a.Ln(A1) - 21.524);
  return e;
}

void TModelSpinel_Ariskin_Nikolaev1996::Get_Temperature(const TAssemblage& Assemblage,
                                                        const std::string& caller, double& T) {
  using TFailure = TArithmetic::TFailure;
  Begin(Assemblage, caller);
  double t = 1473, tOld = t;
  int n = 0;
  do {
    tOld = t;
    TArithmetic a;
    const double lambda = RedoxStep(t, a);
    TAnalysis& w = Amounts(melt_);
    Conv.at_fr_aris(w, SName, State());
    const double Q = w.Val[oxFeO] * w.Val[oxCr2O3] * w.Val[oxCr2O3];
    const TExchange e = Exchange(t, lambda, a);
    const double pFe2 = a.Div(e.t + 1.0 / 3, e.DMg + 1);
    const double c = 0.75 * e.KFe3 * pFe2;
    const double ee = e.DCr == 0 ? 0 : a.Div(1 - 2 * c - 3 * e.t, a.Div(1, e.DCr) + 1);
    const double g = a.Div(1 - 2 * c, e.DMg + 1);
    // A melt without Cr or Fe2+ (Q = 0) gives no spinel of this model.
    const double h = Q == 0 ? -1 : a.Div(g * ee * ee, Q);
    if (h < 0 || e.A2 < 0)
      a.Fail(TFailure::Invalid);
    else
      t = a.Div(43656, a.Ln(h) - 0.457 * lambda + 6.514 * a.Ln(e.A2) + 14.598);
    if (!std::isfinite(t) || !(t > 0)) a.Fail(TFailure::Invalid);
    if (a.failure != TFailure::None) RaiseUnrealistic(*this, phSpinel, true, a.failure == TFailure::Invalid);
    ++n;
  } while (std::fabs(tOld - t) >= 0.01 && n <= 100);
  if (n > 100)
    SError_Message =
        "Could not reach the target difference between the old and new T values for Spinel (Ariskin & "
        "Nikolaev "
        "1996 model) in 100 cycles. The T value is approximated during this step. dT(oC) =" +
        FixedDigits(std::fabs(tOld - t), 4, 1);
  T = (tOld + t) / 2;
}

void TModelSpinel_Ariskin_Nikolaev1996::Get_Mineral_Composition(TAssemblage& Assemblage, double T,
                                                                double& Crn) {
  Begin(Assemblage, "not used");
  // Iron is re-split at T as in the temperature search, also for a melt that holds one iron
  // species only: the log of its zero Fe3+/Fe2+ would otherwise stand in the exchange terms.
  TArithmetic a;  // a failed step shows below as a content that is not finite
  const double lambda = RedoxStep(T, a);
  const TExchange e = Exchange(T, lambda, a);
  TMineralFormula f;
  auto& p = f.p;
  p[oxTiO2] = e.t;
  p[oxFeO] = (e.t + 1.0 / 3) / (e.DMg + 1);
  p[oxFe2O3] = e.KFe3 * p[oxFeO];
  p[oxMgO] = e.DMg * p[oxFeO];
  p[oxAl2O3] = (2.0 / 3 - p[oxFe2O3] - 2 * e.t) / (e.DCr + 1);
  p[oxCr2O3] = e.DCr * p[oxAl2O3];
  f.Predict({oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCr2O3});
  Crn = p[oxCr2O3] / (p[oxCr2O3] + p[oxAl2O3]);
  CheckMineral(f, Crn);
  if (HasNegativeContent(f)) RaiseUnrealistic(*this, phSpinel, false);
  StoreMineralComposition(Assemblage, phSpinel, f);
}

// ---- Nielsen 1985 ----

namespace {

// Spinel/melt partition coefficients of Nielsen 1985 at T (K).
double Nielsen85KFe3(double T) {
  return std::exp(8800 / T - 4.95);
}
double Nielsen85KCr(double T) {
  return std::exp(11261 / T - 1.89);
}
double Nielsen85KTi(double T) {
  return std::exp(25000 / T - 17.6);
}
double Nielsen85KMn(double T) {
  return std::exp(11521 / T - 9.17);
}
double Nielsen85KAl(double T) {
  return T > 1448.5 ? std::exp(-4000 / T + 5.2) : std::exp(-59718 / T + 43.67);
}
// Mg of the spinel; it changes sign at T = 895 / 0.89 K.
double Nielsen85Mg(double T, const TAnalysisNumbers& X) {
  return (-895 / T + 0.89) * X[oxMgO] / (X[oxMgO] + X[oxFeO]);
}

// Reach of the step search: 300 steps of at most 2 K from 1350 K, and its upper stop.
constexpr double Nielsen85Tmin = 1350 - 300 * 2, Nielsen85Tmax = 2500;

}  // namespace

TModelSpinel_Nielsen1985::TModelSpinel_Nielsen1985()
    : TMineralModel(phSpinel, "Nielsen 1985", "Niels85 ", 0.0005, {oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCr2O3}) {
}

void TModelSpinel_Nielsen1985::Prepare(const TAnalysis& melt) {
  TAnalysis& v = Amounts(melt);
  Conv.atom_frac(v);
  V = v.Val[oxAl2O3];
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
}

double TModelSpinel_Nielsen1985::Residual(double T) const {
  const double q = Nielsen85Mg(T, X);
  return 2.0 / 3 - Nielsen85KFe3(T) * X[oxFe2O3] - Nielsen85KCr(T) * X[oxCr2O3] -
         2 * Nielsen85KTi(T) * X[oxTiO2] * X[oxMgO] * X[oxMgO] / (q * q) - Nielsen85KAl(T) * V * V;
}

// The residual is not monotonic: the Al term grows with T and the Ti term diverges where the Mg
// of the spinel vanishes (T = 895/0.89 K), so it can cross zero up to four times (twice on each
// side of that point; for an ordinary basalt at about 1670 K and again near 1840 K). The liquidus
// is the root the model's own step search reaches from 1350 K, which a bracketing search would not
// reliably find; the search is kept as published (its tolerance on the residual is Taccur), but a
// walk that never met a change of sign has found no root and says so.
void TModelSpinel_Nielsen1985::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                               double& T) {
  Prepare(ReadMelt(Assemblage));
  double t = 1350, step = 2, previous = 1, f = 0;
  int n = 0;
  bool crossed = false;  // the residual changed sign between two steps
  while (true) {
    f = Residual(t);
    if (!std::isfinite(f)) NotApplicable(true);
    // Down while the site is not full, up while it is overfull; the step halves at each change
    // of sign.
    if ((f > 0 && previous < 0 && n > 0) || (f <= 0 && previous > 0 && n > 0)) {
      step /= 2;
      crossed = true;
    }
    t += f > 0 ? -step : step;
    ++n;
    if (std::fabs(f) < Taccur || (std::fabs(f - previous) < Taccur && n > 100) || n > 300 || t > 2500) break;
    previous = f;
  }
  if (n > 300) {
    SError_Message =
        "Could not reach the target difference between the old and new T values for Spinel in 300 cycles "
        "(for the "
        "Nielsen 1985 model. The T value is approximated during this step.";
  } else if (!crossed && !(std::fabs(f) < Taccur) && t <= 2500) {
    // The residual kept one sign and only flattened out: the search walked along it, not onto a
    // root, and where it stopped is no liquidus.
    NoTemperatureSolution(caller, *this, t, Nielsen85Tmin, Nielsen85Tmax);
  }
  T = t;
}

TMineralFormula TModelSpinel_Nielsen1985::Mineral(double T) const {
  TMineralFormula f;
  auto& p = f.p;
  p[oxMgO] = Nielsen85Mg(T, X);
  p[oxFe2O3] = Nielsen85KFe3(T) * X[oxFe2O3];
  p[oxCr2O3] = Nielsen85KCr(T) * X[oxCr2O3];
  // Without the factor 2 of the residual, as published.
  p[oxTiO2] = Nielsen85KTi(T) * X[oxTiO2] * X[oxMgO] * X[oxMgO] / (p[oxMgO] * p[oxMgO]);
  p[oxMnO] = Nielsen85KMn(T) * X[oxMnO];
  p[oxFeO] = 1.0 / 3 - p[oxMgO] + p[oxTiO2] - p[oxMnO];
  p[oxAl2O3] = 1 - p[oxTiO2] - p[oxFe2O3] - p[oxFeO] - p[oxMgO] - p[oxMnO] - p[oxCr2O3];
  f.Predict({oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCr2O3});
  return f;
}

void TModelSpinel_Nielsen1985::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Crn) {
  Prepare(ReadMelt(Assemblage));
  const TMineralFormula f = Mineral(T);
  Crn = f.p[oxCr2O3] / (f.p[oxCr2O3] + f.p[oxAl2O3]);
  CheckMineral(f, Crn);
  if (HasNegativeContent(f)) RaiseUnrealistic(*this, phSpinel, false);
  StoreMineralComposition(Assemblage, phSpinel, f);
}

}  // namespace magmarin
