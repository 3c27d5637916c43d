// Forward crystallisation: configuration checks, initialisation, the step loop and the end of a
// run. The procedures a step calls are in fr_liquidus.cpp, fr_subtract.cpp and fr_conditions.cpp;
// the report and table rows in fr_report.cpp.
#include "engines/fr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "chemistry/phy.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "results/sample_conditions.h"

namespace magmarin {

namespace {

// The components a negative-contents message names ("Mg content < 0"), by their melt names.
std::vector<std::string> NamedNegatives(const std::string& message) {
  std::vector<std::string> names;
  const std::string key = " content < 0";
  for (size_t at = message.find(key); at != std::string::npos; at = message.find(key, at + 1)) {
    size_t begin = message.find_last_of(" :,", at - 1);
    std::string label = message.substr(begin == std::string::npos ? 0 : begin + 1, at - (begin + 1));
    for (size_t i = 0; i < NOxides; ++i)
      if (label == CationNames[i]) label = Trim(OxideNames[i]);
    if (!label.empty()) names.push_back(label);
  }
  return names;
}

// "MgO", "MgO and FeO", "MgO, FeO and Cr2O3".
std::string JoinWords(const std::vector<std::string>& words) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i)
    s += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  return s;
}

}  // namespace

TFracThread::TFracThread(TRegistry& registry) : TCrystallisationWorker(registry) {
  ClearAnalysis(MagmaComposition, "Magma", "Magma");
}

TFracThread::~TFracThread() {
  if (State.WorkerParam == &Param) State.WorkerParam = nullptr;
}

// ---- helpers ----

void TFracThread::RenormaliseMelt() {
  Renormalise(Melt());
}

void TFracThread::CommitMelt() {
  Magma.CommitMelt(Eq);
}

std::string TFracThread::ShortName(int m) const {
  std::string s = PhaseShortNames[static_cast<size_t>(m)];
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const TAnalysis& TFracThread::PhaseOf(const TAssemblage& a, int m, TAnalysis& scratch) const {
  const std::string& name = PhaseNames[static_cast<size_t>(m)];
  for (const TAnalysis& x : a.Data)
    if (x.Phase == name) return x;
  GetPhase(a, scratch, name);
  return scratch;
}

void TFracThread::SetPhaseIn(TAssemblage& a, const TAnalysis& analysis, int m) {
  const std::string_view name = PhaseNames[static_cast<size_t>(m)];
  // A named analysis of a phase the assemblage holds once is what SetPhase makes of it: copied
  // over that phase, in place (its strings keep their storage).
  if (!analysis.Phase.empty() && !analysis.Name.empty()) {
    TAnalysis* only = nullptr;
    int found = 0;
    for (TAnalysis& x : a.Data)
      if (x.Phase == name) {
        only = &x;
        ++found;
      }
    if (found == 1) {
      *only = analysis;
      return;
    }
  }
  SetPhase(a, analysis, std::string(name));
}

void TFracThread::CalcMagmaComp(TAnalysis& SysComp) {
  SysComp = Melt();
  SysComp.Name = "Magma";
  SysComp.Phase = "Magma";
  double a = per_eq(0);
  for (int i = 1; i <= NMinerals; ++i) {
    if (per_eq(i) <= 0) continue;
    TAnalysis scratch;
    const TAnalysis& phase = PhaseOf(Magma.Phenocryst_Assemblage, i, scratch);
    MixAnalyses(phase, phase, SysComp, per_eq(i), 0, a);
    a += per_eq(i);
  }
}

// ---- A. Configuration checks ----

bool TFracThread::CheckConfiguration() {
  TakeAnalysis();
  // A refusal of the settings concerns every sample of a data file and ends the run; one of the
  // sample's own melt fails that sample only, and the run goes on with the next.
  auto refuse = [&](const std::string& text, bool everySample = true, const std::string& cause = {}) {
    Message(text);
    refusal_ = cause + text;
    TerminateAllAnalyses = everySample;
    return false;
  };
  bool silicate = false;
  for (int m = 1; m <= NMinerals; ++m) {
    MineralChosen[m] = Model(m) != nullptr;
    if (MineralChosen[m] && !IsSaturationPhase(m)) silicate = true;
  }
  if (!silicate)
    return refuse(
        "Please choose a model for at least one silicate or oxide mineral before starting calculations");
  Magma.MeltIndex = FindPhase(Magma.Current, "Melt");
  if (Magma.MeltIndex < 0) {
    ClearAnalysis(MagmaComposition, "Magma", "Magma");
    TAnalysis melt;
    ClearAnalysis(melt, "Melt", Magma.Current.Name);
    Magma.Current.Data.push_back(melt);
    Magma.MeltIndex = static_cast<int>(Magma.Current.Data.size()) - 1;
  }
  const TAnalysis& melt = Melt();
  const TParameters& p = State.ThreadParameters;
  const bool wet = MeltHoldsH2OOrCO2(melt);
  if (FluidModelNeeded(wet, p) && !MineralChosen[phFluid])
    return refuse("Please choose a model for calculating fluid composition before starting calculations",
                  !wet, wet ? "its melt holds H2O or CO2: " : "");
  const bool sulfur = MeltHoldsSulfur(melt);
  if (SulfurModelsNeeded(sulfur, p) && (!MineralChosen[phSulfide] || !MineralChosen[phSulfate]))
    return refuse(
        "Please choose models for calculating sulfide and sulfate compositions before starting calculations",
        !sulfur, sulfur ? "its melt holds sulfur: " : "");
  if (!MeltHoldsIron(melt))
    return refuse("Magmarin does not work with compositions that do not contain Fe. Calculations aborted",
                  false);
  return true;
}

// ---- B. Initialisation ----

void TFracThread::Initialise() {
  StartSample();
  TakeSettings();
  State.CurrentLgfO2 = -1000;
  Eq.FO2 = TMeltFO2{};
  Eq.StartRedox(Param, Melt());
  ConvertSettings();
  ResetRun();
  const TAnalysis enteredMelt = Melt();
  Eq.ToElements(Melt(), !Param.fugacity.buffer);
  StartAtLiquidus(enteredMelt);
}

void TFracThread::TakeSettings() {
  // Saturation moves volatiles the user may not follow into the melt (the other sulfur species, the
  // water of a fluid-saturated melt): the run follows them too, so that every phase balances.
  State.VolatileIndices = ForwardVolatileIndices(State);
  Mineral_Options = State.MineralOptions;
  Param = State.ThreadParameters;
  if (State.ThreadOptions.ParamsFromFile && State.ThreadOptions.WholeFile)
    Param.stop_conditions = Magma.Current.Stop_conditions;
  const TParameters headerParam = Param;
  if (FirstAnalysis) WriteRunHeader(headerParam);
  ApplySampleConditions(Param, Magma.Current, Registry, State.UI);

  // The mass balance runs over the followed volatiles and traces and the O volatile, without
  // which an analysis in element form would not add up.
  Magma.Components = TComponentSet{};
  for (int t : State.TraceIndices) Magma.Components.Traces.push_back(t - 1);
  bool oxygen = false;
  for (int v : State.VolatileIndices) {
    Magma.Components.Volatiles.push_back(v - 1);
    if (v - 1 == volO) oxygen = true;
  }
  if (!oxygen) Magma.Components.Volatiles.push_back(volO);

  const TModel* fluidModel = Model(phFluid);
  UseVolatileCalc = fluidModel != nullptr && fluidModel->needs_100bar_and_10ppm_CO2;
  if (UseVolatileCalc && Magma.Current.Parameters.pressure.value < 0.1)
    Magma.Current.Parameters.pressure.value = 0.1;
  // The magma's pressure in bar, as the models take it, from here on.
  Magma.Current.Parameters.pressure.value = PressurePath.Start(Magma.Current.Parameters.pressure);

  Magma.Cumulative_Assemblage.Parameters = Magma.Current.Parameters;
  Magma.Phenocryst_Assemblage.Parameters = Magma.Current.Parameters;
  Magma.Cumulative_Assemblage.Name = Magma.Current.Name + "_Cumulate";
  Magma.Phenocryst_Assemblage.Name = Magma.Current.Name + "_Phenocryst";
  Magma.Cumulative_Assemblage.Data.clear();
  Magma.Phenocryst_Assemblage.Data.clear();
}

void TFracThread::ConvertSettings() {
  Settings = EngineSettings(Param, Mineral_Options);
  CalcStep0 = Settings.CalcStep;
  // Models that follow the redox setting of the calculation (Bychkov et al. 2023) read it here.
  State.WorkerParam = &Param;
  TErrorLimit = CalcStep0 * Param.Large_T_Error_Threshold;
  TDissolveLimit = CalcStep0 * Param.DissolveTrigger_Threshhold;
}

void TFracThread::ResetRun() {
  bool partial = false;
  for (int m = 1; m <= NMinerals; ++m) {
    if (Settings.Mineral_Options[static_cast<size_t>(m - 1)].Frac_Percent < 1) partial = true;
    Magma.Temperature[m] = 0;
    Magma.MinCompParam[m] = -0.01;
    Peritectic_occured[m] = mineral_excluded[m] = MineralInvolvedCurrent[m] = MineralAppeared[m] = false;
  }
  Magma.Start();
  prevStepParam_.fill(-1);
  stepRise_ = 0;
  rechargedSinceRow_ = pressureSinceRow_ = saturationSinceRow_ = false;
  jumps_.clear();
  startMassFactor_ = 1;
  Outputs = TOutputTracker{};
  startVolatilesReset_ = 0;
  RechargeLevel = 0;
  ExcludedCount = 0;
  CurrentMineralNumber = 0;
  // Crystals kept in the magma would be erupted with it: a run that keeps some has no recharge.
  if (partial) Settings.replenishment.Recharge_fraction = 0;
}

void TFracThread::StartAtLiquidus(const TAnalysis& enteredMelt) {
  ComputeCorrections();
  FindLiquidusMineral(true);
  RenormaliseMelt();
  CheckSaturation(true);
  ApplyCalcStepRule();

  WriteStartBlock(enteredMelt);
  startWritten_ = true;
  ParentalMelt = Melt();
  startMassFactor_ = StartMassFactor(enteredMelt, ParentalMelt, startVolatilesReset_);
  CalcMagmaComp(MagmaComposition);

  const int c = CurrentMineralNumber;
  MineralAppeared[c] = MineralInvolvedCurrent[c] = true;
  CalcPhaseComposition(c, Magma.MinCompParam[c]);
  CalculateMineralComposition(c, Magma.MinCompParam[c], Melt());
  {
    TAnalysis scratch;
    SetPhaseIn(Magma.Phenocryst_Assemblage, PhaseOf(Magma.Current, c, scratch), c);
  }
  Magma.MinCompParam_Phenocr[c] = Magma.MinCompParam[c];
  stopAtStart_ = StopConditionsMet();
  PressurePath.LastT = Magma.Temperature[c];
  Outputs.NotAppeared = NotYetAppeared();
  for (int m = 1; m <= NMinerals; ++m) LastTotal[m] = 0;
}

double TFracThread::StartMassFactor(const TAnalysis& enteredMelt, const TAnalysis& adjusted,
                                    double& volatilesReset) {
  // The entered melt normalised to 100 g as the engine reads it (undetermined oxides 0); the
  // adjusted melt differs from it by the oxygen its redox setting gave or took, and by the H2O, CO2
  // and sulfur that bringing it to saturation took out or put in.
  TAnalysis entered = enteredMelt;
  Eq.ToElements(entered, false);
  double given = 0, kept = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    given += entered.Val[i];
    kept += adjusted.Val[i];
  }
  const double factor = given > 0 && kept > 0 ? given / kept : 1;
  // Water and CO2 leave or enter as molecules; sulfur as the element, whatever oxygen its species
  // carries being oxygen the melt exchanged.
  auto change = [&](int v) {
    const size_t i = static_cast<size_t>(v);
    return entered.Volatiles[i].value - adjusted.Volatiles[i].value * factor;
  };
  volatilesReset =
      (change(volH) * (VolatileMasses[volH] + VolatileOxygen[volH] * VolatileMasses[volO]) +
       change(volCplus) * (VolatileMasses[volCplus] + VolatileOxygen[volCplus] * VolatileMasses[volO]) +
       (change(volSminus) + change(volSplus)) * VolatileMasses[volSminus]) /
      100;
  return factor;
}

double TFracThread::OxygenExchanged() const {
  // The starting melt and every recharge took up (startMassFactor_ - 1) per unit of entered melt
  // when their redox was set; the melt exchanged the rest during the run.
  // A unit of entered melt became startMassFactor_ of adjusted melt and startVolatilesReset_ of
  // volatiles: the oxygen makes up the difference.
  return (startMassFactor_ - 1 + startVolatilesReset_) * (1 + Magma.RechargeTotal()) +
         startMassFactor_ * (Magma.MeltMassGained() + Magma.ChromiumLost());
}

void TFracThread::ApplyCalcStepRule() {
  Settings.CalcStep = IsOxide(CurrentMineralNumber) ? CalcStep0 * Param.OxideCalcStepScaleFactor : CalcStep0;
}

// ---- C. The step loop ----

TStepOutcome TFracThread::MeltRanOut(const TStepFailure& failure) const {
  TStepOutcome out;
  out.Kind = TStepOutcome::MeltRanOut;
  out.Message = failure.Message;
  const std::vector<std::string> negative =
      !failure.Exhausted.empty() ? failure.Exhausted : NamedNegatives(failure.Cause);
  out.Reason = negative.empty() ? std::string("a step left negative contents in the melt")
                                : "the melt ran out of " + JoinWords(negative);
  return out;
}

std::optional<TStepOutcome> TFracThread::NoSolutionTest() const {
  const int c = CurrentMineralNumber;
  const double limit = NoSolutionLimit();
  for (int i = 1; i <= NMinerals; ++i) {
    if (IsSaturationPhase(i) || i == c || per_eq(i) <= 0 || !MineralChosen[i]) continue;
    if (Magma.Temperature[c] - Magma.Temperature[i] > limit) {
      TStepOutcome out;
      out.Kind = TStepOutcome::NoSolution;
      out.Message =
          "Calculations stopped as there is no solution possible for this extent of fractionation with the "
          "current "
          "set of models and parameters: \r\r" +
          Name(c) + ": " + FormatFixed(per_eq(c) * 100, 0, 3) +
          " % in magma; Melt: " + FormatFixed(per_eq(0) * 100, 0, 3) +
          " %; T: " + FormatFixed(Magma.Temperature[c] - 273.15, 0, 1) + "\r" + Name(i) + ": " +
          FormatFixed(per_eq(i) * 100, 0, 3) + " % in magma; Melt: " + FormatFixed(per_eq(0) * 100, 0, 3) +
          " %; T: " + FormatFixed(Magma.Temperature[i] - 273.15, 0, 1) +
          "\r\rYou can try to increase the extent of fractionation for " + Name(c) + " or " + Name(i) +
          ", if they are < 100%, or change the models";
      out.Reason = "no solution for this extent of fractionation: " + Name(i) + " in the magma is " +
                   FormatFixed(Magma.Temperature[c] - Magma.Temperature[i], 0, 1) +
                   " degrees below the liquidus of " + Name(c);
      return out;
    }
  }
  return std::nullopt;
}

bool TFracThread::KeptCrystals() const {
  for (int i = 1; i <= NMinerals; ++i)
    if (!IsSaturationPhase(i) && per_eq(i) > 0) return true;
  return false;
}

int TFracThread::NextOnLiquidus(int m) const {
  // Within the no-solution limit of m's liquidus: a mineral further below is not on the liquidus.
  const double lowest = Magma.Temperature[m] - NoSolutionLimit();
  int next = 0;
  for (int i = 1; i <= NMinerals; ++i) {
    if (i == m || IsSaturationPhase(i) || !MineralChosen[i] || Magma.Temperature[i] < lowest) continue;
    if (next == 0 || Magma.Temperature[i] > Magma.Temperature[next]) next = i;
  }
  return next;
}

int TFracThread::FurthestBehind() const {
  const int c = CurrentMineralNumber;
  int k = 0;
  double gap = DissolveTrigger();
  for (int i = 1; i <= NMinerals; ++i) {
    if (IsSaturationPhase(i) || i == c || per_eq(i) <= 0 || !MineralChosen[i]) continue;
    if (Magma.Temperature[c] - Magma.Temperature[i] > gap) {
      gap = Magma.Temperature[c] - Magma.Temperature[i];
      k = i;
    }
  }
  return k;
}

double TFracThread::KeptSpread() const {
  const int c = CurrentMineralNumber;
  double spread = 0;
  for (int i = 1; i <= NMinerals; ++i)
    if (i != c && !IsSaturationPhase(i) && per_eq(i) > 0 && MineralChosen[i])
      spread = std::max(spread, std::fabs(Magma.Temperature[c] - Magma.Temperature[i]));
  return spread;
}

TFracThread::TFailure TFracThread::DissolutionTest(bool& resorbed) {
  resorbed = false;
  const int k = FurthestBehind();
  if (k == 0) return std::nullopt;
  const double before = per_eq(k);
  TFailure failure = DissolveMineral(k, DissolveTrigger());
  resorbed = per_eq(k) < before;
  if (DebugOn()) DeveloperMagmaCheck("MagmaComp check after DissolveMineral; CMN ");
  return failure;
}

void TFracThread::SystemElements(TAnalysisValues& totals) {
  totals = TAnalysisValues{};
  auto add = [&](const TAnalysis& a, double amount) {
    ForEachComponent(Magma.Components, [&](TComponent c) { totals.At(c) += c.Of(a) * amount; });
  };
  add(Melt(), per_eq(0));
  for (int i = 1; i <= NMinerals; ++i) {
    TAnalysis scratch;
    if (per_eq(i) > 0) add(PhaseOf(Magma.Phenocryst_Assemblage, i, scratch), per_eq(i));
    if (per(i) > 0) add(PhaseOf(Magma.Cumulative_Assemblage, i, scratch), per(i));
  }
}

void TFracThread::DeveloperMagmaCheck(const std::string& heading) {
  // Melt, phenocrysts and cumulate together must hold what they held before the step moved mass
  // between them (in buffer mode the melt also exchanges oxygen with the buffer).
  TAnalysisValues now;
  SystemElements(now);
  std::vector<std::string> lines;
  auto compare = [&](const char* label, double before, double after) {
    if (std::fabs(before - after) > 1e-12)
      lines.push_back(std::string(label) + ", " + FloatToStr(after - before));
  };
  ForEachComponent(Magma.Components,
                   [&](TComponent c) { compare(c.Label(), checkTotals_.At(c), now.At(c)); });
  if (!lines.empty()) {
    Debug(heading + ShortName(CurrentMineralNumber));
    for (const auto& l : lines) Debug(l);
  }
  checkTotals_ = now;
}

std::optional<TStepOutcome> TFracThread::KeptCrystallisationStep(bool& peritectic) {
  // With crystals kept in the magma, a step of a mineral whose crystals are a large pool moves the
  // whole pool to the composition that agrees with the melt it leaves. Where that iteration cannot
  // be made (it would take more of an element than the melt has left) or settles far from
  // equilibrium (the composition only approximated), the step ends the run or leaves the other
  // minerals of the magma many degrees off their saturation, further than any saturation after the
  // step repairs. The step then grows the next mineral on the liquidus instead (each step starts
  // from the magma as it was); when none does better, the first step that could be made stands.
  const int first = CurrentMineralNumber;
  const TMagma before = Magma;
  const TPhaseBooleans peritecticsBefore = Peritectic_occured;
  const double rise = NoSolutionLimit();
  const double spreadBefore = KeptSpread();
  std::vector<int> candidates{first};
  for (int m = NextOnLiquidus(first); m != 0 && candidates.size() < static_cast<size_t>(NMinerals);) {
    if (std::find(candidates.begin(), candidates.end(), m) != candidates.end()) break;
    candidates.push_back(m);
    // The next below m's liquidus, within the no-solution limit of the first's.
    int next = 0;
    for (int i = 1; i <= NMinerals; ++i) {
      if (std::find(candidates.begin(), candidates.end(), i) != candidates.end() || IsSaturationPhase(i) ||
          !MineralChosen[i] || Magma.Temperature[i] < Magma.Temperature[first] - rise)
        continue;
      if (next == 0 || Magma.Temperature[i] > Magma.Temperature[next]) next = i;
    }
    m = next;
  }
  TFailure firstFailure;
  std::optional<TMagma> made;
  TPhaseBooleans madePeritectics{};
  int madeMineral = 0;
  bool madePeritectic = false;
  for (const int m : candidates) {
    if (m != first) {
      Magma = before;
      Peritectic_occured = peritecticsBefore;
    }
    CurrentMineralNumber = m;
    ApplyCalcStepRule();
    TFailure failure;
    // A liquidus or composition model that refuses the melt a step would leave (plagioclase on a
    // melt short of aluminium) fails that step alone; the step left the magma as it found it.
    try {
      failure = CrystallisationStep(peritectic);
    } catch (const FatalError&) {
      failure = StepFailure("pre_subtract", 0, m);
    }
    if (failure) {
      if (DebugOn()) Debug("Step of " + ShortName(m) + " failed (" + FirstLine(failure->Cause) + ")");
      // The end names what the melt ran out of where a step says so.
      const bool names = !failure->Exhausted.empty() || !NamedNegatives(failure->Cause).empty();
      if (!firstFailure ||
          (names && firstFailure->Exhausted.empty() && NamedNegatives(firstFailure->Cause).empty()))
        firstFailure = std::move(failure);
      continue;
    }
    if (KeptSpread() <= spreadBefore + rise) return std::nullopt;
    if (DebugOn())
      Debug("Step of " + ShortName(m) + " left the minerals of the magma " + FloatToStr(KeptSpread()) +
            " degrees apart");
    if (!made) {
      made = Magma;
      madePeritectics = Peritectic_occured;
      madeMineral = m;
      madePeritectic = peritectic;
    }
  }
  if (made) {
    Magma = *made;
    Peritectic_occured = madePeritectics;
    CurrentMineralNumber = madeMineral;
    peritectic = madePeritectic;
    ApplyCalcStepRule();
    AllLiquidusTemperatures();
    return std::nullopt;
  }
  Magma = before;
  Peritectic_occured = peritecticsBefore;
  CurrentMineralNumber = first;
  ApplyCalcStepRule();
  return MeltRanOut(*firstFailure);
}

TStepOutcome TFracThread::RunStep(bool stopped) {
  ApplyCalcStepRule();
  const double TBefore = Magma.Temperature[CurrentMineralNumber];
  if (DebugOn()) SystemElements(checkTotals_);
  bool peritectic = false;
  if (!KeptCrystals()) {
    if (TFailure failure = CrystallisationStep(peritectic)) return MeltRanOut(*failure);
  } else if (std::optional<TStepOutcome> none = KeptCrystallisationStep(peritectic)) {
    return std::move(*none);
  }
  const int c = CurrentMineralNumber;
  if (!AllFinite(Melt())) throw EFloatingPoint();
  if (DebugOn()) {
    DeveloperMagmaCheck(peritectic ? "MagmaComp check after subtract and peritectic; CMN "
                                   : "MagmaComp check after subtract; CMN ");
    std::string line = "Step of " + ShortName(c) + ": MgO melt ," + FloatToStr(Melt().Val[oxMgO]);
    for (int i = 0; i <= NMinerals; ++i)
      if (i == 0 || per_eq(i) > 0 || MineralChosen[i])
        line += ", " + (i == 0 ? std::string("Melt") : ShortName(i)) + " ," + FloatToStr(per_eq(i)) +
                ", T ," + FloatToStr(Magma.Temperature[i] - 273.15) + ", q ," +
                FloatToStr(Magma.MinCompParam_Phenocr[i]);
    Debug(line);
  }
  // With crystals kept in the magma, every mineral of it stays saturated in the melt: the minerals
  // of the magma grow or dissolve together so that their liquidus temperatures meet the step's.
  if (SaturateKept()) EquilibrateKept();
  // A mineral of the magma still behind reacts back into the melt alone, as far as it must (all of
  // it when nothing less will do).
  bool resorbed = false;
  if (const TFailure failure = DissolutionTest(resorbed)) return MeltRanOut(*failure);
  if (NoSolutionTest()) {
    // One mineral dissolved at a time could not close the gap (dissolving it left another behind):
    // every crystal of the magma is brought to equilibrium with the melt and the minerals are
    // saturated together once more; the run ends for want of a solution only when no state that
    // does so exists within the rise a step may make.
    EquilibrateKept();
    if (NoSolutionTest() && SaturateKept()) EquilibrateKept();
    if (std::optional<TStepOutcome> none = NoSolutionTest()) return std::move(*none);
  }
  const bool recharged = Settings.replenishment.Do_Recharge && Replenish();
  const double PBefore = Pressure();
  UpdatePressure();
  const double PAfter = Pressure();
  const std::array<double, 3> saturationBefore{per_eq(phFluid), per_eq(phSulfide), per_eq(phSulfate)};
  CheckSaturation(false);
  if (!AllFinite(Melt())) throw EFloatingPoint();
  const std::array<double, 3> saturationAfter{per_eq(phFluid), per_eq(phSulfide), per_eq(phSulfate)};

  MineralAppeared[c] = MineralInvolvedCurrent[c] = true;
  if (per_eq(c) == 0 && MineralChosen[c]) {
    CalcPhaseComposition(c, Magma.MinCompParam[c]);
    CalculateMineralComposition(c, Magma.MinCompParam[c], Melt());
    TAnalysis scratch;
    SetPhaseIn(Magma.Phenocryst_Assemblage, PhaseOf(Magma.Current, c, scratch), c);
    Magma.MinCompParam_Phenocr[c] = Magma.MinCompParam[c];
  }
  NoteStep(TBefore, recharged, PAfter != PBefore, saturationAfter != saturationBefore);
  TStepOutcome out;
  if (stopped || StopConditionsMet()) out.Kind = TStepOutcome::StopReached;
  if (!OutputNow) CheckOutputConditions(recharged);
  return out;
}

void TFracThread::ReportedStep(bool finalBlock) {
  if (!(OutputNow || finalBlock)) return;
  CalcMeltProperties(State, Melt(), Magma.Temperature[CurrentMineralNumber]);
  Calibration.MeltProperties(Melt());
  SayCalibrationWarnings(Calibration, State, Current_Assemblage.Name);
  for (int i = 1; i <= NMinerals; ++i)
    if (per_eq(i) == 0 && per(i) > 0 && per(i) + per_eq(i) == LastTotal[i]) MineralInvolvedCurrent[i] = false;
  WriteStepBlock(finalBlock);
  OutputNow = false;
  for (int i = 1; i <= NMinerals; ++i) {
    Peritectic_occured[i] = false;
    LastTotal[i] = per(i) + per_eq(i);
  }
}

TStepOutcome TFracThread::StepLoop() {
  // A run that stands at its stop conditions from the start makes one step and ends.
  bool stopped = stopAtStart_;
  for (;;) {
    SayCalibrationWarnings(Calibration, State, Current_Assemblage.Name);
    Calibration.NextStep();
    TStepOutcome out = RunStep(stopped);
    stopped = false;
    SayCalibrationWarnings(Calibration, State, Current_Assemblage.Name);
    if (!out.Message.empty()) {
      Message(out.Message + ". Analysis: \"" + Current_Assemblage.Name + "\"");
      State.CalcErrorMessage.clear();
    }
    ++step_count_;
    CheckRunBounds(out.Ends());
    ReportedStep(out.Ends());
    if (out.Ends() || Terminated()) return out;
  }
}

// ---- E. The thread body ----

void TFracThread::Execute(TCalculation& run) {
  Calibration.Ledger = run.CalibrationLedger;
  ownTables_.Layout = StepTableLayout(State, true);
  ownTables_.Main = run.Table(MainTableSuffix);
  ownTables_.Elements = run.Table(ElementsTableSuffix);
  Tables = &ownTables_;
  StepObserver = run.StepObserver;
  UseNewSubtract = run.UseNewSubtract;
  UseCombinedSubtract = run.UseCombinedSubtract;
  RequireChosenModels = run.RequireChosenModels;
  Run();
}

// A table row that cannot be written (EInOutError) is not caught here: it ends the whole run in
// the controller, which names the export prefix, instead of going on to the next sample.
void TFracThread::Run() {
  RunGuarded(
      [&] {
        const std::string& name = Current_Assemblage.Name;
        started_ = std::chrono::steady_clock::now();
        if (!CheckConfiguration()) {
          Failed = true;
          EndReason = FirstLine(refusal_);
          return;
        }
        if (const std::string why = UnreachableStops(); !why.empty()) {
          // Stops of the settings concern every sample; a sample's own stops only itself.
          TerminateAllAnalyses = !(State.ThreadOptions.ParamsFromFile && State.ThreadOptions.WholeFile);
          Failed = true;
          EndReason = why;
          Message("Calculations not started: " + why + ". Analysis: \"" + name + "\"");
          return;
        }
        Initialise();
        const TStepOutcome last = StepLoop();
        if (last.Kind == TStepOutcome::MeltRanOut || last.Kind == TStepOutcome::NoSolution) {
          EndedEarly = true;
          EndReason = last.Reason + " after " + CrystallisedText();
        }
        if (!State.CalcErrorMessage.empty()) {
          Message(State.CalcErrorMessage + ". Analysis " + name);
          State.CalcErrorMessage.clear();
        }
      },
      "no mineral is left to crystallise (the models of the chosen minerals failed)");
}

std::string TFracThread::AbortReason(const std::string& text) const {
  const std::vector<std::string> negative = NamedNegatives(text);
  return !negative.empty() ? "the melt ran out of " + JoinWords(negative)
                           : TCrystallisationWorker::AbortReason(text);
}

std::vector<std::string> TFracThread::NegativeComponents(const TAnalysis& a) const {
  std::vector<std::string> names;
  ForEachComponent(Magma.Components, [&](TComponent c) {
    if (!(c.Of(a) < 0)) return;
    const size_t i = static_cast<size_t>(c.Index);
    names.push_back(c.Kind == TComponent::Oxide      ? Trim(OxideNames[i])
                    : c.Kind == TComponent::Volatile ? Trim(VolatileSpeciesNames[i])
                                                     : std::string(TraceElementNames[i]));
  });
  return names;
}

std::string TFracThread::CrystallisedText() const {
  // A recharged or erupting magma is no longer the initial one, and its melt may outweigh it many
  // times: its extent is that of the magma it has become.
  if (Magma.RechargeCount() > 0 || Magma.EruptedTotal() > 0)
    return FormatFixed(CrystallisedFraction() * 100, 0, 1) +
           " % crystallised (of the magma as recharged and erupted)";
  return FormatFixed(CrystallisedOfInitial() * 100, 0, 1) + " % crystallised";
}

}  // namespace magmarin

namespace magmarin {

namespace {

class TFractionalEngine : public TCalculationEngine {
 public:
  std::vector<TTableHeader> TableHeaders(const TCalculation& run) const override {
    return StepTableHeaders(StepTableLayout(run.State(), true));
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const override {
    return std::make_unique<TFracThread>(run.Registry());
  }
  // Stops of the settings that no step can meet concern every sample; a sample's own stops (from
  // its data file) are refused with that sample.
  std::string RefuseRun(TCalculation& run) const override {
    const TOptions& o = run.State().ThreadOptions;
    if (o.ParamsFromFile && o.WholeFile) return {};
    return TFracThread(run.Registry()).UnreachableStops();
  }
};

}  // namespace

std::unique_ptr<TCalculationEngine> MakeFractionalEngine() {
  return std::make_unique<TFractionalEngine>();
}

}  // namespace magmarin
