// Forward crystallisation: one step of the crystallising mineral made consistent with the melt it
// leaves, the peritectic reaction of a mineral that becomes unstable while another grows, and
// the dissolution of a mineral whose liquidus has fallen too far below the crystallising one.
//
// The melt is always recomputed as what remains of a bulk after removing a phase, so every
// element stays balanced between melt, phenocrysts and cumulate whatever the iterations did.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/fr.h"

namespace magmarin {

namespace {
// The longest step of SubtractMineral's secant, in increments of the mineral's composition.
constexpr double MaxSecantFactor = 2;

// A minor oxide all of which went to the crystals may be left as a rounding residue below zero
// (some 1e-31) in the melt, the crystals or their sum: it is none (the oxygen that went with it
// too).
void ClearMinorResidue(TAnalysis& a) {
  for (const int i : {oxCr2O3, oxFe2O3})
    if (a.Val[static_cast<size_t>(i)] < 0 && a.Val[static_cast<size_t>(i)] > -1e-20) {
      a.Volatiles[volO].value -= a.Val[static_cast<size_t>(i)] * OxygenPerCation[static_cast<size_t>(i)];
      a.Val[static_cast<size_t>(i)] = 0;
    }
}
}  // namespace

// ---- Arithmetic on analyses ----
// The components mixed are the 12 oxides, the O volatile (the oxygen of every analysis in element
// form, without which a mixed analysis would not add up) and the followed volatiles and traces.

void TFracThread::MixAnalyses(const TAnalysis& add, const TAnalysis& remove, TAnalysis& target, double x,
                              double a, double b, bool check) const {
  magmarin::MixAnalyses(Magma.Components, add, remove, target, x, a, b);
  if (check) CheckTanalysis_NegVal(target, State);
}

void TFracThread::ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target,
                                        double a, double b, double c, double f, std::string& names) {
  Magma.ForceSubtractFromBulk(A, mineral, target, a, b, c, f, names);
  CheckTanalysis_NegVal(target, State);
}

double TFracThread::MaxRelativeDifference(const TAnalysis& A, const TAnalysis& B, std::string& label) {
  double best = 0, bestSigned = 0;
  label.clear();
  lastDiff_.reset();
  auto consider = [&](TComponent k) {
    const double av = k.Of(A), bv = k.Of(B);
    if (bv <= 0) return;
    const double r = std::fabs(av - bv) / bv;
    if (r > best) {
      best = r;
      bestSigned = av - bv >= 0 ? r : -r;
      label = k.Label();
      lastDiff_ = k;
    }
  };
  // Traces first, then the volatiles the user follows, then the oxides: the first of equal
  // differences is the one adjusted.
  for (int t : Magma.Components.Traces) consider(TComponent{TComponent::Trace, t});
  for (int v : State.VolatileIndices) consider(TComponent{TComponent::Volatile, v - 1});
  const TModel* model = CurrentMineralNumber > 0 ? Model(CurrentMineralNumber) : nullptr;
  const bool skipCr = model != nullptr && model->mineral_Cr_not_from_melt;
  for (int i = 0; i < NOxides; ++i)
    if (!(skipCr && i == oxCr2O3)) consider(TComponent{TComponent::Oxide, i});
  return bestSigned;
}

// ---- Helpers of the step ----

// False when even the forced subtraction leaves a negative content (CalcErrorMessage names it).
bool TFracThread::SubtractOrForce(const TAnalysis& system, const TAnalysis& mineral, TAnalysis& target,
                                  double systemMass, double mineralMass, const std::string& debugHead,
                                  double meltForDebug) {
  std::string names;
  // A minor oxide the mineral would take more of than the system holds is shared by the lever rule
  // first: only what is still short is forced.
  TAnalysis capped = mineral;
  const TAnalysis& taken =
      Magma.CapMinorOxides(capped, system, systemMass, mineralMass, target) ? capped : mineral;
  if (Magma.SubtractFromBulk(system, taken, target, systemMass, mineralMass, 0, names)) return true;
  if (DebugOn()) Debug(debugHead + names + "melt," + FloatToStr(meltForDebug));
  std::string forced;
  try {
    ForceSubtractFromBulk(system, taken, target, systemMass, mineralMass, 0, 0.95, forced);
  } catch (const FatalError&) {
    lastNegative_ = NegativeComponents(target);
    return false;
  }
  return true;
}

// The mineral m just booked (CalculateMineralComposition) becomes the phenocrysts; the melt is
// the system minus those phenocrysts. A forced subtraction took less of an element than the
// booked mineral holds; once the mineral is booked whole, a melt that has run out of that element
// would keep a negative amount of it. Then nothing changes and false is returned, with
// CalcErrorMessage naming the elements.
bool TFracThread::PlacePhenocryst(int m, const TAnalysis& system) {
  TAnalysis scratch;
  TAnalysis phase = PhaseOf(Magma.Current, m, scratch);
  TAnalysis melt = Melt();
  const double total = per_eq(m) + per_eq(0);
  if (Magma.CapMinorOxides(phase, system, total, per_eq(m), melt)) {
    Magma.MinCompParam[m] = MineralParameter(phase, m);
    SetPhaseIn(Magma.Current, phase, m);
  }
  ForEachComponent(Magma.Components, [&](TComponent k) {
    k.Of(melt) = (k.Of(system) * total - k.Of(phase) * per_eq(m)) / per_eq(0);
  });
  try {
    CheckTanalysis_NegVal(melt, State);
  } catch (const FatalError&) {
    lastNegative_ = NegativeComponents(melt);
    return false;
  }
  SetMelt(melt);
  SetPhaseIn(Magma.Phenocryst_Assemblage, phase, m);
  Magma.MinCompParam_Phenocr[m] = Magma.MinCompParam[m];
  return true;
}

// A subtraction that leaves negative contents even after forcing stops the run; the caller has
// put back the state the subtraction started from. The negative check's text (CalcErrorMessage)
// becomes the failure's.
TFracThread::TStepFailure TFracThread::StepFailure(const std::string& tag, int stepNo, int m) {
  TStepFailure f;
  f.Exhausted = lastNegative_;
  f.Cause = State.CalcErrorMessage;
  f.Message = State.CalcErrorMessage + ". Calculation stopped.\rCalled from SubtractMineral." + tag +
              " for the melt composition (step " + std::to_string(stepNo) + "). Mineral " + Name(m);
  State.CalcErrorMessage.clear();
  return f;
}

// ---- A. CrystallisationStep ----

TFracThread::TFailure TFracThread::CrystallisationStep(bool& peritectic) {
  const int c = CurrentMineralNumber;
  lastNegative_.clear();
  for (auto& memo : redoxMemos_) memo.Forget();
  ClearAnalysis(MineralTrial[static_cast<size_t>(c)], "", "");
  // What a dissolution or a saturation phase left of chromium since the last step (a trace, or the
  // rounding residue of a melt that gave it all to crystals) goes before this step subtracts.
  Magma.DropTraceChromium(Eq);
  const TAnalysis remembered = Melt();
  // The mineral is read where it stands: pre_subtract takes its own copy before it changes any
  // assemblage.
  TAnalysis scratch;
  const TAnalysis* mineral = nullptr;
  if (per(c) > 0 || per_eq(c) > 0) {
    mineral = &PhaseOf(Magma.Phenocryst_Assemblage, c, scratch);
    Magma.MinCompParam[c] = Magma.MinCompParam_Phenocr[c];
  } else {
    CalcPhaseComposition(c, Magma.MinCompParam[c]);
    CalculateMineralComposition(c, Magma.MinCompParam[c], remembered);
    mineral = &PhaseOf(Magma.Current, c, scratch);
  }
  const double s = Settings.CalcStep * per_eq(0);
  if ((UseNewSubtract || !UseCombinedSubtract) && !AskedOtherSubtract) {
    AskedOtherSubtract = true;
    Report("Only the combined subtraction is available: it is used for this calculation.");
  }
  if (TFailure failure = pre_subtract(*mineral, s)) return failure;

  // Chromium at trace level leaves the melt: no mineral of the run can take it up any more.
  Magma.DropTraceChromium(Eq);
  TPhaseDoubles Tprev = Magma.Temperature;
  {
    TAnalysisValues unchanged;
    unchanged.From(Melt());
    bool first = true;
    for (int i = 1; i <= NMinerals; ++i) {
      if (i == c || IsSaturationPhase(i) || !MineralChosen[i]) continue;
      unchanged.To(Melt());
      if (first)
        RecordedRedox(RecordOtherMinerals, i);
      else
        GetFe2Fe3_S6(i, false);
      first = false;
    }
    unchanged.To(Melt());
  }
  // Peritectic test: a mineral in the magma that became less stable while c grew.
  int p = 0;
  double dBest = 0;
  for (int i = 1; i <= NMinerals; ++i) {
    if (i == c || IsSaturationPhase(i) || per_eq(i) <= 0) continue;
    if (Tprev[i] > Magma.Temperature[i] && Magma.Temperature[i] < Magma.Temperature[c] &&
        Tprev[i] - Magma.Temperature[i] > dBest) {
      dBest = Tprev[i] - Magma.Temperature[i];
      p = i;
    }
  }
  peritectic = false;
  if (p > 0)
    if (TFailure failure = PeritecticReaction(p, s, dBest, peritectic)) return failure;
  bool first = true;
  for (int i = 1; i <= NMinerals; ++i) {
    if (i == c || IsSaturationPhase(i) || !MineralChosen[i]) continue;
    if (!(first && ReplayedRedox(RecordOtherMinerals, i))) GetFe2Fe3_S6(i, false);
    first = false;
  }
  if (MineralChosen[c] && !ReplayedRedox(RecordSubtraction, c)) GetFe2Fe3_S6(c, false);
  for (auto& memo : redoxMemos_) memo.Forget();
  CommitMelt();
  return std::nullopt;
}

// ---- B. pre_subtract ----

TFracThread::TFailure TFracThread::pre_subtract(const TAnalysis& mineralIn, double s) {
  const int c = CurrentMineralNumber;
  TAnalysis mineral = mineralIn;
  TAnalysis system = Melt();
  MixAnalyses(mineral, mineral, system, per_eq(c), 0, per_eq(0));
  StripMinorElements(mineral, c);
  ClearMinorResidue(system);
  ClearMinorResidue(mineral);

  // A step that cannot be made leaves the magma as the step found it.
  TMagma::TSnapshot stepStart(Magma, c);
  auto fail = [&](int stepNo) {
    stepStart.Restore();
    return StepFailure("pre_subtract", stepNo, c);
  };

  // 1.-3. A mineral that agrees with the melt it leaves.
  TAnalysis Mineral_1, Melt_Current;
  if (const int failedAt = AgreeingMineral(mineral, system, s, Mineral_1, Melt_Current); failedAt > 0)
    return fail(failedAt);

  if (DebugOn())
    Debug("pre_subtract of " + ShortName(c) + ": parameter of the crystals ," +
          FloatToStr(MineralParameter(mineral, c)) + ", of the agreeing mineral ," +
          FloatToStr(MineralParameter(Mineral_1, c)));
  // 4. The subtraction proper, with an iterated mineral composition.
  SetMelt(Melt_Current);
  if (TFailure failure = SubtractMineral(Mineral_1, Melt_Current, system, c, "pre_subtract", s))
    return failure;  // stepStart puts the magma back

  // 5. The new crystals join the phenocrysts, which re-equilibrate with the melt.
  if (!ExchangeWithMelt(c, s, system)) return fail(3);
  stepStart.Keep();

  // 6. The fractionated part of the new crystals goes to the cumulate.
  ToCumulate(c, s);
  RenormaliseMelt();
  EquilibriumPhase(c);
  return std::nullopt;
}

int TFracThread::AgreeingMineral(const TAnalysis& mineral, const TAnalysis& system, double s,
                                 TAnalysis& Mineral_1, TAnalysis& Melt_Current) {
  const int c = CurrentMineralNumber;
  const double systemMass = per_eq(0) + per_eq(c);
  const double removed = per_eq(c) + s;

  // 1. The trial melt: the system minus the whole new amount of the mineral as it stands.
  TAnalysis trial = Melt();
  if (!SubtractOrForce(system, mineral, trial, systemMass, removed,
                       "Subtract_Mineral.pre_subtract Initial step,StartMinComp,from Bulk,negative:,",
                       (per_eq(0) - s) * 100))
    return 1;

  // 2. The mineral of the trial melt, and the mineral of the melt it leaves.
  TAnalysis scratch;
  auto mineralOf = [&](const TAnalysis& meltIn, TAnalysis& out) {
    SetMelt(meltIn);
    RenormaliseMelt();
    if (MineralChosen[c]) CalcPhaseComposition(c, Magma.MinCompParam[c]);
    out = PhaseOf(Magma.Current, c, scratch);
  };
  TAnalysis Mineral_2;
  mineralOf(trial, Mineral_1);
  Melt_Current = trial;
  if (!SubtractOrForce(system, Mineral_1, Melt_Current, systemMass, removed,
                       "Subtract_Mineral.pre_subtract Initial step,StartMinComp,from Bulk,negative:,",
                       (per_eq(0) - s) * 100))
    return 2;
  mineralOf(Melt_Current, Mineral_2);

  // 3. Adjust the melt the mineral is computed from until the mineral it gives and the mineral of
  //    the melt it leaves agree. The adjustments start from the trial melt, the melt the first
  //    mineral came from: with phenocrysts in the magma the system itself holds crystals, and a
  //    mineral computed from it would be far from any melt of the step.
  std::string label;
  const double U = MaxRelativeDifference(Mineral_2, Mineral_1, label);
  std::optional<TComponent> component = lastDiff_;
  TAnalysis startMelt = trial;
  double V = 0, a = 0, direction = U;
  for (int i = 0;;) {
    if (i > 0) {
      V = MaxRelativeDifference(Mineral_2, Mineral_1, label);
      component = lastDiff_;
    }
    const double diff = i == 0 ? U : V;
    if (std::fabs(diff) >= 1e-4 && component) {
      if (i == 0)
        a = U < 0 ? -0.005 : 0.005;
      else if ((diff < 0) != (direction < 0))
        a = -a / 2;
      direction = diff;
      component->Of(startMelt) *= (1 - a);
      mineralOf(startMelt, Mineral_1);
      Melt_Current = Melt();
      if (!SubtractOrForce(system, Mineral_1, Melt_Current, systemMass, removed,
                           "Subtract_Mineral.pre_subtract First loop,Mineral_1,from Bulk,negative:,",
                           (per_eq(0) - s) * 100))
        return 2;
      mineralOf(Melt_Current, Mineral_2);
    }
    ++i;
    if ((std::fabs(U) < 1e-4 && i == 1) || (std::fabs(V) < 1e-4 && i > 1) ||
        (i > 1 && std::fabs(V) >= std::fabs(U)) || i > 50 || Terminated())
      break;
  }
  return 0;
}

void TFracThread::ToCumulate(int c, double s) {
  const double f = Settings.Mineral_Options[static_cast<size_t>(c - 1)].Frac_Percent;
  if (f <= 0) return;
  TAnalysis scratch;
  const TAnalysis cumulate = Magma.CumulateWith(c, PhaseOf(Magma.Current, c, scratch), f * s);
  if (per(c) > 0) CheckTanalysis_NegVal(cumulate, State);
  Magma.ToCumulate(c, f * s, cumulate, MineralParameter(cumulate, c));
}

bool TFracThread::ExchangeWithMelt(int k, double amount, const TAnalysis& system) {
  Magma.Exchange(k, amount);
  CalculateMineralComposition(k, Magma.MinCompParam[k], system, TShared{per_eq(0), per_eq(k)});
  return PlacePhenocryst(k, system);
}

void TFracThread::EquilibriumPhase(int k) {
  if (MineralChosen[k]) {
    CalcPhaseComposition(k, Magma.MinCompParam[k]);
    CalculateMineralComposition(k, Magma.MinCompParam[k], Melt());
  }
}

void TFracThread::EquilibrateKept() {
  const int c = CurrentMineralNumber;
  // How far the liquidus of a mineral of the magma stands from the step mineral's.
  auto widestGap = [&] {
    double gap = 0;
    for (int k = 1; k <= NMinerals; ++k)
      if (k != c && !IsSaturationPhase(k) && MineralChosen[k] && per_eq(k) > 0)
        gap = std::max(gap, std::fabs(Magma.Temperature[c] - Magma.Temperature[k]));
    return gap;
  };
  const double limit = DissolveTrigger();
  const double gapBefore = widestGap();
  const TMagma before = Magma;
  bool changed = false;
  for (int k = 1; k <= NMinerals; ++k) {
    if (k == c || IsSaturationPhase(k) || !MineralChosen[k] || per_eq(k) <= 0) continue;
    changed = EquilibrateKeptMineral(k) || changed;
  }
  if (!changed) return;
  AllLiquidusTemperatures();
  // The iteration of a large pool of crystals against a melt it outweighs may settle on a composition
  // far from the one it started from (its secant extrapolates): crystals that would leave the
  // minerals of the magma further from saturation than the dissolution trigger keep the composition
  // they had.
  if (widestGap() > gapBefore + limit) {
    if (DebugOn())
      Debug("Kept minerals not re-equilibrated: the liquidus temperatures would stand " +
            FloatToStr(widestGap()) + " degrees apart, " + FloatToStr(gapBefore) + " before");
    Magma = before;
    AllLiquidusTemperatures();
  }
}

void TFracThread::AllLiquidusTemperatures() {
  const int c = CurrentMineralNumber;
  ComputeCorrections();
  for (int i = 1; i <= NMinerals; ++i)
    if (i != c && !IsSaturationPhase(i) && MineralChosen[i]) GetFe2Fe3_S6(i, false);
  if (MineralChosen[c]) GetFe2Fe3_S6(c, false);
  for (auto& memo : redoxMemos_) memo.Forget();
  CommitMelt();
}

bool TFracThread::SaturateKept() {
  // A mineral counts as saturated within the dissolution trigger of the step engine, and a state
  // may leave the step mineral's liquidus higher by no more than the no-solution limit (both
  // degrees per unit of melt in the magma).
  const double limit = DissolveTrigger();
  const double rise = NoSolutionLimit();
  // In equilibrium every mineral of the magma is saturated in the melt: its liquidus is the melt's
  // temperature, that of the mineral the step grew. After the step one may be left below it
  // (undersaturated: it dissolves) or above it (oversaturated: it grows); as one mineral dissolves
  // or grows the others' liquidus temperatures move too (plagioclase given back raises the melt's
  // Al2O3 and lowers its MgO), so the amounts that bring them all to one temperature are found
  // together: Newton's method on the amount of each mineral of the magma that crystallises (negative:
  // dissolves, at most all of it), with the derivatives by finite differences. The step mineral
  // gives back what the others grow (or grows what they give back), so the step crystallises what
  // it crystallised, shared among the minerals of the magma as their saturation asks; crystals
  // move with the composition they have, so the bulk of melt and crystals stays as it was.
  const int c = CurrentMineralNumber;
  if (!MineralChosen[c] || per_eq(c) <= 0) return false;
  std::vector<int> K;
  bool apart = false;
  for (int k = 1; k <= NMinerals; ++k)
    if (k != c && !IsSaturationPhase(k) && MineralChosen[k] && per_eq(k) > 0) {
      K.push_back(k);
      if (std::fabs(Magma.Temperature[c] - Magma.Temperature[k]) > limit) apart = true;
    }
  if (!apart) return false;
  const size_t n = K.size();
  const TAnalysis melt0 = Melt();
  const double m0 = per_eq(0);
  TAnalysis scratch;
  const TAnalysis Pc = PhaseOf(Magma.Phenocryst_Assemblage, c, scratch);
  std::vector<TAnalysis> P(n);
  std::vector<double> all(n);
  for (size_t j = 0; j < n; ++j) {
    P[j] = PhaseOf(Magma.Phenocryst_Assemblage, K[j], scratch);
    all[j] = per_eq(K[j]);
  }
  // The melt with x[j] more of each mineral of K crystallised and their sum less of the step
  // mineral; false when that would leave it a negative content or take more of the step mineral
  // than the magma has.
  auto meltOf = [&](const std::vector<double>& x, TAnalysis& melt) {
    double sum = 0;
    for (double v : x) sum += v;
    if (sum > per_eq(c)) return false;
    melt = melt0;
    double mass = m0;
    for (size_t j = 0; j < n; ++j) {
      Magma.Mix(melt, mass, P[j], -x[j]);
      mass -= x[j];
    }
    Magma.Mix(melt, mass, Pc, sum);
    // The crystals of a mineral that took all the melt's chromium hold a trace of it (some 1e-27):
    // growing more of them leaves a residue below zero, which is none.
    ClearMinorResidue(melt);
    for (size_t i = 0; i < NOxides; ++i)
      if (melt.Val[i] < 0) return false;
    return true;
  };
  // The liquidus of each mineral of K less the step mineral's; TcOf the step mineral's.
  double TcOf = 0;
  auto gaps = [&](const std::vector<double>& x, std::vector<double>& F) {
    TAnalysis melt;
    if (!meltOf(x, melt)) return false;
    SetMelt(melt);
    ComputeCorrections();
    TAnalysisValues base;
    base.From(Melt());
    GetFe2Fe3_S6(c, false);
    TcOf = Magma.Temperature[c];
    F.assign(n, 0);
    for (size_t j = 0; j < n; ++j) {
      base.To(Melt());
      GetFe2Fe3_S6(K[j], false);
      F[j] = Magma.Temperature[K[j]] - TcOf;
    }
    base.To(Melt());
    return true;
  };
  // How far a state is from equilibrium: a mineral of the magma must be saturated, one all of
  // which dissolved must stay below the step mineral's liquidus.
  auto worst = [&](const std::vector<double>& x, const std::vector<double>& F) {
    double w = 0;
    for (size_t j = 0; j < n; ++j) w = std::max(w, x[j] <= -all[j] ? F[j] : std::fabs(F[j]));
    return w;
  };
  std::vector<double> x(n, 0), F;
  if (!gaps(x, F)) return false;
  const double start = worst(x, F);
  // A cooling melt does not grow much hotter: a state the step mineral's liquidus reaches only by
  // rising more than rise (degrees) above where the step left it undoes steps already made.
  const double TcMost = TcOf + rise;
  std::vector<double> bestX = x;
  double best = start;
  // Liquidus searches are accurate to some hundredths of a degree.
  constexpr double Tolerance = 0.02;
  for (int pass = 0; pass < 20 && best > Tolerance && !Terminated(); ++pass) {
    // The minerals still adjusted: all but those all of which dissolved and that stay below.
    std::vector<size_t> free;
    for (size_t j = 0; j < n; ++j)
      if (!(x[j] <= -all[j] && F[j] <= 0)) free.push_back(j);
    if (free.empty()) break;
    std::vector<std::vector<double>> J(free.size(), std::vector<double>(free.size()));
    bool singular = false;
    for (size_t q = 0; q < free.size() && !singular; ++q) {
      const size_t j = free[q];
      std::vector<double> probe = x, Fp;
      const double h = std::max(1e-3 * m0, 0.05 * std::fabs(x[j]));
      probe[j] = x[j] + h;
      if (!gaps(probe, Fp)) {
        probe[j] = std::max(x[j] - h, -all[j]);
        if (probe[j] == x[j] || !gaps(probe, Fp)) singular = true;
      }
      if (!singular)
        for (size_t r = 0; r < free.size(); ++r) J[r][q] = (Fp[free[r]] - F[free[r]]) / (probe[j] - x[j]);
    }
    std::vector<double> rhs(free.size()), d;
    for (size_t r = 0; r < free.size(); ++r) rhs[r] = -F[free[r]];
    if (singular || !SolveLinear(J, rhs, d)) break;
    // The step, halved until it brings the state closer to equilibrium.
    bool improved = false;
    for (double t = 1; t > 1.0 / 64 && !improved; t /= 2) {
      std::vector<double> trial = x, Ft;
      for (size_t q = 0; q < free.size(); ++q)
        trial[free[q]] = std::max(x[free[q]] + t * d[q], -all[free[q]]);
      if (gaps(trial, Ft) && TcOf <= TcMost && worst(trial, Ft) < worst(x, F)) {
        x = trial;
        F = Ft;
        improved = true;
      }
    }
    if (!improved) break;
    if (worst(x, F) < best) {
      best = worst(x, F);
      bestX = x;
    }
  }
  TAnalysis melt;
  if (!(best < start) || !meltOf(bestX, melt)) {
    SetMelt(melt0);
    AllLiquidusTemperatures();
    return false;
  }
  // The amounts found: crystals grow or go back into the melt; a mineral all of whose crystals
  // went leaves the magma.
  SetMelt(melt);
  double sum = 0;
  for (size_t j = 0; j < n; ++j) {
    const int k = K[j];
    sum += bestX[j];
    if (bestX[j] == 0) continue;
    if (bestX[j] <= -all[j]) {
      Magma.Dissolve(k);
      MineralInvolvedCurrent[k] = false;
    } else {
      Magma.Exchange(k, bestX[j]);
    }
    if (bestX[j] < 0) Peritectic_occured[k] = true;
    if (bestX[j] > 0) MineralInvolvedCurrent[k] = true;
  }
  Magma.Exchange(c, -sum);
  if (sum > 0) Peritectic_occured[c] = true;
  AllLiquidusTemperatures();
  if (DebugOn()) {
    std::string line = "Kept minerals brought to saturation together:";
    for (size_t j = 0; j < n; ++j)
      line += " " + ShortName(K[j]) + " ," + FloatToStr(bestX[j]) + ", T ," +
              FloatToStr(Magma.Temperature[K[j]] - 273.15) + ",";
    Debug(line + " " + ShortName(c) + " ," + FloatToStr(-sum) + ", T ," +
          FloatToStr(Magma.Temperature[c] - 273.15));
  }
  return true;
}

bool TFracThread::EquilibrateKeptMineral(int k) {
  // The step grew only its own mineral: the crystals of another mineral kept in the magma still
  // have the composition of the step they last grew in, and hold elements an equilibrium melt would
  // have (an olivine richer in Mg than the melt allows leaves the melt short of MgO, so that the
  // olivine liquidus falls behind the step's). With the amount of k unchanged (0 exchanged), the
  // subtraction's iteration finds the crystals that are their own equilibrium with the melt they
  // leave, and the melt is what the system of melt and crystals leaves of them.
  TMagma::TSnapshot start(Magma, k);
  const double qBefore = Magma.MinCompParam_Phenocr[k];
  const double TBefore = Magma.Temperature[k];
  TAnalysis scratch;
  const TAnalysis P = PhaseOf(Magma.Phenocryst_Assemblage, k, scratch);
  const TAnalysis melt = Melt();
  TAnalysis system = melt;
  MixAnalyses(P, P, system, per_eq(k), 0, per_eq(0));
  TAnalysis stripped = P;
  StripMinorElements(stripped, k);
  if (TFailure failure = SubtractMineral(stripped, melt, system, k, "EquilibrateKept", 0)) {
    State.CalcErrorMessage.clear();
    if (DebugOn()) Debug("Kept " + ShortName(k) + " not re-equilibrated: " + FirstLine(failure->Cause));
    return false;
  }
  if (!ExchangeWithMelt(k, 0, system)) {
    start.Restore();
    State.CalcErrorMessage.clear();
    if (DebugOn()) Debug("Kept " + ShortName(k) + " not re-equilibrated: the melt would run short");
    return false;
  }
  start.Keep();
  ComputeCorrections();
  GetFe2Fe3_S6(k, false);
  CommitMelt();
  EquilibriumPhase(k);
  if (DebugOn())
    Debug("Kept " + ShortName(k) + " re-equilibrated: parameter ," + FloatToStr(qBefore) + ", to ," +
          FloatToStr(Magma.MinCompParam_Phenocr[k]) + ", liquidus ," + FloatToStr(TBefore - 273.15) +
          ", to ," + FloatToStr(Magma.Temperature[k] - 273.15) + ", step mineral ," +
          FloatToStr(Magma.Temperature[CurrentMineralNumber] - 273.15));
  return true;
}

void TFracThread::ReequilibratePhase(int k) {
  Peritectic_occured[k] = true;
  ComputeCorrections();
  GetFe2Fe3_S6(k, false);
  CommitMelt();
  EquilibriumPhase(k);
}

// ---- D. SubtractMineral ----

void TFracThread::SubtractTrial(const TSubtraction& sub, const TAnalysis& trial) {
  TAnalysis& newMelt = Melt();
  std::string names;
  TAnalysis capped = trial;
  const TAnalysis& taken =
      Magma.CapMinorOxides(capped, sub.System, sub.SystemMass, sub.M, newMelt) ? capped : trial;
  if (Magma.SubtractFromBulk(sub.System, taken, newMelt, sub.SystemMass, sub.M, 0, names)) return;
  std::string forced;
  ForceSubtractFromBulk(sub.System, taken, newMelt, sub.SystemMass, sub.M, 0, 0.95, forced);
  if (DebugOn())
    Debug("Subtract_Mineral." + sub.Tag + " (step " + std::to_string(sub.StepNo) + ")," +
          (sub.StepNo == 2 ? "Some_Mineral" : "OldMinComp") + ",from Bulk,negative:," + names + "melt," +
          FloatToStr(sub.MeltPercent) + ",counter," + std::to_string(sub.Cycle) + ", mineral " + Name(sub.m));
}

void TFracThread::EquilibriumFor(const TSubtraction& sub, const TAnalysis& trial, double& qEq) {
  SubtractTrial(sub, trial);
  ComputeCorrections();
  if (sub.StepNo == 1)
    RecordedRedox(RecordSubtraction, sub.m);
  else
    GetFe2Fe3_S6(sub.m, false);
  RenormaliseMelt();
  if (MineralChosen[sub.m]) CalcPhaseComposition(sub.m, qEq);
}

TFracThread::TFailure TFracThread::SubtractMineral(const TAnalysis& mineral, const TAnalysis& melt,
                                                   const TAnalysis& system, int m, const std::string& tag,
                                                   double amount) {
  TSubtraction sub{system, m, tag, per_eq(m) + amount, per_eq(0) + per_eq(m), (per_eq(0) - amount) * 100};
  const double e = Param.MinCompParam_Accuracy / per_eq(0);

  TAnalysis T0 = mineral;
  double q0 = MineralParameter(T0, m);
  TAnalysis& increment = MineralTrial[static_cast<size_t>(m)];
  double previousR = 0;
  // The trial mineral closest to its own equilibrium so far (the first estimate, mineral plus the
  // first increment, among them): what stands in for the mineral when the secant does not meet
  // the accuracy. Falling back to the first estimate alone would throw away a nearly converged
  // composition, and with many crystals kept in the magma the whole of them would jump.
  TAnalysis best;
  double bestError = HUGE_VAL, bestQ = -1;
  TAnalysis firstEstimate;
  auto consider = [&](const TAnalysis& trial, double q, double err) {
    for (double v : trial.Val)
      if (v < 0) return;  // a trial the secant carried out of bounds
    if (std::isfinite(err) && err < bestError && q >= 0 && q <= 1) {
      best = trial;
      bestError = err;
      bestQ = q;
    }
  };

  // A subtraction that fails leaves the melt, the mineral and its temperature as they were.
  TMagma::TSnapshot start(Magma, m);
  try {
    for (sub.Cycle = 1;; ++sub.Cycle) {
      const int n = sub.Cycle;
      sub.StepNo = 1;
      double qEq = q0;
      EquilibriumFor(sub, T0, qEq);
      const double r = q0 - qEq;
      consider(T0, q0, std::fabs(r));
      if (n == 1) {
        TAnalysis scratch;
        increment = PhaseOf(Magma.Current, m, scratch);
        AddScaled(increment, T0, -1);
      } else if ((r < 0) != (previousR < 0)) {
        TAnalysis half = increment;
        AddScaled(increment, half, -0.5);
      }
      previousR = r;

      TAnalysis T1 = T0;
      AddScaled(T1, increment, 1);
      const double q1 = MineralParameter(T1, m);
      double q1Eq = q1;
      sub.StepNo = 2;
      EquilibriumFor(sub, T1, q1Eq);
      consider(T1, q1, std::fabs(q1 - q1Eq));
      if (n == 1) firstEstimate = T1;

      // Secant step towards the mineral that is its own equilibrium composition.
      if (std::fabs(r) >= e && n <= 20) {
        const double denominator = r - (q1 - q1Eq);
        // The secant walks the line through T0 along the increment. Far beyond twice the
        // increment it extrapolates: with many crystals in the magma their composition sets the
        // melt's, and the line can meet the equilibrium again at a mineral far from the one the
        // step started from. Such a walk is cut to twice the increment.
        if (denominator != 0) {
          double factor = r / denominator;
          if (std::fabs(factor) > MaxSecantFactor) {
            if (DebugOn())
              Debug("SubtractMineral." + tag + ": secant step of " + FloatToStr(factor) +
                    " increments cut to " + FloatToStr(std::copysign(MaxSecantFactor, factor)) +
                    ", mineral " + Name(m));
            factor = std::copysign(MaxSecantFactor, factor);
          }
          AddScaled(T0, increment, factor);
        }
      }
      double error = std::fabs(r);
      try {
        CheckTanalysis_NegVal(T0, State);
        q0 = MineralParameter(T0, m);
      } catch (const FatalError&) {
        State.CalcErrorMessage +=
            ". Called from SubtractMineral." + tag + " for the " + Name(m) + " composition (OldMinComp)";
        Debug(State.CalcErrorMessage);
        State.CalcErrorMessage.clear();
        error = 2 * Param.MinCompParamError_Threshold;
        q0 = -1;
      }
      if (e > error || n > 20 || Terminated()) {
        if (error > Param.MinCompParamError_Threshold || q0 < 0 || q0 > 1) {
          // No mineral that is its own equilibrium: the closest trial stands in for it (the first
          // estimate when none had a parameter in range).
          if (bestQ >= 0) {
            T0 = best;
            q0 = bestQ;
            error = bestError;
          } else {
            T0 = firstEstimate;
            q0 = MineralParameter(T0, m);
          }
          if (DebugOn())
            Debug("Called from SubtractMineral." + tag + ": Could not establish the exact composition of " +
                  Name(m) + " during this step. The composition is approximated. Melt % = ," +
                  FloatToStr(sub.MeltPercent) + ", Error in " +
                  std::string(MineralParameterNames[static_cast<size_t>(m - 1)]) + "(in %) = ," +
                  FloatToStr(error * 100));
        }
        sub.StepNo = 3;
        if (Magma.CapMinorOxides(T0, system, sub.SystemMass, sub.M, Melt())) q0 = MineralParameter(T0, m);
        SetMelt(melt);
        SubtractTrial(sub, T0);
        // The converged mineral is the phase the rest of the step books and places.
        T0.Phase = Name(m);
        SetPhaseIn(Magma.Current, T0, m);
        Magma.MinCompParam[m] = q0;
        start.Keep();
        return std::nullopt;
      }
    }
  } catch (const FatalError&) {
    start.Restore();
    return StepFailure(tag, sub.StepNo, m);
  }
}

// ---- C. Peritectic reaction ----

TFracThread::TFailure TFracThread::PeritecticReaction(int p, double s, double dPrev, bool& reacted) {
  const int c = CurrentMineralNumber;
  const double Tref = Magma.Temperature[c];
  // A reaction that cannot be made leaves the magma as the step found it.
  TMagma::TSnapshot reactionStart(Magma, p);
  TAnalysis scratch;
  const TAnalysis P = PhaseOf(Magma.Phenocryst_Assemblage, p, scratch);
  double x = std::min(s, per_eq(p));
  double step = x / Param.DeltaPeritectic_CalcStepScaleFactor;
  const TAnalysis remembered = Melt();
  bool confirmed = false;
  int j = 0;
  for (j = 1; j <= 1000 && !Terminated(); ++j) {
    SetMelt(remembered);
    MixAnalyses(P, P, Melt(), x, 0, per_eq(0), true);
    ComputeCorrections();
    GetFe2Fe3_S6(p, false);
    GetFe2Fe3_S6(c, false);
    if (Tref >= Magma.Temperature[c]) break;  // adding p back does not help c: no peritectic
    const double d = Magma.Temperature[c] - Magma.Temperature[p];
    if (d > dPrev) break;
    dPrev = d;
    if (d <= 0) {
      x -= step;
      continue;
    }
    if (step <= Param.DeltaPeritectic_CalcStep_Threshold * per_eq(0) || x == per_eq(p)) {
      confirmed = true;
      break;
    }
    step /= 2;
    x = std::min(x + step, per_eq(p));
  }
  if (j > 1000 && DebugOn()) Debug("Exit from the peritectic loop by the number of cycles > 1000");
  SetMelt(remembered);
  if (!confirmed) {
    reactionStart.Keep();
    ComputeCorrections();
    return std::nullopt;
  }
  reacted = true;
  TAnalysis system = remembered;
  MixAnalyses(P, P, system, per_eq(p), 0, per_eq(0));
  if (x >= per_eq(p)) {
    SetMelt(system);
    Magma.Dissolve(p);
    MineralInvolvedCurrent[p] = false;
    reactionStart.Keep();
    Peritectic_occured[p] = true;
    ComputeCorrections();
    GetFe2Fe3_S6(c, false);
    CommitMelt();
  } else {
    TAnalysis stripped = P;
    StripMinorElements(stripped, p);
    if (TFailure failure = SubtractMineral(stripped, remembered, system, p, "peritectic", -x)) return failure;
    if (!ExchangeWithMelt(p, -x, system)) {
      reactionStart.Restore();
      return StepFailure("peritectic", 3, p);
    }
    reactionStart.Keep();
    ReequilibratePhase(p);
  }
  if (DebugOn())
    Debug("Peritectic occured. Dissolving: ," + ShortName(p) + ", Forming: ," + ShortName(c) + ", Melt: ," +
          FloatToStr(per_eq(0)) + ", Peritectic_CalcStep: ," + FloatToStr(x) + ", CalcStep: , " +
          FloatToStr(Settings.CalcStep * (per_eq(0) / (1 - Settings.CalcStep))) + ", Counter: ," +
          std::to_string(j));
  return std::nullopt;
}

// ---- E. DissolveMineral ----

TFracThread::TFailure TFracThread::DissolveMineral(int k, double limit) {
  const int c = CurrentMineralNumber;
  const double d0 = Magma.Temperature[c] - Magma.Temperature[k];
  double u = CalcStep0 * per_eq(0) / Param.DissolveStepScaleFactor;
  if (IsOxide(k)) u *= Param.OxideCalcStepScaleFactor;
  if (DebugOn())
    Debug("Dissolve triggered. Mineral to dissolve: " + Name(k) + ": ," + FloatToStr(per_eq(k) * 100) +
          ", % in magma; Melt: ," + FloatToStr(per_eq(0) * 100) + ", %; Threshold: ," + FloatToStr(limit) +
          ", oC; dT= ," + FloatToStr(d0) + ", oC; Current Mineral: " + Name(c));
  // A dissolution that cannot be booked leaves the magma as the step found it.
  TMagma::TSnapshot dissolutionStart(Magma, k);
  TAnalysis scratch;
  TAnalysis P = PhaseOf(Magma.Phenocryst_Assemblage, k, scratch);
  const double firstParameter = Magma.MinCompParam[k];
  TAnalysis system = Melt();
  MixAnalyses(P, P, system, per_eq(k), 0, per_eq(0));
  StripMinorElements(P, k);
  TDissolution d = DissolutionPasses(k, limit, u, d0, P, system);
  if (!d.AllGone && d.Dissolved == 0) {
    Magma.Temperature = d.T;
    SetMelt(d.Melt);
  } else if (!d.AllGone) {
    Magma.Temperature = d.T;
    Magma.MinCompParam[k] = firstParameter;
    d.Phase.Phase = Name(k);
    SetPhaseIn(Magma.Current, d.Phase, k);
    SetMelt(d.Melt);
    if (!ExchangeWithMelt(k, -d.Dissolved, system)) {
      dissolutionStart.Restore();
      // The first failure of the step is the one reported.
      if (d.Failure) {
        State.CalcErrorMessage.clear();
        return d.Failure;
      }
      return StepFailure("DissolveMineral", 3, k);
    }
    dissolutionStart.Keep();
    ReequilibratePhase(k);
    if (DebugOn())
      Debug("Dissolve cycles: ," + std::to_string(d.Passes) + ", dT= ," +
            FloatToStr(Magma.Temperature[c] - Magma.Temperature[k]) + ", oC; Calc_step: ," + FloatToStr(u) +
            ", Total dissolved amount: ," + FloatToStr(d.Dissolved * 100) + ",%");
  }
  dissolutionStart.Keep();
  ComputeCorrections();
  FindLiquidusMineral(false);
  CommitMelt();
  return d.Failure;
}

TFracThread::TDissolution TFracThread::DissolutionPasses(int k, double limit, double u, double d0,
                                                         const TAnalysis& P, const TAnalysis& system) {
  const int c = CurrentMineralNumber;
  TDissolution d;
  TAnalysis scratch;
  d.Melt = Melt();
  d.Phase = PhaseOf(Magma.Current, k, scratch);
  d.T = Magma.Temperature;
  double g = 1;
  int i = 0;
  // The amount of the next pass: one unit more (g units once the passes barely moved k's
  // liquidus), or, once two passes have shown how fast k's liquidus rises as it dissolves, what
  // brings it to the target by that rate, a tenth more, within three times the amount so far. The units
  // alone would take hundreds of passes to dissolve the few per cent a melt far from k's
  // saturation needs.
  double x = 0, xAccepted = 0, TkAccepted = Magma.Temperature[k];
  for (i = 1; i <= 500; ++i) {
    const double target = Magma.Temperature[c] - limit;
    x = d.Dissolved + u * g;
    if (i > 1 && d.Dissolved > 0) {
      const double rate = (Magma.Temperature[k] - TkAccepted) / (d.Dissolved - xAccepted);
      if (rate > 0 && std::isfinite(rate))
        x = std::clamp(d.Dissolved + 1.1 * (target - Magma.Temperature[k]) / rate, d.Dissolved + u,
                       std::max(d.Dissolved + u, 3 * d.Dissolved));
    }
    if (x > per_eq(k)) {
      SetMelt(system);
      Magma.Dissolve(k);
      MineralInvolvedCurrent[k] = false;
      Peritectic_occured[k] = true;
      d.AllGone = true;
      break;
    }
    SetMelt(d.Melt);
    d.Failure = SubtractMineral(P, d.Melt, system, k, "DissolveMineral", -x);
    if (d.Failure) {
      // Putting crystals back cannot leave the melt short of anything: a trial of the iteration
      // went out of bounds (or its model gave up on it). The passes accepted before stand and the
      // dissolution ends with them; whether the mineral is still too far behind is the step's to
      // judge.
      if (DebugOn())
        Debug("Dissolve ended: " + FirstLine(d.Failure->Cause) + ". Dissolve cycles: ," + std::to_string(i));
      d.Failure.reset();
      break;
    }
    ComputeCorrections();
    FindLiquidusMineral(false);
    RenormaliseMelt();
    double maxGap = -1e300;
    for (int j = 1; j <= NMinerals; ++j) {
      if (j == c || IsSaturationPhase(j) || !MineralChosen[j] || per_eq(j) <= 0) continue;
      maxGap = std::max(maxGap, Magma.Temperature[c] - Magma.Temperature[j]);
    }
    CurrentMineralNumber = c;
    if (maxGap > d0) {
      if (DebugOn()) Debug("Dissolve aborted: Max dT increased. Max T: " + FloatToStr(maxGap));
      break;
    }
    xAccepted = d.Dissolved;
    TkAccepted = d.T[k];
    d.Dissolved = x;
    d.Melt = Melt();
    d.Phase = PhaseOf(Magma.Current, k, scratch);
    d.T = Magma.Temperature;
    if (target - Magma.Temperature[k] > 0.98 * d0) g *= 2;
    if (Magma.Temperature[k] >= target || Terminated() || x == per_eq(k)) break;
  }
  d.Passes = i;
  return d;
}

}  // namespace magmarin
