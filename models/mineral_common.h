// Conventions every mineral–melt model follows: how the melt is read and how a predicted mineral
// is written back into the assemblage. The liquidus search is FindTemperature (core/library.h),
// which keeps the model in residual mode (Flag_FindSolution) while it calls the model back.
#pragma once

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include "chemistry/conversions.h"
#include "core/declarations.h"
#include "core/library.h"
#include "core/memo.h"
#include "core/model.h"

namespace magmarin {

// A mineral on a formula basis, as a model predicts it: proportions of the 12 cation positions
// (olivine: Si 1/3, the M-site cations 2/3), the positions the model predicts, and optionally one
// trace element that it predicts as well (Ni in olivine).
struct TMineralFormula {
  TAnalysisNumbers p{};
  TUndetermined Predicted{};  // true = the model predicts this position
  int Trace = -1;             // 0-based trace position of the predicted trace, -1 = none
  double pTrace = 0;

  void Predict(std::initializer_list<int> oxides) {
    for (int o : oxides) Predicted[static_cast<size_t>(o)] = true;
  }
};

// Writes the mineral of phase number `phase` (PhaseNames) into the assemblage: moles per 100 g of
// mineral of each predicted cation, the oxygen they carry in the volatile " O", Und true for the
// positions the mineral does not contain, every other amount 0. Replaces the phase if present (in
// place, as SetPhase would), else appends it; the melt and other phases are untouched.
void StoreMineralComposition(TAssemblage& Assemblage, int phase, const TMineralFormula& formula);

// The pyroxene in moles per 100 g with 0.7 wt% Al2O3 per kbar (P in bar) added, the rest scaled to
// 100 - that: the pressure alumina of the Ariskin-kind pyroxenes (Ariskin et al. 1993, COMAGMAT;
// Bolikhovskaya et al. 1996).
TMineralFormula WithPressureAlumina(const TMineralFormula& pyroxene, double P);

// The melt of an assemblage (gram-atoms per 100 g): its first phase named "Melt", or an all-zero
// analysis when there is none. A reference into the assemblage, valid until its phases change
// (StoreMineralComposition may append one).
const TAnalysis& ReadMelt(const TAssemblage& Assemblage);

// Copies the amounts of an analysis (Val, Und and the values of its volatiles and traces) into a
// model's scratch analysis, whose names are left as they are: the conversions read amounts only.
void CopyAmounts(const TAnalysis& from, TAnalysis& to);

// A number in a model's message: rounded to `precision` significant digits, then written in fixed
// notation with `decimals` decimals ("1234.570" for 1234.5678 with 6 and 3).
std::string FixedDigits(double value, int precision, int decimals);

// Pressure of an assemblage as models read it: the engines hold it in bar while models are called.
inline double ModelPressure(const TAssemblage& Assemblage) {
  return Assemblage.Parameters.pressure.value;
}

// Name, short label, search tolerance (K) and the descriptors every model of a mineral family
// shares: a Mineral_Melt model of phase `phase` whose mineral holds the given oxides and oxygen.
void DescribeMineralModel(TModel& model, int phase, const char* name, const char* shortName, double taccur,
                          std::initializer_list<int> oxides);

// A model of another kind that a model runs inside its own calls (Ford et al. 1983 under
// Danyushevsky 2001, ...): one per call site, kept from call to call rather than built anew each
// time, so that it can keep what it found. It works on the caller's run state and starts each call
// without a message of an earlier one.
template <typename TInner>
TInner& InnerModel(std::unique_ptr<TInner>& slot, const TModel& owner) {
  if (!slot) slot = std::make_unique<TInner>();
  slot->Owner = owner.Owner;
  slot->SError_Message.clear();
  return *slot;
}

// Base of every mineral–melt model whose equations are in this build: the conversions and scratch
// melt it owns, and the one way it refuses a melt its equations cannot take.
class TMineralModel : public TModel {
 protected:
  TMineralModel(int phase, const char* name, const char* shortName, double taccur,
                std::initializer_list<int> oxides);
  int Phase;  // phase number (PhaseNames) of the mineral the model writes
  // Each model owns its conversions: their saved sums are per instance.
  TMoleConversions Conv;
  // Scratch copy of the melt's amounts that the conversions work on.
  TAnalysis Work;
  TAnalysis& Amounts(const TAnalysis& melt) {
    CopyAmounts(melt, Work);
    return Work;
  }
  // The scratch melt with the melt's oxides and sulfide sulfur only, all that the conversions of
  // Ariskin's models (at_fr_aris, at_fr_pl_Aris) read; the rest of it is left as it was.
  TAnalysis& OxidesAndSulfide(const TAnalysis& melt) {
    Work.Val = melt.Val;
    Work.Volatiles[volSminus].value = melt.Volatiles[volSminus].value;
    return Work;
  }
  // A melt lacking a component that enters a logarithm or a denominator of the model's equations
  // gives no number: the model error names the model, and the engine leaves the mineral out.
  void CheckTemperature(double T);
  void CheckMineral(const TMineralFormula& mineral, double parameter);
  // Raises EModelError_GetT (temperature) or EModelError_GetComposition with that message.
  [[noreturn]] void NotApplicable(bool temperature);
  // The same with the model's own reason, completing "Model <SName> cannot be applied to this melt: ".
  [[noreturn]] void NotApplicable(bool temperature, const std::string& reason);
};

// A root of a residual that rises (estimate.Trend +1) or falls (-1) with T, to far within Taccur,
// for the root estimate of a search (see FindTemperature): Newton's method while residualAndSlope
// gives the residual and its derivative in T (and the secant method on residual when it gives
// nothing at the start), from x0, whose residual is *r0 when known. False when it does not settle
// inside (Tmin, Tmax). The last two residuals worked out go to the estimate's proof.
template <typename ResidualAndSlope, typename Residual>
bool EstimateRootFrom(double x0, const double* r0, double Tmin, double Tmax, double Taccur,
                      ResidualAndSlope&& residualAndSlope, Residual&& residual, TRootEstimate& estimate) {
  // The last two residuals worked out go to the proof of the search.
  int written = 0;
  auto known = [&](double x, double r) {
    estimate.KnownT[written % 2] = x;
    estimate.KnownR[written % 2] = r;
    estimate.Known = ++written < 2 ? written : 2;
  };
  double r = 0, slope = 0;
  if (residualAndSlope(x0, r, slope)) {
    // Newton's method: the error of a step's end is about C s^2 for a step s, C = |r''| / 2|r'|.
    // For residuals made of exp(a / T + b), C is near (a / T + 2) / 2T; 15 / T stands for it.
    // After two steps the ratio of their lengths gives C itself: s1^3 / s0^2.
    double lastStep = 0;
    for (int i = 0; i < 16; ++i) {
      if (!std::isfinite(r) || !std::isfinite(slope) || slope == 0) return false;
      known(x0, r);
      const double x1 = x0 - r / slope;
      if (!(x1 > Tmin && x1 < Tmax)) return false;
      const double step = std::abs(x1 - x0);
      const double error = lastStep > 0 ? step * step * step / (lastStep * lastStep) : step * step * 15 / x1;
      if (error < Taccur * 0.01) {
        estimate.T = x1;
        return true;
      }
      lastStep = step;
      x0 = x1;
      if (!residualAndSlope(x0, r, slope)) return false;
    }
    return false;
  }
  double f0 = r0 == nullptr ? residual(x0) : *r0;
  if (!std::isfinite(f0)) return false;
  // The secant method from a first step of 1 K towards the root (a run moves its liquidus by
  // less than that between two searches); once a step is a hundredth of Taccur the next point
  // is nearer the root than the search could tell.
  double x1 = x0 + ((f0 < 0) == (estimate.Trend > 0) ? 1 : -1);
  double f1 = residual(x1);
  known(x0, f0);
  for (int i = 0; i < 16; ++i) {
    if (!std::isfinite(f1) || f1 == f0) return false;
    known(x1, f1);
    const double x2 = x1 - f1 * (x1 - x0) / (f1 - f0);
    if (!(x2 > Tmin && x2 < Tmax)) return false;
    if (std::abs(x2 - x1) < Taccur * 0.01) {
      estimate.T = x2;
      return true;
    }
    x0 = x1;
    f0 = f1;
    x1 = x2;
    f1 = residual(x1);
  }
  return false;
}

// The models that search for their liquidus: each prepares its temperature-independent terms from
// the melt once per call, then evaluates its equilibrium condition and its mineral at any
// temperature from them. Get_Temperature is the root-search protocol around FindTemperature on
// [Tmin, Tmax]; Get_Mineral_Composition writes Mineral(T) and returns Parameter of it.
class TMineralSearchModel : public TMineralModel {
 public:
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& parameter) override;
  // T is the bound the search returns when it finds no root in its bracket, not a liquidus.
  bool NoRoot(double T) const { return T == Tmin || T == Tmax; }
  bool SearchBound(double T) const override { return NoRoot(T); }
  // The liquidus is a function of the melt and the pressure alone (SearchDependsOnMeltOnly).
  bool LiquidusDependsOnMeltOnly() const override { return SearchDependsOnMeltOnly(); }
  // +1 when the residual of the melt last read rises with T over the whole bracket, -1 when it
  // falls, never NaN there and exact to far better than ResidualMargin near its root; 0 when the
  // model cannot say so for that melt. A model that knows lets its search start from the root of
  // its last melt (see FindTemperature: the result is the bisection's all the same).
  virtual int ResidualTrend() const;
  double ResidualMargin = 1e-12;
  // The bracket of the liquidus search, K.
  double SearchMin() const { return Tmin; }
  double SearchMax() const { return Tmax; }

 protected:
  using TMineralModel::TMineralModel;
  // Reads the melt (gram-atoms per 100 g) at P (bar) into the model's fields.
  virtual void Prepare(const TAnalysis& melt, double P) = 0;
  // Equilibrium condition at T (K); its root is the liquidus.
  virtual double Residual(double T) const = 0;
  virtual TMineralFormula Mineral(double T) const = 0;
  // The composition parameter of a written mineral (Fo, An, Mg#, ...), 0..1.
  virtual double Parameter(const TMineralFormula& mineral) const = 0;
  // Bracket of the liquidus search, K.
  double Tmin = 100, Tmax = 2500;
  // True when Prepare and Residual read nothing but the melt and the pressure (not the run state,
  // which may change between calls without the melt changing) and write nothing outside the model:
  // the liquidus is then a function of those inputs and a search on the same ones need not be run
  // again.
  virtual bool SearchDependsOnMeltOnly() const { return true; }
  // True when Prepare, Residual and Mineral read of the melt nothing but its oxides and its
  // sulfide sulfur (not its other volatiles, traces or undetermined flags).
  virtual bool ReadsOxidesAndSulfideOnly() const { return false; }
  // The residual and its derivative in T, for models that can give both at the cost of one
  // residual (the estimate then takes Newton steps rather than secant steps); false otherwise.
  virtual bool ResidualAndSlope(double T, double& r, double& slope) const;
  // True when the residual at T is finite for certain without working it out (false: it may not be);
  // asked only when ResidualTrend declares a trend for the melt.
  virtual bool ResidualSurelyFinite(double T) const;

  // Most site balances are a constant less a sum of exchange terms, each a non-negative factor of
  // the melt times exp(a / (T - s) + b) with a >= 0: every term falls as T rises, so the residual
  // rises through at most one root. A model whose residual has that form describes it in Prepare
  // (Falling.Begin with the constant, then one Add per term, in any order and grouping: only the sum counts);
  // the description gives the declared trend and the slope of the root estimate, never the residual itself,
  // which the model works out as ever. Left empty (the default) nothing is declared.
  struct TFallingTerm {
    double m = 0, a = 0, b = 0, s = 0;
  };
  struct TFallingSum {
    double c = 0;
    int n = 0;
    std::array<TFallingTerm, 8> terms{};
    // The trend ResidualTrend found for these terms and the bracket's lower end it was found for
    // (asked twice a search).
    mutable bool trendKnown = false;
    mutable int trend = 0;
    mutable double trendTmin = 0;
    void Begin(double constant) {
      c = constant;
      n = 0;
      trendKnown = false;
    }
    void Clear() {
      n = 0;
      trendKnown = false;
    }
    void Add(double m, double a, double b, double s = 0) {
      trendKnown = false;
      if (n < static_cast<int>(terms.size()))
        terms[static_cast<size_t>(n++)] = {m, a, b, s};
      else
        c = std::numeric_limits<double>::quiet_NaN();  // a sum cut short declares nothing
    }
  };
  TFallingSum Falling;

 private:
  // A root of the prepared residual to far within Taccur by Newton's or the secant method,
  // started from the last root found (or from 1500 K, where the residual is *r1500 when known);
  // false when it does not settle inside the bracket.
  bool EstimateRoot(const double* r1500, TRootEstimate& estimate) const;
  // The exact inputs of a search (bit patterns, so that 0 and -0 differ as they may in the
  // equations): every amount of the melt, which positions are undetermined, the pressure, and
  // the tolerance and bracket of the search.
  struct TSearchInputs {
    std::array<double, NOxides + NVolatiles + NTraces> amounts{};
    TUndetermined Und{};
    double P = 0, Taccur = 0, Tmin = 0, Tmax = 0;
    void Take(const TAnalysis& melt, double pressure, const TMineralSearchModel& model);
    bool Same(const TSearchInputs& other) const;
  };
  // The last liquidus this instance found with a root, kept with its inputs (core/memo.h). Each
  // registry owns its models, so every thread that runs a calculation has its own.
  TMemo<TSearchInputs, double> liquidus_;
  // The root of the last search that found one, whatever its melt: the next melt of a run is
  // seldom far from the last (where the next search starts, and the course it takes up).
  double lastRoot_ = 0;
  bool haveRoot_ = false;
  TBisectionCourse course_;
};

}  // namespace magmarin
