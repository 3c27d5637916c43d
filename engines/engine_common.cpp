/*
 * Implements the shared steps of the forward and reverse crystallisation engines: leaving out a
 * mineral whose model failed, component-wise arithmetic on analyses, the pressure path, the search
 * for the liquidus mineral, composition parameters, stop and output tests, reported compositions
 * and a small linear solver. TPressurePath and TOutputTracker keep state between calls: Start must
 * run before the first Update, and each Update or Due call moves the levels that the next call
 * compares with. FindLiquidusMineral reaches the melt only through its callbacks, so it can
 * restore the melt between minerals.
 */
#include "engines/engine_common.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "models/models_fluid.h"

namespace magmarin {

namespace {
// Levels of an extent are compared with this allowance, so that a level met exactly is met even
// when the fraction carries the rounding of its arithmetic.
constexpr double LevelTolerance = 1e-12;

// The indices 0..n-1, so that AllComponents carries every volatile and every trace; n = 0 gives an
// empty list.
std::vector<int> Indices(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}
}  // namespace

void LeaveOutMineral(TCalcWorker& worker, const std::string& which, const std::string& message,
                     bool requireChosen) {
  // The mineral is listed whether or not the run is then failed.
  worker.LeftOut.push_back(which + ": " + message);
  if (!requireChosen) return;
  // Trailing full stops are dropped so the reason does not end "...: no data.." once quoted.
  std::string said = Trim(message);
  while (!said.empty() && said.back() == '.') said.pop_back();
  worker.EndReason = "the model of " + which + " cannot run: " + said;
  // EndReason is set before the throw, so whoever catches EMissingModel finds the reason already
  // in place.
  throw EMissingModel();
}

// ---- Arithmetic on analyses ----

const TComponentSet& AllComponents() {
  // Built once, on the first call, and shared by every caller afterwards.
  static const TComponentSet all{Indices(NVolatiles), Indices(NTraces)};
  return all;
}

bool MeltHoldsH2OOrCO2(const TAnalysis& melt) {
  return melt.Volatiles[volH].value > 0 || melt.Volatiles[volCplus].value > 0;
}

bool MeltHoldsSulfur(const TAnalysis& melt) {
  return melt.Volatiles[volSminus].value > 0 || melt.Volatiles[volSplus].value > 0;
}

bool MeltHoldsIron(const TAnalysis& melt) {
  return melt.Val[oxFe2O3] > 0 || melt.Val[oxFeO] > 0;
}

bool FluidModelNeeded(bool wetMelt, const TParameters& param) {
  return wetMelt || param.H2OCotectic || param.H2Osaturated;
}

bool SulfurModelsNeeded(bool sulfurousMelt, const TParameters& param) {
  return sulfurousMelt || param.Sulfide_saturated;
}

bool AllFinite(const TAnalysis& a) {
  // Asked twice a step: straight over the arrays, without a branch per number.
  bool finite = true;
  // Uses &= instead of an early return, so every number is checked without a branch per number.
  for (double v : a.Val) finite &= std::isfinite(v);
  for (const TElement& e : a.Volatiles) finite &= std::isfinite(e.value);
  for (const TElement& e : a.Trace_elements) finite &= std::isfinite(e.value);
  return finite;
}

void CopyNumbers(const TAnalysis& from, TAnalysis& to) {
  // Only values and undetermined flags are copied; the element names of to are untouched.
  to.Val = from.Val;
  to.Und = from.Und;
  for (size_t i = 0; i < NVolatiles; ++i) to.Volatiles[i].value = from.Volatiles[i].value;
  for (size_t i = 0; i < NTraces; ++i) to.Trace_elements[i].value = from.Trace_elements[i].value;
}

void AddScaled(const TComponentSet& set, TAnalysis& target, const TAnalysis& b, double k) {
  // A negative k subtracts: k = -1 takes b out of target.
  ForEachComponent(set, [&](TComponent c) { c.Of(target) += k * c.Of(b); });
}

void MixAnalyses(const TComponentSet& set, const TAnalysis& add, const TAnalysis& remove, TAnalysis& target,
                 double x, double a, double b) {
  // Worked example: target 10 with b = 100, add 20 with x = 10, remove 5 with a = 10 gives (200 +
  // 1000 - 50) / 100 = 11.5.
  const double d = x + b - a;
  ForEachComponent(set, [&](TComponent c) {
    double& t = c.Of(target);
    t = (c.Of(add) * x + t * b - c.Of(remove) * a) / d;
  });
}

std::string FirstLine(const std::string& text) {
  // When the text has no line break, find_first_of returns npos and substr keeps the whole text.
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string ParameterCapNote(int m, double q) {
  // The caps are those the plagioclase models put on An (and its counterpart): a parameter exactly
  // there is the cap's value, not the model's answer.
  for (const double cap : {0.99, 0.01})
    if (std::fabs(q - cap) < 1e-12)
      return PhaseNames[static_cast<size_t>(m)] + std::string(" ") +
             Trim(MineralParameterNames[static_cast<size_t>(m - 1)]) + " sits at " +
             FormatFixed(cap * 100, 0, 2) + " %, the cap of its model";
  // Any q more than 1e-12 from both caps gets no note.
  return {};
}

// ---- The start of a run ----

double TPressurePath::Start(const TPressureSettings& p) {
  Gradient = p.Pressure_Grad;
  dPdT = p.dPdT;
  Steps = p.Pressure_step;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Converts only the step entries; the starting pressure is converted separately below.
    steps[i][0] = p.steps[i][0] * 1000;  // kbar to bar
    steps[i][1] = p.steps[i][1] / 100;   // per cent to a fraction
  }
  // The slope of the first segment, in bar per unit of extent like every later segment.
  const double F1 = steps[0][1], F2 = steps[1][1];
  // Step 0 sits at zero extent, so the first slope divides by F2 alone. Example: 2 kbar at 0 % and
  // 1 kbar at 20 % give (1000 - 2000) / 0.2 = -5000 bar per unit. An unset second step, or one not
  // beyond the first, gives 0.
  dPdF = (F2 > 0 && F2 > F1) ? (steps[1][0] - steps[0][0]) / F2 : 0;
  LastP = p.value * 1000;
  // The step ahead is steps[Segment - 1], so 2 points at steps[1].
  Segment = 2;
  return LastP;
}

double TPressurePath::Update(double P, double T, double F, TStopDirection direction, bool volatileCalc) {
  // Cleared on every call, so it reports only what this call passed.
  SegmentChanged = false;
  if (Gradient) {
    if (direction == TStopDirection::Falling) {
      // LastT moves only once T has fallen a whole degree, so smaller falls add up across calls.
      // With dPdT = 10 bar/K, LastT = 1500 and T = 1497, P drops by 30 bar.
      if (LastT - T >= 1) {
        P -= dPdT * (LastT - T);
        LastT = T;
      }
      // Keeps a falling run from moving the pressure against the gradient's sign.
      if (dPdT > 0 && P > LastP) P = LastP;
      if (dPdT < 0 && P < LastP) P = LastP;
    } else {
      const double rise = T - LastT;
      if (rise >= 1) {
        P += dPdT * rise;
        LastT = T;
      }
    }
  } else if (Steps) {
    bool reached = false;
    // One call may pass several steps when F jumped past them. A step with zero extent ends the
    // path, and Segment <= 5 keeps steps[Segment] inside the array.
    while (Segment <= 5 && steps[static_cast<size_t>(Segment - 1)][1] > 0) {
      const auto& here = steps[static_cast<size_t>(Segment - 1)];
      // The tolerance lets an extent met exactly pass its step despite rounding.
      if (here[1] > F + LevelTolerance) break;
      const auto& next = steps[static_cast<size_t>(Segment)];
      // The slope toward the next step; 0 when the next step is unset or has the same extent.
      dPdF = (next[1] > 0 && next[1] != here[1]) ? (next[0] - here[0]) / (next[1] - here[1]) : 0;
      ++Segment;
      reached = true;
      SegmentChanged = true;
    }
    const auto& previous = steps[static_cast<size_t>(Segment - 2)];
    // Linear from the last passed step. On the example segment at F = 0.1: 2000 - 5000 × 0.1 =
    // 1500 bar.
    P = previous[0] + dPdF * (F - previous[1]);
    // A pressure decreasing along the path never rises back, nor an increasing one falls.
    if (!reached) P = dPdF < 0 ? std::min(P, LastP) : dPdF > 0 ? std::max(P, LastP) : P;
    // Segment 6 means the last step has been passed; from then on P is kept, apart from the floors
    // below.
    if (Segment >= 6) Steps = false;
  }
  if (volatileCalc && P < 100) P = 100;
  if (P < 1) P = 1;
  // Records the pressure after the floors, so the next clamp compares with what was actually used.
  LastP = P;
  return P;
}

// ---- Liquidus temperatures ----

int FindLiquidusMineral(const std::function<TAnalysis&()>& melt, const std::function<bool(int)>& takesPart,
                        const std::function<void(int)>& liquidusWithRedox, const TPhaseDoubles& Temperature) {
  TAnalysisValues saved;
  // The snapshot every taking-part mineral starts from.
  saved.From(melt());
  double best = -10000;
  double bestFe3 = saved.Val[oxFe2O3];
  double bestS2 = saved.Volatiles[volSminus];
  int winner = 0;
  bool changed = false;  // the melt differs from the saved one
  // Each mineral after the first that took part starts from the saved melt. Putting it back waits
  // until a mineral takes part or the search ends, as nothing reads the melt in between: the run
  // chooses few of the fifteen minerals.
  bool putBack = false;
  for (int m = 1; m <= NMinerals; ++m) {
    // Saturation phases such as fluid and sulfide never compete for the liquidus.
    if (IsSaturationPhase(m)) continue;
    if (changed) putBack = true;
    if (!takesPart(m)) continue;
    if (putBack) saved.To(melt());
    putBack = false;
    changed = true;
    liquidusWithRedox(m);
    // Checked again, because liquidusWithRedox may have made the mineral drop out.
    if (!takesPart(m)) continue;  // its model failed just now
    // A strict > keeps the lower mineral number on a tie.
    if (Temperature[m] > best) {
      winner = m;
      best = Temperature[m];
      bestFe3 = melt().Val[oxFe2O3];
      bestS2 = melt().Volatiles[volSminus].value;
    }
  }
  if (putBack) saved.To(melt());
  if (winner == 0) return 0;
  TAnalysis& a = melt();
  // Total iron and sulfur are kept while the split is moved to the winner's. Example: FeO 1.0,
  // Fe2O3 0.2, bestFe3 0.15 gives FeO 1.05, Fe2O3 0.15.
  a.Val[oxFeO] = a.Val[oxFeO] + a.Val[oxFe2O3] - bestFe3;
  a.Val[oxFe2O3] = bestFe3;
  a.Volatiles[volSplus].value = a.Volatiles[volSplus].value + a.Volatiles[volSminus].value - bestS2;
  a.Volatiles[volSminus].value = bestS2;
  TMoleConversions conv;
  // Oxygen is recalculated because moving iron between FeO and Fe2O3 changes the oxygen its
  // cations need.
  conv.Calculate_O_atomic(a);
  return winner;
}

double MineralParameter(const TAnalysis& a, int m) {
  // Returns 0 when both amounts are zero, instead of dividing by zero. Olivine with Mg 0.9 and Fe
  // 0.1 gives 0.9.
  auto ratio = [](double x, double y) { return x + y > 0 ? x / (x + y) : 0.0; };
  const auto& v = a.Val;
  switch (m) {
    case phOlivine:
    case phClinopyroxene:
    case phOrthopyroxene:
    case phPigeonite:
    case phIlmenite:
    case phMagnetite:
      return ratio(v[oxMgO], v[oxFeO]);
    case phPlagioclase:
      return ratio(v[oxCaO], v[oxNa2O]);
    case phSpinel:
      return ratio(v[oxCr2O3], v[oxAl2O3]);
    case phSulfide:
      return ratio(v[oxFeO], a.Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value);
    case phFluid:
      return FluidCO2Number(a);  // molar CO2 / (CO2 + H2O), as the fluid models give it
    case phSulfate:
      return ratio(v[oxCaO], a.Trace_elements[static_cast<size_t>(TraceIndex("Ba"))].value);
    case phQuartz:
      return ratio(v[oxSiO2], v[oxAl2O3]);
    case phOrthoclase:
    case phLeucite:
      return ratio(v[oxK2O], v[oxNa2O]);
    case phNepheline:
      return ratio(v[oxNa2O], v[oxK2O]);
    default:
      return 0;
  }
}

// ---- Stop and output conditions ----

bool StopConditionMet(const TEngineStopConditions& s, const TRunProgress& now, TStopDirection direction) {
  const bool falling = direction == TStopDirection::Falling;
  // A value has reached its limit: from above in a forward run, from below in a reverse one.
  auto reached = [falling](double value, double limit) { return falling ? value <= limit : value >= limit; };
  auto parameter = [&](bool on, int m, double limit) {
    return on && now.Appeared[m] && reached(now.Parameter[m], limit);
  };
  bool stop = false;
  // Extent is compared upward in both directions, unlike the other limits.
  if (s.StopFrac && now.Fraction >= s.LastFrac - LevelTolerance) stop = true;
  if (s.StopTemp && reached(now.T, s.LastTemp)) stop = true;
  if (s.StopMgO && reached(now.MgOwt, s.LastMgO)) stop = true;
  if (parameter(s.StopFo, phOlivine, s.LastFo)) stop = true;
  if (parameter(s.StopAn, phPlagioclase, s.LastAn)) stop = true;
  if (parameter(s.StopCpx, phClinopyroxene, s.LastCpx)) stop = true;
  if (parameter(s.StopOpx, phOrthopyroxene, s.LastOpx)) stop = true;
  if (parameter(s.StopPig, phPigeonite, s.LastPig)) stop = true;
  return stop;
}

bool TOutputTracker::Due(const TEngineOutputConditions& o, const TRunProgress& now) {
  bool due = false;
  // A move in either direction counts.
  if (o.OutputTemp && std::fabs(now.T - LastT) >= o.IntOfTemp) {
    due = true;
    LastT = now.T;
  }
  auto byParameter = [&](bool on, int m, double interval) {
    if (on && now.Appeared[m] && std::fabs(now.Parameter[m] - LastParameter[m]) >= interval) {
      due = true;
      LastParameter[m] = now.Parameter[m];
    }
  };
  byParameter(o.OutputFo, phOlivine, o.IntofFo);
  byParameter(o.OutputAn, phPlagioclase, o.IntOfAn);
  byParameter(o.OutputCpx, phClinopyroxene, o.IntofCpx);
  byParameter(o.OutputOpx, phOrthopyroxene, o.IntOfOpx);
  byParameter(o.OutputPig, phPigeonite, o.IntOfPig);
  // The level grows by one interval per call. With interval 0.05 and Fraction 0.07, the level
  // becomes 0.05 and the next report falls at 0.10, not 0.12.
  if (o.OutputFrac && now.Fraction - LastFracLevel >= o.IntofFrac - LevelTolerance) {
    due = true;
    LastFracLevel += o.IntofFrac;
  }
  // NotAppeared starts at -1, so the first call is always due.
  if (now.NotAppeared != NotAppeared) {
    due = true;
    NotAppeared = now.NotAppeared;
  }
  return due;
}

double MeltMgOwt(const TAnalysis& melt) {
  // Gram-atoms of Mg per 100 g times the molar mass of MgO gives grams per 100 g, which is wt%.
  return melt.Val[oxMgO] * (CationMasses[oxMgO] + VolatileMasses[volO]);
}

TReportedComposition ReportedComposition(const TMoleConversions& Conv, const TAnalysis& elements,
                                         const std::string& phase, const TRunState& State) {
  TReportedComposition r;
  r.Components = elements;
  Conv.Convert_to_Components(r.Components, phase, State);
  r.Elements = elements;
  Conv.atom_wt(r.Elements, "none");
  Conv.wt_ppm(r.Elements);
  return r;
}

bool SolveLinear(std::vector<std::vector<double>> A, std::vector<double> b, std::vector<double>& x) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    // Written as !(x > tiny) so that a NaN pivot also fails.
    if (!(std::fabs(A[p][c]) > 1e-300)) return false;
    std::swap(A[p], A[c]);
    std::swap(b[p], b[c]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = A[r][c] / A[c][c];
      for (size_t k = c; k < n; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  x.assign(n, 0);
  // The c-- > 0 form counts down safely with an unsigned index; an empty b returns true with an
  // empty x.
  for (size_t c = n; c-- > 0;) {
    double v = b[c];
    for (size_t k = c + 1; k < n; ++k) v -= A[c][k] * x[k];
    x[c] = v / A[c][c];
  }
  // Rejects answers that overflowed or became NaN on a nearly singular A.
  for (double v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace magmarin
