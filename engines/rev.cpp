// Reverse crystallisation: configuration checks, initialisation, the step loop with its stop,
// output and exclusion conditions, the saturation check that adds fluid and sulfide back, the
// report and the table rows, and the end of a run.
//
// The liquidus temperatures, the melt redox iteration, the corrections, the mineral parameters,
// the stop and output rules and the arithmetic on analyses are those of the forward engine
// (engine_common); the reverse engine only runs them the other way round.
#include "engines/rev.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "chemistry/phy.h"
#include "core/library.h"
#include "models/calibration.h"
#include "models/distribute.h"
#include "models/models_fluid.h"
#include "models/models_ol.h"
#include "results/sample_conditions.h"

namespace magmarin {

namespace {

// Raised inside the redox iteration of a mineral whose model found no liquidus in its range for
// the melt: the fallback temperature of the search is no temperature of this melt.
class ENoLiquidus : public EMagmarinError {
 public:
  ENoLiquidus() : EMagmarinError("no liquidus") {}
};

// Melt H and C+ (gram-atoms per 100 g) below which a melt counts as dry for fluid saturation:
// 0.06 wt% H2O and 12 ppm CO2.
constexpr double DryH = 0.0067;
constexpr double DryC = 2.7e-5;
// The melt H a dry melt is given before it is brought to fluid saturation (0.9 wt% H2O).
constexpr double WettedH = 0.1;
// Cycles of the saturation check.
constexpr int SaturationCycles = 21;
// Fluid increments tried before the fluid added in one check is given up as enough.
constexpr int MaxFluidIncrements = 10000;
// The run ends when the melt is this much added material without a stop condition met: beyond
// it the melt is the added minerals themselves, and a stop that cannot be reached would run for
// ever.
constexpr double MaxAddedFraction = 0.99;

// Al2O3 and CaO (wt%, the melt free of volatiles) beyond which no natural silicate liquid lies. The
// 1,362 glass analyses of the mineral-liquid experiments shipped in data/experiments (LEPR;
// Hirschmann et al. 2008, G3 9, Q03011), each normalised free of volatiles, reach Al2O3 23.2 and
// CaO 14.0 wt% but one (Martel et al., 930 degrees C: Al2O3 32.3, CaO 16.9, MgO 0.04 wt%, an
// analysis with the composition of plagioclase rather than of a liquid). The bounds stand some 3
// and 4 wt% beyond that envelope, so that a melt stops only once it is clearly more the added
// crystals (plagioclase, clinopyroxene) than any liquid: a reverse run adding plagioclase alone
// passes them at Al2O3 and CaO no experiment ever quenched.
constexpr double MaxNaturalAl2O3 = 26;
constexpr double MaxNaturalCaO = 18;

// Minerals whose liquidus lies more than this below the highest (K) are not tried for a cotectic
// mix: no step of a sensible size brings them onto the liquidus.
constexpr double CotecticWindow = 25;
// The amount of a mineral added (as a fraction of the melt) to learn how the liquidus temperatures
// answer to it: large enough that the answer stands far above the accuracy of the liquidus
// searches, small enough that it is linear in the amount.
constexpr double CotecticProbe = 0.01;

// The shares w (summing to 1) of a mix of minerals that brings their liquidus temperatures to one
// value R: dT[i] + sum over k of J[i][k] w[k] = R for every mineral i, where J[i][k] is the rise of
// mineral i's liquidus when one step of mineral k alone is added and dT[i] where mineral i's
// liquidus stands now. With dT = 0 the liquidus temperatures rise together (the cotectic
// proportions); with the present differences in dT they also meet after the step.
bool EqualLiquidusMix(const std::vector<std::vector<double>>& J, const std::vector<double>& dT,
                      std::vector<double>& w) {
  const size_t n = dT.size();
  std::vector<std::vector<double>> A(n + 1, std::vector<double>(n + 1, 0));
  std::vector<double> b(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < n; ++k) A[i][k] = J[i][k];
    A[i][n] = -1;
    b[i] = -dT[i];
  }
  for (size_t k = 0; k < n; ++k) A[n][k] = 1;
  b[n] = 1;
  std::vector<double> x;
  if (!SolveLinear(A, b, x)) return false;
  w.assign(x.begin(), x.begin() + static_cast<long>(n));
  return true;
}

// The mix of minerals 0..n-1 (0: the liquidus mineral) whose liquidus temperatures stand at T0 and
// rise by J[i][k] when one step of mineral k alone is added; mineral i counts as on the liquidus
// when it lies at most tolerance[i] below the highest. The minerals on it are mixed in the shares
// that make their liquidus temperatures rise together; a mineral whose share comes out negative
// leaves (the most negative first, and the mix is solved again without it), and when the liquidus
// mineral's own share is negative it is added alone. The shares are then moved towards those that
// also close the present differences in this step, as far as none becomes negative (which may
// leave one mineral of the mix alone, to catch up with the others). Returns (mineral, share > 0)
// with the shares summing to 1; the liquidus mineral alone when no mix keeps two or more on the
// liquidus.
std::vector<std::pair<size_t, double>> CotecticShares(const std::vector<std::vector<double>>& J,
                                                      const std::vector<double>& T0,
                                                      const std::vector<double>& tolerance) {
  const std::vector<std::pair<size_t, double>> alone{{0, 1.0}};
  const double Tmax = *std::max_element(T0.begin(), T0.end());
  std::vector<size_t> S{0};
  for (size_t i = 1; i < T0.size(); ++i)
    if (T0[i] >= Tmax - tolerance[i]) S.push_back(i);
  std::vector<double> w, dT;
  std::vector<std::vector<double>> Js;
  while (S.size() >= 2) {
    Js.assign(S.size(), std::vector<double>(S.size(), 0));
    dT.assign(S.size(), 0);
    for (size_t a = 0; a < S.size(); ++a) {
      for (size_t b = 0; b < S.size(); ++b) Js[a][b] = J[S[a]][S[b]];
      dT[a] = T0[S[a]] - Tmax;
    }
    if (!EqualLiquidusMix(Js, std::vector<double>(S.size(), 0), w) || w[0] < 0) return alone;
    size_t worst = 0;
    for (size_t a = 1; a < S.size(); ++a)
      if (w[a] < 0 && (worst == 0 || w[a] < w[worst])) worst = a;
    if (worst == 0) break;
    S.erase(S.begin() + static_cast<long>(worst));
  }
  if (S.size() < 2) return alone;
  std::vector<double> closing;
  if (EqualLiquidusMix(Js, dT, closing)) {
    double lambda = 1;
    for (size_t a = 0; a < S.size(); ++a)
      if (closing[a] < 0) lambda = std::min(lambda, w[a] / (w[a] - closing[a]));
    for (size_t a = 0; a < S.size(); ++a) w[a] = std::max(0.0, w[a] + lambda * (closing[a] - w[a]));
  }
  double sum = 0;
  for (double v : w) sum += v;
  std::vector<std::pair<size_t, double>> shares;
  for (size_t a = 0; a < S.size(); ++a)
    if (w[a] / sum > 0) shares.emplace_back(S[a], w[a] / sum);
  return shares;
}

}  // namespace

TReverseThread::TReverseThread(TRegistry& registry) : TCrystallisationWorker(registry) {
  Magma.Components = AllComponents();
  ClearAnalysis(startMelt_, "Melt", "Start");
}

TReverseThread::~TReverseThread() = default;

// ---- helpers ----

const TAnalysis* TReverseThread::Phase(int m) const {
  const std::string& name = PhaseNames[static_cast<size_t>(m)];
  for (const TAnalysis& x : Magma.Current.Data)
    if (x.Phase == name) return &x;
  return nullptr;
}

void TReverseThread::CommitMelt() {
  Magma.CommitMelt(Eq);
}

void TReverseThread::AddPhase(int m, const TAnalysis& phase, double amount) {
  Magma.AddBack({TAddition{m, &phase, amount}});
}

std::string TReverseThread::AddedText() const {
  return FormatFixed(AddedFraction() * 100, 0, 1) + " % added";
}

bool TReverseThread::AnyMineralEnabled() const {
  for (int m = 1; m <= NMinerals; ++m)
    if (Enabled[m] && !IsSaturationPhase(m)) return true;
  return false;
}

TRunProgress TReverseThread::Progress() const {
  TRunProgress now;
  now.Fraction = AddedFraction();
  now.T = Magma.Temperature[MinNum];
  now.MgOwt = MeltMgOwt(Melt());
  now.Appeared = num;
  now.Parameter = Magma.MinCompParam;
  for (int m = 1; m <= NMinerals; ++m)
    if (Enabled[m] && !IsSaturationPhase(m) && !num[m]) ++now.NotAppeared;
  return now;
}

// ---- A. Configuration checks ----

bool TReverseThread::CheckConfiguration() {
  TakeAnalysis();
  auto refuse = [&](const std::string& text) {
    Message(text);
    refusal_ = text;
    TerminateAllAnalyses = true;
    return false;
  };
  bool silicate = false;
  for (int m = 1; m <= NMinerals; ++m) {
    Chosen[m] = Model(m) != nullptr;
    if (Chosen[m] && !IsSaturationPhase(m)) silicate = true;
  }
  if (!silicate)
    return refuse(
        "Please choose a model for at least one silicate or oxide mineral before starting calculations");
  Magma.MeltIndex = FindPhase(Magma.Current, "Melt");
  if (Magma.MeltIndex < 0) {
    TAnalysis melt;
    ClearAnalysis(melt, "Melt", Magma.Current.Name);
    Magma.Current.Data.push_back(melt);
    Magma.MeltIndex = static_cast<int>(Magma.Current.Data.size()) - 1;
  }
  const TAnalysis& melt = Melt();
  const TParameters& p = State.ThreadParameters;
  if (FluidModelNeeded(MeltHoldsH2OOrCO2(melt), p) && !Chosen[phFluid])
    return refuse("Please choose a model for calculating fluid composition before starting calculations");
  if (SulfurModelsNeeded(MeltHoldsSulfur(melt), p) && !Chosen[phSulfide])
    return refuse("Please choose a model for calculating sulfide composition before starting calculations");
  return true;
}

// ---- B. Initialisation ----

void TReverseThread::Initialise() {
  wasCalibrated_ = wasNatural_ = false;
  StartSample();
  Mineral_Options = State.MineralOptions;
  Param = State.ThreadParameters;
  if (State.ThreadOptions.ParamsFromFile && State.ThreadOptions.WholeFile)
    Param.stop_conditions = Magma.Current.Stop_conditions;
  // The trace models give the crystals added D times the melt's (an infinitesimal amount).
  State.TraceMassBalance.CalculationOption = "Reverse";
  if (FirstAnalysis) {
    TReportWriter writer(Registry);
    writer.Lines(writer.RunHeader(TReportEngine::Reverse, Param, Magma.Current.Parameters));
  }
  ApplySampleConditions(Param, Magma.Current, Registry, State.UI);
  // Models that follow the redox setting of the calculation (Bychkov et al. 2023) read the
  // worker's, with the sample's own conditions, not the run's.
  State.WorkerParam = &Param;

  const TModel* fluidModel = Model(phFluid);
  UseVolatileCalc = fluidModel != nullptr && fluidModel->SName == "VolatileCalc 2002";
  TPressureSettings& pressure = Magma.Current.Parameters.pressure;
  if (UseVolatileCalc && pressure.value < 0.1) pressure.value = 0.1;
  // The pressure path in bar and fractions of crystals added; the magma's pressure in bar, as the
  // models take it, from here on.
  pressure.value = PressurePath.Start(pressure);

  State.CurrentLgfO2 = -1000;
  Eq.FO2 = TMeltFO2{};
  Eq.StartRedox(Param, Melt());
  Settings = EngineSettings(Param, Mineral_Options);
  CalcStep0 = Settings.CalcStep;

  Magma.Start();
  Magma.Temperature.fill(0);
  Magma.MinCompParam.fill(-0.01);
  for (int m = 0; m <= NMinerals; ++m) {
    num[m] = Excluded[m] = failed_[m] = false;
    Enabled[m] = m > 0 && Chosen[m];
  }
  Outputs = TOutputTracker{};
  MinNum = 0;
  lastMix_.fill(0);
  lastMixCount_ = 0;

  const TAnalysis enteredMelt = Melt();
  Eq.ToElements(Melt(), !Param.fugacity.buffer);
  ComputeCorrections();
  FindLiquidusMineral(true);
  Renormalise(Melt());
  CheckSaturation(true);

  WriteStartBlock(enteredMelt);
  startWritten_ = true;
  // Every amount is counted from the melt as adjusted.
  startMelt_ = Melt();
  Magma.Start();
  // The first mineral is added from the first step on: its appearance is no news to report.
  num[MinNum] = true;
  Outputs.NotAppeared = Progress().NotAppeared;
}

// ---- C. The step loop ----

bool TReverseThread::MineralCompositions() {
  for (int m = 1; m <= NMinerals; ++m) {
    if (!Enabled[m] || !num[m] || IsSaturationPhase(m)) continue;
    CalcPhaseComposition(m, Magma.MinCompParam[m]);
    if (Enabled[m]) CalculateMineralComposition(m, Magma.MinCompParam[m]);
  }
  if (Enabled[MinNum]) return true;
  // The model of the mineral to add failed: the liquidus is looked for again.
  ComputeCorrections();
  FindLiquidusMineral(false);
  CommitMelt();
  return false;
}

void TReverseThread::CheckStopConditions() {
  if (StopConditionMet(Settings.stop_conditions, Progress(), TStopDirection::Rising)) StopRun = true;
}

void TReverseThread::CheckOutputConditions() {
  if (PressurePath.SegmentChanged) OutputNow = true;
  if (Outputs.Due(Settings.output_conditions, Progress())) OutputNow = true;
}

void TReverseThread::CheckExclusions() {
  const double MgO = MeltMgOwt(Melt());
  bool excluded = false;
  for (int m = 2; m <= NMinerals; ++m) {
    if (Excluded[m] || !num[m] || !Enabled[m]) continue;
    const TEngineMineralOptions& mo = Settings.Mineral_Options[static_cast<size_t>(m - 1)];
    const bool out = (mo.T_limit && Magma.Temperature[MinNum] >= mo.LastT_lim) ||
                     (mo.Mg_limit && MgO >= mo.LastMg_lim) ||
                     (mo.Fo_limit && num[phOlivine] && Magma.MinCompParam[phOlivine] >= mo.LastFo_lim) ||
                     (mo.Comp_limit && Magma.MinCompParam[m] >= mo.LastComp_lim);
    if (!out) continue;
    Excluded[m] = true;
    Enabled[m] = false;
    excluded = true;
    Report(Name(m) + " will be excluded from calculations after this step");
    OutputNow = true;
  }
  if (excluded && !AnyMineralEnabled() && !StopRun) {
    // Nothing is left to add back: the run ends at this step.
    StopRun = true;
    EndedEarly = true;
    EndReason = "every mineral is excluded by its limits after " + AddedText();
  }
}

void TReverseThread::UpdatePressure() {
  // The steps of the path by the fraction of crystals added, as the forward path follows the
  // fraction crystallised.
  double& P = Magma.Current.Parameters.pressure.value;
  P = PressurePath.Update(P, Magma.Temperature[MinNum], AddedFraction(), TStopDirection::Rising,
                          UseVolatileCalc);
}

// Adding a mineral back raises its own liquidus most: a mineral on the liquidus added alone stays
// there for ever, and a melt that crystallised two or three minerals together would never be
// taken back along their cotectic. Minerals on the liquidus together are therefore added back
// together, in the proportions that keep them all on it.
//
// The proportions come from how each liquidus answers to each mineral: every candidate mineral
// (the liquidus mineral and those at most CotecticWindow below it) is added alone, in a small
// amount, to a copy of the melt, and the liquidus of every candidate is found again for that melt
// with its redox (a finite-difference Jacobian, scaled to the step). A candidate is on the liquidus
// within the step's tolerance when it lies no further below the highest liquidus than twice the
// rise of its own liquidus over one step of it alone (plus three times its model's temperature
// accuracy): a forward run that crystallised minerals one step at a time leaves them that close.
// For those minerals the shares that make their liquidus temperatures rise together are solved
// (EqualLiquidusMix with no differences: the cotectic proportions). A mineral whose share comes
// out negative leaves the mix: added back with the others, its liquidus would fall below theirs
// (the mix is solved again without it; when the liquidus mineral itself comes out negative it is
// added alone). Then the shares are moved towards those that also close the present differences
// between the liquidus temperatures in this step, as far as no share becomes negative, so that
// the minerals of the mix stay on one liquidus instead of drifting apart by the error of each
// step. A mineral joins the mix as soon as its liquidus comes within the tolerance and its share
// is positive; one that left keeps a negative share and stays out.
//
// A single mineral on the liquidus is added exactly as before: the probes leave the melt, the
// temperatures, the phases and the redox as they were.
std::vector<std::pair<int, double>> TReverseThread::CotecticMix(double x) {
  const int top = MinNum;
  const std::vector<std::pair<int, double>> alone{{top, 1.0}};
  std::vector<int> minerals{top};
  for (int m = 1; m <= NMinerals; ++m)
    if (m != top && Enabled[m] && !IsSaturationPhase(m) && !noLiquidus_[m] && Magma.Temperature[m] > 0 &&
        Magma.Temperature[m] >= Magma.Temperature[top] - CotecticWindow)
      minerals.push_back(m);
  if (minerals.size() < 2) return alone;

  // What the probes change, put back after them.
  const std::vector<TAnalysis> data = Magma.Current.Data;
  const TPhaseDoubles temperature = Magma.Temperature, modelT = ModelT, parameter = Magma.MinCompParam;
  const auto corrections = Corrections;
  const TPhaseBooleans noLiquidus = noLiquidus_;
  const TMeltFO2 fo2 = Eq.FO2;
  const double lgfO2 = State.CurrentLgfO2;
  auto restore = [&] {
    Magma.Current.Data = data;
    Magma.Temperature = temperature;
    ModelT = modelT;
    Magma.MinCompParam = parameter;
    Corrections = corrections;
    noLiquidus_ = noLiquidus;
    Eq.FO2 = fo2;
    State.CurrentLgfO2 = lgfO2;
  };

  // The candidates in equilibrium with the melt (those added before have theirs from this step).
  std::vector<TAnalysis> phases;
  std::vector<double> parameters;
  for (size_t i = 0; i < minerals.size();) {
    const int m = minerals[i];
    if (!num[m]) {
      CalcPhaseComposition(m, Magma.MinCompParam[m]);
      if (Enabled[m]) CalculateMineralComposition(m, Magma.MinCompParam[m]);
    }
    const TAnalysis* phase = Enabled[m] ? Phase(m) : nullptr;
    if (phase == nullptr) {
      if (i == 0) {
        restore();
        return alone;
      }
      minerals.erase(minerals.begin() + static_cast<long>(i));
      continue;
    }
    phases.push_back(*phase);
    parameters.push_back(Magma.MinCompParam[m]);
    ++i;
  }
  const size_t n = minerals.size();
  if (n < 2) {
    restore();
    return alone;
  }

  // The liquidus of every candidate for the melt as it stands, each with the melt's redox made
  // consistent with it.
  auto liquidi = [&](std::vector<double>& T) {
    TAnalysisValues start;
    start.From(Melt());
    ComputeCorrections();
    T.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const int m = minerals[i];
      start.To(Melt());
      GetFe2Fe3_S6(m, false);
      if (!Enabled[m] || noLiquidus_[m]) return false;
      T[i] = Magma.Temperature[m];
    }
    return true;
  };
  const double p = per_eq(0);
  const double probe = std::max(x, CotecticProbe * p);
  TAnalysisValues melt0;
  melt0.From(Melt());
  std::vector<double> T0;
  bool ok = liquidi(T0);
  std::vector<std::vector<double>> J(n, std::vector<double>(n, 0));
  for (size_t k = 0; ok && k < n; ++k) {
    melt0.To(Melt());
    Magma.Mix(Melt(), p, phases[k], probe);
    Renormalise(Melt());
    std::vector<double> Tk;
    ok = liquidi(Tk);
    for (size_t i = 0; ok && i < n; ++i) J[i][k] = (Tk[i] - T0[i]) * x / probe;
  }
  restore();
  if (!ok) return alone;

  // How far below the highest liquidus each mineral still counts as on it.
  std::vector<double> tolerance(n, 0);
  for (size_t i = 0; i < n; ++i) tolerance[i] = 2 * std::max(J[i][i], 0.0) + 3 * Model(minerals[i])->Taccur;
  const std::vector<std::pair<size_t, double>> shares = CotecticShares(J, T0, tolerance);
  if (shares.size() == 1 && shares[0].first == 0) return alone;
  std::vector<std::pair<int, double>> mix;
  for (const auto& [i, share] : shares) {
    const int m = minerals[i];
    SetPhase(Magma.Current, phases[i], Name(m));
    Magma.MinCompParam[m] = parameters[i];
    num[m] = true;
    mix.emplace_back(m, share);
  }
  return mix;
}

void TReverseThread::AddBack() {
  // The melt becomes s x crystals + (1 - s) x melt: the step undoes a forward step of s, and the
  // crystals added are s / (1 - s) of the melt they join.
  const double s = Settings.CalcStep;
  const std::vector<std::pair<int, double>> mix = CotecticMix(per_eq(0) * s / (1 - s));
  lastMix_.fill(0);
  lastMixCount_ = static_cast<int>(mix.size());
  std::vector<TAddition> additions;
  for (const auto& [m, share] : mix) {
    lastMix_[static_cast<size_t>(m)] = share;
    const TAnalysis* mineral = Phase(m);
    if (mineral == nullptr) {
      throw FatalError(
          "Composition of " + Name(m) +
          " is not defined. Called from Rev. AddBack.\r Calculation Aborted.\rPlease report this "
          "error to Magmarin Support");
    }
    additions.push_back(TAddition{m, mineral, per_eq(0) * s / (1 - s) * share});
  }
  if (additions.size() == 1)
    AddPhase(mix[0].first, *additions[0].Phase, per_eq(0) * s / (1 - s));
  else
    Magma.AddBack(additions);
  CommitMelt();
  UpdatePressure();
  CheckSaturation(false);
  if (!AllFinite(Melt())) throw EFloatingPoint();
}

std::string TReverseThread::OutsideEveryCalibration() {
  std::vector<std::string> outside;
  for (int m = 1; m <= NMinerals; ++m) {
    if (!Enabled[m] || IsSaturationPhase(m) || Model(m) == nullptr) continue;
    std::vector<TCalibrationWarning> warnings =
        CheckCalibration(*Model(m), Melt(), Pressure(), Magma.Temperature[m]);
    // A model that does not read H2O still holds the melt's other quantities; the span of the
    // experiments a model was tested on is no bound of its calibration.
    std::erase_if(warnings, [](const TCalibrationWarning& w) { return w.IgnoresH2O || w.Tested; });
    if (warnings.empty()) {
      wasCalibrated_ = true;
      return {};
    }
    outside.push_back(Calibration.Label(*Model(m)) + ": " + CalibrationWarningsText(warnings));
  }
  if (outside.empty() || !wasCalibrated_) return {};
  std::string text = "the melt left the calibration of every chosen model (";
  for (size_t i = 0; i < outside.size(); ++i) text += (i == 0 ? "" : "; ") + outside[i];
  return text + ")";
}

std::string TReverseThread::UnnaturalMelt() {
  const TAnalysis& melt = Melt();
  std::array<double, NOxides> wt{};
  double sum = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    wt[i] = std::max(0.0, melt.Val[i]) * (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]);
    sum += wt[i];
  }
  if (!(sum > 0)) return {};
  const double Al2O3 = wt[oxAl2O3] * 100 / sum, CaO = wt[oxCaO] * 100 / sum;
  std::vector<std::string> beyond;
  if (Al2O3 > MaxNaturalAl2O3)
    beyond.push_back("Al2O3 " + FormatFixed(Al2O3, 0, 1) + " wt% (above " +
                     FormatFixed(MaxNaturalAl2O3, 0, 0) + ")");
  if (CaO > MaxNaturalCaO)
    beyond.push_back("CaO " + FormatFixed(CaO, 0, 1) + " wt% (above " + FormatFixed(MaxNaturalCaO, 0, 0) +
                     ")");
  if (beyond.empty()) {
    wasNatural_ = true;
    return {};
  }
  if (!wasNatural_) return {};
  std::string text = "the melt became one no natural silicate liquid resembles (";
  for (size_t i = 0; i < beyond.size(); ++i) text += (i == 0 ? "" : ", ") + beyond[i];
  return text + ", free of volatiles: beyond every glass of the experiments in data/experiments)";
}

void TReverseThread::StepLoop() {
  do {
    SayCalibrationWarnings(Calibration, State, Magma.Current.Name);
    Calibration.NextStep();
    if (!AnyMineralEnabled()) break;
    Settings.CalcStep = IsOxide(MinNum) ? CalcStep0 / 100 : CalcStep0;
    if (step_count_ == 0) PressurePath.LastT = Magma.Temperature[MinNum];
    num[MinNum] = true;
    if (!MineralCompositions()) continue;
    CheckStopConditions();
    if (!StopRun)
      if (const std::string why = OutsideEveryCalibration(); !why.empty()) {
        StopRun = true;
        EndedEarly = true;
        EndReason = why;
      }
    if (!StopRun)
      if (const std::string why = UnnaturalMelt(); !why.empty()) {
        StopRun = true;
        EndedEarly = true;
        EndReason = why;
      }
    if (!StopRun && AddedFraction() >= MaxAddedFraction) {
      StopRun = true;
      EndedEarly = true;
      EndReason = "the melt is " + FormatFixed(MaxAddedFraction * 100, 0, 0) +
                  " % added crystals and no stop condition is met";
    }
    if (!StopRun) CheckOutputConditions();
    CheckExclusions();
    SayCalibrationWarnings(Calibration, State, Magma.Current.Name);
    if (OutputNow || StopRun) {
      CalcMeltProperties(State, Melt(), Magma.Temperature[MinNum]);
      Calibration.MeltProperties(Melt());
      SayCalibrationWarnings(Calibration, State, Magma.Current.Name);
      WriteStepBlock(StopRun);
      OutputNow = false;
    }
    if (StopRun) break;
    AddBack();
    ++step_count_;
  } while (!Terminated());
}

// ---- Liquidus temperatures and phase compositions ----

void TReverseThread::ExcludeMineral(int m, const std::string& message) {
  SayLeftOut(m, message, RequireChosenModels);
  OutputNow = true;
  Enabled[m] = false;
  failed_[m] = true;
  ++ExcludedCount;
  if (ExcludedCount >= NMinerals) throw ENoMineralsLeft();
  bool left = false;
  for (int i = 1; i <= NMinerals; ++i)
    if (Chosen[i] && !failed_[i] && !IsSaturationPhase(i)) left = true;
  if (!left) throw ENoMineralsLeft();
}

void TReverseThread::CalcLiquidusT(int m) {
  CountModelCall(m);
  TLiquidusAnswer a;
  try {
    a = Eq.Liquidus(*Model(m), Magma.Current, {"Rev", Corrections[static_cast<size_t>(m)]});
  } catch (const EModelError_GetT& e) {
    const std::string message = e.what();
    Report("");
    Report(message);
    Magma.Temperature[m] /= 2;
    ModelT[m] /= 2;
    ExcludeMineral(m, message);
    throw;
  }
  if (!a.ModelMessage.empty()) Debug(a.ModelMessage);
  if (a.Verdict == TLiquidusVerdict::NoRoot) throw ENoLiquidus();
  ModelT[m] = a.ModelT;
  Magma.Temperature[m] = a.CorrectedT;
}

void TReverseThread::GetFe2Fe3_S6(int m, bool noExchange) {
  try {
    IterateRedox(m, noExchange, per_eq(0));
  } catch (const EModelError_GetT&) {
    // The mineral is excluded already; its halved temperature keeps it off the liquidus.
  } catch (const ENoLiquidus&) {
    // The search's fallback would put this mineral on the liquidus of a melt it has none for.
    Magma.Temperature[m] = ModelT[m] = 0;
    noLiquidus_[m] = true;
  }
}

void TReverseThread::FindLiquidusMineral(bool noExchange) {
  if (!AnyMineralEnabled()) return;  // the run ends at the top of the next step
  Magma.Temperature.fill(0);
  ModelT.fill(0);
  noLiquidus_.fill(false);
  const int winner = magmarin::FindLiquidusMineral(
      [this]() -> TAnalysis& { return Melt(); }, [this](int m) { return Enabled[m] && !noLiquidus_[m]; },
      [&](int m) { GetFe2Fe3_S6(m, noExchange); }, Magma.Temperature);
  if (winner == 0) throw ENoMineralsLeft();
  MinNum = winner;
  get_LgfO2(Melt(), Magma.Temperature[MinNum]);
}

void TReverseThread::CalcPhaseComposition(int m, double& parameter) {
  TModel* model = Model(m);
  CountModelCall(m);
  try {
    if (m == phOlivine && Param.OlivModels.use_Kd_olivine) {
      KdOlivine().Get_Mineral_Composition(Magma.Current, Magma.Temperature[phOlivine], parameter);
      model = &KdOlivine();
    } else if (IsSaturationPhase(m)) {
      model->Get_Mineral_Composition(Magma.Current, Magma.Temperature[MinNum], parameter);
    } else {
      model->Get_Mineral_Composition(Magma.Current, ModelT[m], parameter);
    }
    if (const std::string note = TakeMessage(*model); !note.empty()) Debug(note);
  } catch (const EModelError_GetComposition&) {
    const std::string message = TakeMessage(*model);
    Report("");
    Report("Error in the chosen model for " + Name(m));
    if (!message.empty()) Report(message);
    ExcludeMineral(m, message);
  }
}

void TReverseThread::CalculateMineralComposition(int m, double& parameter) {
  const int idx = FindPhase(Magma.Current, Name(m));
  if (idx < 0) {
    throw FatalError("Composition of " + Name(m) +
                     " is not defined. Called from Rev. CalculateMineralComposition.\r Calculation "
                     "Aborted.\rPlease report this error to Magmarin Support");
  }
  // The crystals added are an infinitesimal amount beside the melt: they take D times the melt's.
  const double T = IsSaturationPhase(m) ? Magma.Temperature[MinNum] : Magma.Temperature[m];
  DistributeMinorComponents(Registry, Magma.Current, m, idx, *Model(m), T, parameter, Settings.CalcStep);
}

// ---- D. Saturation check ----

double TReverseThread::SaturationPressure(const TModelRef& ref) {
  TModel* model = Registry.Resolve(ref);
  if (model == nullptr) model = Model(phFluid);
  double Psat = 0;
  try {
    const TAssemblage copy = Magma.Current;
    model->Get_Sat_Pressure(copy, Magma.Temperature[MinNum], Psat);
  } catch (const EModelError_GetComposition&) {
    throw FatalError(TakeMessage(*model));
  } catch (const EModelError_GetT&) {
    throw FatalError(TakeMessage(*model));
  }
  if (!std::isfinite(Psat)) {
    throw FatalError("Model " + model->SName + " gives no fluid saturation pressure for this melt");
  }
  Calibration.Use(*model, Melt(), Psat, Magma.Temperature[MinNum]);
  return Psat;
}

double TReverseThread::SulfurAtSaturation(const TModelRef& ref, const char* what) {
  TModel* model = Registry.Resolve(ref);
  if (model == nullptr) return std::numeric_limits<double>::infinity();  // nothing caps the sulfur
  double S = 0;
  try {
    const TAssemblage copy = Magma.Current;
    model->getMeltS(copy, Magma.Temperature[MinNum], Pressure() / 1000, S);
  } catch (const EModelError_GetComposition&) {
    throw FatalError(TakeMessage(*model));
  }
  if (!std::isfinite(S) || S < 0) {
    throw FatalError("Model " + model->SName + " gives no " + what + " saturation for this melt");
  }
  Calibration.Use(*model, Melt(), Pressure(), Magma.Temperature[MinNum]);
  return S;
}

bool TReverseThread::FluidAtSaturation(double Psat, TAnalysis& fluid) {
  // The fluid the melt holds in equilibrium at its own saturation pressure: the first fluid that a
  // little lower pressure would let it exsolve.
  TModel* model = Model(phFluid);
  const double precision = std::max(model->Pressure_Calc_Precision, 0.1);
  const double P = std::max(1.0, Psat - 10 * precision);
  if (P >= Psat - precision) return false;
  TAssemblage copy = Magma.Current;
  copy.Parameters.pressure.value = P;
  double perMelt = 1, perFluid = 0;
  try {
    const int fluidIndex = FindPhase(copy, "Fluid");
    if (fluidIndex >= 0) copy.Data.erase(copy.Data.begin() + fluidIndex);
    model->get_Melt_Volatiles_at_Sat(copy, Magma.Temperature[MinNum], perMelt, perFluid, 0);
  } catch (const EModelError_GetComposition&) {
    throw FatalError(TakeMessage(*model));
  }
  Calibration.Use(*model, Melt(), P, Magma.Temperature[MinNum]);
  const int idx = FindPhase(copy, "Fluid");
  if (idx < 0) return false;
  fluid = copy.Data[static_cast<size_t>(idx)];
  return fluid.Volatiles[volH].value > 0 || fluid.Volatiles[volCplus].value > 0;
}

void TReverseThread::CotecticH2O() {
  const TCotecticH2O cotectic = Eq.CotecticH2O(Magma.Current, Param);
  if (!cotectic.Diagnostic.empty()) Debug(cotectic.Diagnostic);
  if (!cotectic.Failure.empty()) Report(Magma.Current.Name + ": " + cotectic.Failure);
  if (!cotectic.Found()) return;
  TAnalysis& melt = Melt();
  melt.Volatiles[volH].value = cotectic.H;
  Eq.Conv.Calculate_O_atomic(melt);
  Renormalise(melt);
  const TAnalysis& now = Melt();
  if (!(now.Volatiles[volH].value > DryH || now.Volatiles[volCplus].value > DryC)) return;
  if (SaturationPressure(Param.ModFor_Fluid_Saturation) <= Pressure()) return;
  TModel* sat = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (sat == nullptr) sat = Model(phFluid);
  double perMelt = 1, perFluid = 0;
  try {
    sat->get_Melt_Volatiles_at_Sat(Magma.Current, Magma.Temperature[MinNum], perMelt, perFluid, 0);
  } catch (const EModelError_GetComposition&) {
    throw FatalError(TakeMessage(*sat));
  }
  Renormalise(Melt());
  FluidOversaturated = true;
  Report(Magma.Current.Name +
         " : H2O content required for the Olv-Plg cotectic leads to fluid oversaturation at the chosen "
         "pressure. Melt "
         "volatiles content is adjusted to the saturation value.\rThis may move the melt off the cotectic. "
         "To keep "
         "the melt on the Olv-Plg cotectic, increase pressure");
}

void TReverseThread::FluidPart(bool initial) {
  TModel* fluidModel = Model(phFluid);
  const double P = Pressure();
  if (initial) {
    if (Param.H2OCotectic) {
      CotecticH2O();
      return;
    }
    const TAnalysis& melt = Melt();
    double Psat = 0;
    if (melt.Volatiles[volH].value > 0 || melt.Volatiles[volCplus].value > 0)
      Psat = SaturationPressure(Param.ModFor_Fluid_Saturation);
    if (!(Param.H2Osaturated || Psat > P)) return;
    if (Psat > P) FluidOversaturated = true;
    TAnalysis& m = Melt();
    if (m.Volatiles[volH].value <= DryH && m.Volatiles[volCplus].value <= DryC) {
      m.Volatiles[volH].value = WettedH;
      Eq.Conv.Calculate_O_atomic(m);
      Renormalise(m);
    }
    double perMelt = 1, perFluid = 0;
    try {
      fluidModel->get_Melt_Volatiles_at_Sat(Magma.Current, Magma.Temperature[MinNum], perMelt, perFluid, 0);
    } catch (const EModelError_GetComposition&) {
      throw FatalError(TakeMessage(*fluidModel));
    }
    Renormalise(Melt());
    return;
  }

  // After a step: crystals added back have diluted the melt's H2O and CO2; a melt that is to stay
  // fluid saturated takes back the fluid it would have exsolved.
  if (!Param.H2Osaturated) return;
  const TAnalysis& melt = Melt();
  if (!(melt.Volatiles[volH].value > DryH || melt.Volatiles[volCplus].value > DryC)) return;
  TModel* sat = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (sat == nullptr) sat = fluidModel;
  const double precision = std::max(sat->Pressure_Calc_Precision, 0.1);  // bar
  double Psat = SaturationPressure(Param.ModFor_Fluid_Saturation);
  if (P - Psat < precision) return;
  TAnalysis fluid;
  if (!FluidAtSaturation(Psat, fluid)) return;
  fluid.Phase = "Fluid";
  fluid.Name = Magma.Current.Name;
  SetPhase(Magma.Current, fluid, "Fluid");
  Magma.MinCompParam[phFluid] = FluidCO2Number(fluid);
  CalculateMineralComposition(phFluid, Magma.MinCompParam[phFluid]);
  fluid = *Phase(phFluid);

  // The fluid is added to the melt in increments of s / 200 of the starting melt until the melt
  // saturates at the pressure.
  const double p = per_eq(0);
  TAnalysisValues before;
  before.From(Melt());
  double w = 0;
  for (int k = 1; k <= MaxFluidIncrements; ++k) {
    w = k * Settings.CalcStep / 200;
    before.To(Melt());
    Magma.Mix(Melt(), p, fluid, w);
    if (Param.fugacity.Fe3_separate && fluid.Volatiles[volSplus].value > 0) {
      // The S4+ the fluid brings is oxidised to S6+ in the melt by its ferric iron.
      TAnalysis& m = Melt();
      const double fe3 = 2 * fluid.Volatiles[volSplus].value * w / (p + w);
      if (m.Val[oxFe2O3] < fe3) {
        throw FatalError("Not enough Fe3+ to enable S4+/S6+ fluid/melt equilibrium; melt: " + FloatToStr(p) +
                         " fluid: " + FloatToStr(w) +
                         "\rCalculation aborted. Please report to Magmarin Support");
      }
      m.Val[oxFe2O3] -= fe3;
      m.Val[oxFeO] += fe3;
      Eq.Conv.Calculate_O_atomic(m);
    }
    if (P - SaturationPressure(Param.ModFor_Fluid_Saturation) < precision) break;
    if (k == MaxFluidIncrements)
      Debug("Fluid added back in " + std::to_string(k) + " increments does not saturate the melt");
    if (Terminated()) break;
  }
  // The melt as it was, and the fluid found added to it and counted.
  before.To(Melt());
  AddPhase(phFluid, fluid, w);
  if (Param.fugacity.Fe3_separate && fluid.Volatiles[volSplus].value > 0) {
    TAnalysis& m = Melt();
    const double fe3 = 2 * fluid.Volatiles[volSplus].value * w / per_eq(0);
    m.Val[oxFe2O3] -= fe3;
    m.Val[oxFeO] += fe3;
    Eq.Conv.Calculate_O_atomic(m);
  }
  CommitMelt();
  num[phFluid] = true;
}

void TReverseThread::SulfurPart(bool initial) {
  const double SCSS = SulfurAtSaturation(Param.ModFor_S_Saturation, "sulfide");
  if (initial) {
    TAnalysis& melt = Melt();
    const double s2 = melt.Volatiles[volSminus].value;
    if (Param.Sulfide_saturated || s2 > SCSS) {
      if (s2 > SCSS) SulfideOversaturated = true;
      melt.Volatiles[volSminus].value = SCSS;
      Eq.Conv.Calculate_O_atomic(melt);
      Renormalise(melt);
    }
    const double SCAS = SulfurAtSaturation(Param.ModFor_SO3_Saturation, "sulfate");
    TAnalysis& now = Melt();
    if (now.Volatiles[volSplus].value > SCAS) {
      SulfateOversaturated = true;
      now.Volatiles[volSplus].value = SCAS;
      Eq.Conv.Calculate_O_atomic(now);
      Renormalise(now);
    }
    return;
  }
  // After a step: a melt that is to stay sulfide saturated takes back the sulfide that would
  // have separated from it, by the lever rule on S2-.
  if (!Param.Sulfide_saturated || !Enabled[phSulfide]) return;
  const double m = Melt().Volatiles[volSminus].value;
  if (!(SCSS > m)) return;
  CalcPhaseComposition(phSulfide, Magma.MinCompParam[phSulfide]);
  if (!Enabled[phSulfide]) return;
  CalculateMineralComposition(phSulfide, Magma.MinCompParam[phSulfide]);
  const TAnalysis sulfide = *Phase(phSulfide);
  const double q = sulfide.Volatiles[volSminus].value;
  if (!(q > SCSS)) return;
  const double v = per_eq(0) * (m - SCSS) / (SCSS - q);
  AddPhase(phSulfide, sulfide, v);
  CommitMelt();
  num[phSulfide] = true;
}

void TReverseThread::CheckSaturation(bool initial) {
  const double e = Param.Fe3accuracy;
  int cycle = 0;
  bool settled = false;
  while (!settled && cycle < SaturationCycles && !Terminated()) {
    ++cycle;
    const TAnalysis& melt = Melt();
    const double T0 = Magma.Temperature[MinNum];
    const double fe0 = melt.Val[oxFe2O3], s20 = melt.Volatiles[volSminus].value,
                 s60 = melt.Volatiles[volSplus].value;
    const bool wet = melt.Volatiles[volH].value > 0 || melt.Volatiles[volCplus].value > 0;
    const bool sulfur = melt.Volatiles[volSminus].value > 0 || melt.Volatiles[volSplus].value > 0;
    const bool fluidPart = Enabled[phFluid] && (wet || Param.H2OCotectic || Param.H2Osaturated);
    const bool sulfurPart = (Enabled[phSulfide] || Enabled[phSulfate]) && (sulfur || Param.Sulfide_saturated);
    TAnalysisValues before, after;
    before.From(melt);
    if (fluidPart) FluidPart(initial);
    if (sulfurPart) SulfurPart(initial);
    after.From(Melt());
    const bool changed =
        before.Val != after.Val || before.Volatiles != after.Volatiles || before.Traces != after.Traces;
    ComputeCorrections();
    FindLiquidusMineral(false);
    CommitMelt();
    // When no phase changed the melt, this pass has brought the liquidus and redox to it.
    if (!changed) break;
    const TModel* model = MinNum > 0 ? Model(MinNum) : nullptr;
    const double taccur = model != nullptr ? model->Taccur : 0;
    const TAnalysis& now = Melt();
    settled = std::fabs(Magma.Temperature[MinNum] - T0) < 3 * taccur &&
              std::fabs(now.Val[oxFe2O3] - fe0) < 5 * e &&
              std::fabs(now.Volatiles[volSminus].value - s20) < 20 * e &&
              std::fabs(now.Volatiles[volSplus].value - s60) < 2 * e;
    if (!settled && cycle == SaturationCycles)
      Debug("Exit from CheckSaturation by the number of cycles (21), staring melt % =, " +
            FloatToStr(per_eq(0) * 100));
  }
}

// ---- Report and table rows ----

void TReverseThread::WriteStartBlock(const TAnalysis& enteredMelt) {
  TReportWriter writer(Registry);
  TStartRecord start = StartRecord(enteredMelt);
  writer.Lines(writer.StartBlock(start));
}

TStepRecord TReverseThread::BuildStepRecord() const {
  TStepRecord st;
  st.Melt = Reported(Melt(), "Melt");
  for (int m = 1; m <= NMinerals; ++m) {
    if (!Chosen[m]) continue;
    const TAnalysis* phase = num[m] ? Phase(m) : nullptr;
    TAnalysis none;
    st.Phases.push_back(ReportedPhase(m, phase != nullptr ? *phase : none, Magma.MinCompParam[m],
                                      phase != nullptr, Enabled[m]));
  }
  st.CurrentMineral = MinNum;
  for (int m = 0; m <= NMinerals; ++m) {
    const size_t i = static_cast<size_t>(m);
    st.TemperatureC[i] = Magma.Temperature[m] - 273.15;
    st.Involved[i] = m > 0 && num[m] && Enabled[m];
    st.Chosen[i] = m > 0 && Enabled[m] && !noLiquidus_[m];
    st.MagmaFraction[i] = m > 0 ? per(m) / per_eq(0) : 0;
    st.MagmaParameter[i] = m > 0 ? Magma.MinCompParam[m] : 0;
  }
  const TModel* buffer = Registry.Resolve(Param.fugacity.NBuf);
  st.ShowLgfO2 = !(Param.fugacity.buffer && buffer != nullptr && buffer->SName == "Fe3=0");
  st.LgfO2 = State.CurrentLgfO2;
  st.dReference = Eq.FO2.dReference;
  st.MeltFraction = 1 / per_eq(0);
  st.MixShare = lastMix_;
  st.MixCount = lastMixCount_;
  if (lastMixCount_ >= 2) {
    double sum = 0;
    for (int m = 1; m <= NMinerals; ++m)
      if (lastMix_[static_cast<size_t>(m)] > 0) sum += Magma.Temperature[m] - 273.15;
    st.CotecticC = sum / lastMixCount_;
  }
  for (const TReportedPhase& p : st.Phases)
    if (p.Mineral == phOlivine && p.Kd >= 0) st.OlivineKd = p.Kd;
  st.PressureKbar = Pressure() / 1000;
  st.Density = State.MeltDensity;
  st.ThermalExpansion = State.MeltThermalExpansion * 1e4;
  st.LnViscosity = State.MeltLnViscosity;
  st.Viscosity = std::exp(State.MeltLnViscosity);
  return st;
}

void TReverseThread::WriteStepBlock(bool finalBlock) {
  TStepRecord step = BuildStepRecord();
  for (int m = 1; m <= NMinerals; ++m)
    if (Chosen[m] && num[m] && !IsSaturationPhase(m))
      if (const std::string cap = ParameterCapNote(m, Magma.MinCompParam[m]); !cap.empty())
        step.Note += (step.Note.empty() ? "" : "; ") + cap;
  TReportWriter writer(Registry);
  writer.Lines(finalBlock ? writer.FinalBlock(TReportEngine::Reverse, step)
                          : writer.StepBlock(TReportEngine::Reverse, step));
  if (!step.Note.empty()) Report("Note: " + step.Note);
  if (Tables == nullptr) return;
  const std::string& name = Magma.Current.Name;
  if (Tables->Elements != nullptr) Tables->Elements->Append(StepElementsRow(Tables->Layout, step, name, 0));
  if (Tables->Main != nullptr) Tables->Main->Append(StepMainRow(Tables->Layout, step, name, 0));
}

// ---- E. The thread body ----

void TReverseThread::Execute(TCalculation& run) {
  Calibration.Ledger = run.CalibrationLedger;
  ownTables_.Layout = StepTableLayout(State, false);
  ownTables_.Main = run.Table(MainTableSuffix);
  ownTables_.Elements = run.Table(ElementsTableSuffix);
  Tables = &ownTables_;
  RequireChosenModels = run.RequireChosenModels;
  Run();
}

// A table row that cannot be written (EInOutError) is not caught here: it ends the whole run in
// the controller, which names the export prefix.
void TReverseThread::Run() {
  const TWorkerParamRelease release(State, Param);
  RunGuarded(
      [&] {
        if (!CheckConfiguration()) {
          Failed = true;
          EndReason = FirstLine(refusal_);
          return;
        }
        Initialise();
        StepLoop();
        if (!State.CalcErrorMessage.empty()) {
          Message(State.CalcErrorMessage + ". Analysis " + Magma.Current.Name);
          State.CalcErrorMessage.clear();
        }
      },
      "no mineral has a liquidus for this melt (the models of the chosen minerals failed or found none)");
}

namespace {

class TReverseEngine : public TCalculationEngine {
 public:
  std::vector<TTableHeader> TableHeaders(const TCalculation& run) const override {
    return StepTableHeaders(StepTableLayout(run.State(), false));
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const override {
    return std::make_unique<TReverseThread>(run.Registry());
  }
};

}  // namespace

std::unique_ptr<TCalculationEngine> MakeReverseEngine() {
  return std::make_unique<TReverseEngine>();
}

}  // namespace magmarin
