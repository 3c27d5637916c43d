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

#include "chemistry/models_h2o.h"
#include "chemistry/phy.h"
#include "core/library.h"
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

}  // namespace

// Passes every line on, and notes a temperature search that found no root.
class TReverseThread::TSearchWatch : public IUserChannel {
 public:
  TSearchWatch(IUserChannel& out, bool& noRoot) : out_(out), noRoot_(noRoot) {}
  void ReportLine(const std::string& line) override { out_.ReportLine(line); }
  void DebugLine(const std::string& line) override {
    if (line.rfind("No solution found for Temperature.", 0) == 0) noRoot_ = true;
    out_.DebugLine(line);
  }
  void ShowMessage(const std::string& text, TMessageKind kind) override { out_.ShowMessage(text, kind); }
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override { return out_.AskAbortOrIgnore(text); }

 private:
  IUserChannel& out_;
  bool& noRoot_;
};

TReverseThread::TReverseThread(TRegistry& registry) : TCrystallisationWorker(registry) {
  Components = AllComponents();
  ClearAnalysis(added_, "Melt", "Added");
  ClearAnalysis(startMelt_, "Melt", "Start");
}

TReverseThread::~TReverseThread() = default;

// ---- helpers ----

const TAnalysis* TReverseThread::Phase(int m) const {
  const std::string& name = PhaseNames[static_cast<size_t>(m)];
  for (const TAnalysis& x : Current_Assemblage.Data)
    if (x.Phase == name) return &x;
  return nullptr;
}

void TReverseThread::Renormalise(TAnalysis& a) { magmarin::Renormalise(Conv, a); }

void TReverseThread::CommitMelt() { meltMassGained_ += magmarin::CommitMelt(Conv, Melt(), per[0]); }

void TReverseThread::AddPhase(int m, const TAnalysis& phase, double amount) {
  const TAnalysis added = phase;  // phase may live in the assemblage the mix changes
  const double p = per[0];
  Mix(Melt(), p, added, amount);
  per[m] += amount;
  per[0] += amount;
  AddScaled(Components, added_, added, amount);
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
  now.T = Temperature[MinNum];
  now.MgOwt = MeltMgOwt(Melt());
  now.Appeared = num;
  now.Parameter = MinCompParam;
  for (int m = 1; m <= NMinerals; ++m)
    if (Enabled[m] && !IsSaturationPhase(m) && !num[m]) ++now.NotAppeared;
  return now;
}

// ---- A. Configuration checks ----

bool TReverseThread::CheckConfiguration() {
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
  melt_index = FindPhase(Current_Assemblage, "Melt");
  if (melt_index < 0) {
    TAnalysis melt;
    ClearAnalysis(melt, "Melt", Current_Assemblage.Name);
    Current_Assemblage.Data.push_back(melt);
    melt_index = static_cast<int>(Current_Assemblage.Data.size()) - 1;
  }
  const TAnalysis& melt = Melt();
  const TParameters& p = State.ThreadParameters;
  const bool wet = melt.Volatiles[volH].value > 0 || melt.Volatiles[volCplus].value > 0;
  if ((wet || p.H2OCotectic || p.H2Osaturated) && !Chosen[phFluid])
    return refuse("Please choose a model for calculating fluid composition before starting calculations");
  const bool sulfur = melt.Volatiles[volSminus].value > 0 || melt.Volatiles[volSplus].value > 0;
  if ((sulfur || p.Sulfide_saturated) && !Chosen[phSulfide])
    return refuse("Please choose a model for calcualting sulfide composition before starting calculations");
  return true;
}

// ---- B. Initialisation ----

void TReverseThread::Initialise() {
  Mineral_Options = State.MineralOptions;
  Param = State.ThreadParameters;
  if (State.ThreadOptions.ParamsFromFile && State.ThreadOptions.WholeFile)
    Param.stop_conditions = Current_Assemblage.Stop_conditions;
  // The trace models give the crystals added D times the melt's (an infinitesimal amount).
  State.TraceMassBalance.CalculationOption = "Reverse";
  if (FirstAnalysis) {
    TReportWriter writer(Registry);
    writer.Lines(writer.RunHeader(TReportEngine::Reverse, Param, Current_Assemblage.Parameters));
  }
  ApplySampleConditions(Param, Current_Assemblage, Registry, State.UI);

  const TModel* fluidModel = Model(phFluid);
  UseVolatileCalc = fluidModel != nullptr && fluidModel->SName == "VolatileCalc 2002";
  TPressureSettings& pressure = Current_Assemblage.Parameters.pressure;
  if (UseVolatileCalc && pressure.value < 0.1) pressure.value = 0.1;
  // The pressure path in bar and fractions of crystals added.
  PressurePath.Start(pressure);

  State.CurrentLgfO2 = dNNO = dQFM = -1000;
  StartRedox(Registry, Ox, Param, Melt());
  ToEngineUnits(Param, Mineral_Options);
  CalcStep0 = Param.CalcStep;

  per.fill(0);
  per[0] = 1;
  Temperature.fill(0);
  MinCompParam.fill(-0.01);
  for (int m = 0; m <= NMinerals; ++m) {
    num[m] = Excluded[m] = failed_[m] = false;
    Enabled[m] = m > 0 && Chosen[m];
  }
  Outputs = TOutputTracker{};
  MinNum = 0;

  const TAnalysis enteredMelt = Melt();
  StartingMeltToElements(Conv, Melt(), !Param.fugacity.buffer);
  ComputeCorrections();
  FindLiquidusMineral(true);
  Renormalise(Melt());
  CheckSaturation(true);

  WriteStartBlock(enteredMelt);
  startWritten_ = true;
  // Every amount is counted from the melt as adjusted.
  startMelt_ = Melt();
  per.fill(0);
  per[0] = 1;
  meltMassGained_ = 0;
  // The first mineral is added from the first step on: its appearance is no news to report.
  num[MinNum] = true;
  Outputs.NotAppeared = Progress().NotAppeared;
}

// ---- C. The step loop ----

bool TReverseThread::MineralCompositions() {
  for (int m = 1; m <= NMinerals; ++m) {
    if (!Enabled[m] || !num[m] || IsSaturationPhase(m)) continue;
    CalcPhaseComposition(m, MinCompParam[m]);
    if (Enabled[m]) CalculateMineralComposition(m, MinCompParam[m]);
  }
  if (Enabled[MinNum]) return true;
  // The model of the mineral to add failed: the liquidus is looked for again.
  ComputeCorrections();
  FindLiquidusMineral(false);
  CommitMelt();
  return false;
}

void TReverseThread::CheckStopConditions() {
  if (StopConditionMet(Param.stop_conditions, Progress(), TStopDirection::Rising)) StopRun = true;
}

void TReverseThread::CheckOutputConditions() {
  if (PressurePath.SegmentChanged) OutputNow = true;
  if (Outputs.Due(Param.output_conditions, Progress())) OutputNow = true;
}

void TReverseThread::CheckExclusions() {
  const double MgO = MeltMgOwt(Melt());
  bool excluded = false;
  for (int m = 2; m <= NMinerals; ++m) {
    if (Excluded[m] || !num[m] || !Enabled[m]) continue;
    const TMineralOptions& mo = Mineral_Options[static_cast<size_t>(m - 1)];
    const bool out = (mo.T_limit && Temperature[MinNum] >= mo.LastT_lim) ||
                     (mo.Mg_limit && MgO >= mo.LastMg_lim) ||
                     (mo.Fo_limit && num[phOlivine] && MinCompParam[phOlivine] >= mo.LastFo_lim) ||
                     (mo.Comp_limit && MinCompParam[m] >= mo.LastComp_lim);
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
  PressurePath.Update(Current_Assemblage.Parameters.pressure, Temperature[MinNum], AddedFraction(),
                      TStopDirection::Rising, UseVolatileCalc);
}

void TReverseThread::AddBack() {
  const TAnalysis* mineral = Phase(MinNum);
  if (mineral == nullptr) {
    State.CalcErrorMessage =
        "Composition of " + Name(MinNum) +
        "is not defined. Called from Rev. AddBack.\r Calculation Aborted.\rPlease report this "
        "error to Magmarin Support";
    throw FatalError();
  }
  // The melt becomes s x mineral + (1 - s) x melt: the step undoes a forward step of s, and the
  // mineral added is s / (1 - s) of the melt it joins.
  const double s = Param.CalcStep;
  AddPhase(MinNum, *mineral, per[0] * s / (1 - s));
  CommitMelt();
  UpdatePressure();
  CheckSaturation(false);
  if (!AllFinite(Melt())) throw EFloatingPoint();
}

void TReverseThread::StepLoop() {
  do {
    if (!AnyMineralEnabled()) break;
    Param.CalcStep = IsOxide(MinNum) ? CalcStep0 / 100 : CalcStep0;
    if (step_count_ == 0) PressurePath.LastT = Temperature[MinNum];
    num[MinNum] = true;
    if (!MineralCompositions()) continue;
    CheckStopConditions();
    if (!StopRun && AddedFraction() >= MaxAddedFraction) {
      StopRun = true;
      EndedEarly = true;
      EndReason = "the melt is " + FormatFixed(MaxAddedFraction * 100, 0, 0) +
                  " % added crystals and no stop condition is met";
    }
    if (!StopRun) CheckOutputConditions();
    CheckExclusions();
    if (OutputNow || StopRun) {
      CalcMeltProperties(State, Melt(), Temperature[MinNum]);
      WriteStepBlock(StopRun);
      OutputNow = false;
    }
    if (StopRun) break;
    AddBack();
    ++step_count_;
  } while (!Terminated());
}

// ---- Liquidus temperatures and phase compositions ----

void TReverseThread::ComputeCorrections() {
  magmarin::ComputeCorrections(Registry, Mineral_Options, Enabled, Melt(), Pressure(), dT_H2O, dT_P);
}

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
  TModel* model = Model(m);
  double T = 0;
  CountModelCall(m);
  noRoot_ = false;
  try {
    model->Get_Temperature(Current_Assemblage, "Rev", T);
  } catch (const EModelError_GetT&) {
    const std::string message = model->SError_Message;
    Report("");
    Report(message);
    model->SError_Message.clear();
    Temperature[m] /= 2;
    ModelT[m] /= 2;
    ExcludeMineral(m, message);
    throw;
  }
  if (!model->SError_Message.empty()) {
    Debug(model->SError_Message);
    model->SError_Message.clear();
  }
  if (noRoot_) throw ENoLiquidus();
  ModelT[m] = T;
  Temperature[m] = T - dT_H2O[m] + dT_P[m];
}

void TReverseThread::GetFe2Fe3_S6(int m, bool noExchange) {
  try {
    IterateRedox(m, noExchange, per[0]);
  } catch (const EModelError_GetT&) {
    // The mineral is excluded already; its halved temperature keeps it off the liquidus.
  } catch (const ENoLiquidus&) {
    // The search's fallback would put this mineral on the liquidus of a melt it has none for.
    Temperature[m] = ModelT[m] = 0;
    noLiquidus_[m] = true;
  }
}

void TReverseThread::FindLiquidusMineral(bool noExchange) {
  if (!AnyMineralEnabled()) return;  // the run ends at the top of the next step
  Temperature.fill(0);
  ModelT.fill(0);
  noLiquidus_.fill(false);
  const int winner = magmarin::FindLiquidusMineral([this]() -> TAnalysis& { return Melt(); },
                                                   [this](int m) { return Enabled[m] && !noLiquidus_[m]; },
                                                   [&](int m) { GetFe2Fe3_S6(m, noExchange); }, Temperature);
  if (winner == 0) throw ENoMineralsLeft();
  MinNum = winner;
  get_LgfO2(Melt(), Temperature[MinNum]);
}

void TReverseThread::CalcPhaseComposition(int m, double& parameter) {
  TModel* model = Model(m);
  CountModelCall(m);
  try {
    if (m == phOlivine && Param.OlivModels.use_Kd_olivine) {
      KdOlivine().Get_Mineral_Composition(Current_Assemblage, Temperature[phOlivine], parameter);
      model = &KdOlivine();
    } else if (IsSaturationPhase(m)) {
      model->Get_Mineral_Composition(Current_Assemblage, Temperature[MinNum], parameter);
    } else {
      model->Get_Mineral_Composition(Current_Assemblage, ModelT[m], parameter);
    }
    if (!model->SError_Message.empty()) {
      Debug(model->SError_Message);
      model->SError_Message.clear();
    }
  } catch (const EModelError_GetComposition&) {
    const std::string message = model->SError_Message;
    Report("");
    Report("Error in the chosen model for " + Name(m));
    if (!message.empty()) Report(message);
    model->SError_Message.clear();
    ExcludeMineral(m, message);
  }
}

void TReverseThread::CalculateMineralComposition(int m, double& parameter) {
  const int idx = FindPhase(Current_Assemblage, Name(m));
  if (idx < 0) {
    State.CalcErrorMessage = "Composition of " + Name(m) +
                             "is not defined. Called from Rev. CalculateMineralComposition.\r Calculation "
                             "Aborted.\rPlease report this error to Magmarin Support";
    throw FatalError();
  }
  // The crystals added are an infinitesimal amount beside the melt: they take D times the melt's.
  const double T = IsSaturationPhase(m) ? Temperature[MinNum] : Temperature[m];
  DistributeMinorComponents(Registry, Current_Assemblage, m, idx, *Model(m), T, parameter, Param.CalcStep);
}

// ---- D. Saturation check ----

double TReverseThread::SaturationPressure(const TModelRef& ref) {
  TModel* model = Registry.Resolve(ref);
  if (model == nullptr) model = Model(phFluid);
  double Psat = 0;
  try {
    const TAssemblage copy = Current_Assemblage;
    model->Get_Sat_Pressure(copy, Temperature[MinNum], Psat);
  } catch (const EModelError_GetComposition&) {
    State.CalcErrorMessage = model->SError_Message;
    model->SError_Message.clear();
    throw FatalError();
  } catch (const EModelError_GetT&) {
    State.CalcErrorMessage = model->SError_Message;
    model->SError_Message.clear();
    throw FatalError();
  }
  if (!std::isfinite(Psat)) {
    State.CalcErrorMessage = "Model " + model->SName + " gives no fluid saturation pressure for this melt";
    throw FatalError();
  }
  return Psat;
}

double TReverseThread::SulfurAtSaturation(const TModelRef& ref, const char* what) {
  TModel* model = Registry.Resolve(ref);
  if (model == nullptr) return std::numeric_limits<double>::infinity();  // nothing caps the sulfur
  double S = 0;
  try {
    const TAssemblage copy = Current_Assemblage;
    model->getMeltS(copy, Temperature[MinNum], Pressure() / 1000, S);
  } catch (const EModelError_GetComposition&) {
    State.CalcErrorMessage = model->SError_Message;
    model->SError_Message.clear();
    throw FatalError();
  }
  if (!std::isfinite(S) || S < 0) {
    State.CalcErrorMessage = "Model " + model->SName + " gives no " + what + " saturation for this melt";
    throw FatalError();
  }
  return S;
}

bool TReverseThread::FluidAtSaturation(double Psat, TAnalysis& fluid) {
  // The fluid the melt holds in equilibrium at its own saturation pressure: the first fluid that a
  // little lower pressure would let it exsolve.
  TModel* model = Model(phFluid);
  const double precision = std::max(model->Pressure_Calc_Precision, 0.1);
  const double P = std::max(1.0, Psat - 10 * precision);
  if (P >= Psat - precision) return false;
  TAssemblage copy = Current_Assemblage;
  copy.Parameters.pressure.value = P;
  double perMelt = 1, perFluid = 0;
  try {
    const int fluidIndex = FindPhase(copy, "Fluid");
    if (fluidIndex >= 0) copy.Data.erase(copy.Data.begin() + fluidIndex);
    model->get_Melt_Volatiles_at_Sat(copy, Temperature[MinNum], perMelt, perFluid, 0);
  } catch (const EModelError_GetComposition&) {
    State.CalcErrorMessage = model->SError_Message;
    model->SError_Message.clear();
    throw FatalError();
  }
  const int idx = FindPhase(copy, "Fluid");
  if (idx < 0) return false;
  fluid = copy.Data[static_cast<size_t>(idx)];
  return fluid.Volatiles[volH].value > 0 || fluid.Volatiles[volCplus].value > 0;
}

void TReverseThread::CotecticH2O() {
  TModelH2O_Danyushevsky2001 cotectic(Ox, Param);
  double H = -1;
  std::string failure;
  try {
    cotectic.getMeltH2O(Current_Assemblage, 0, H);
    failure = cotectic.SError_Message;
  } catch (const EModelError_GetT&) {
    failure = cotectic.SError_Message.empty() ? "Could not estimate cotectic melt H2O content."
                                              : cotectic.SError_Message;
  } catch (const EModelError_GetComposition&) {
    failure = cotectic.SError_Message.empty() ? "Could not estimate cotectic melt H2O content."
                                              : cotectic.SError_Message;
  }
  if (!cotectic.Error_Message1.empty()) Debug(cotectic.Error_Message1);
  if (!failure.empty()) Report(Current_Assemblage.Name + ": " + failure);
  if (!failure.empty() || !std::isfinite(H) || H < 0) return;
  TAnalysis& melt = Melt();
  melt.Volatiles[volH].value = H;
  Conv.Calculate_O_atomic(melt);
  Renormalise(melt);
  const TAnalysis& now = Melt();
  if (!(now.Volatiles[volH].value > DryH || now.Volatiles[volCplus].value > DryC)) return;
  if (SaturationPressure(Param.ModFor_Fluid_Saturation) <= Pressure()) return;
  TModel* sat = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (sat == nullptr) sat = Model(phFluid);
  double perMelt = 1, perFluid = 0;
  try {
    sat->get_Melt_Volatiles_at_Sat(Current_Assemblage, Temperature[MinNum], perMelt, perFluid, 0);
  } catch (const EModelError_GetComposition&) {
    State.CalcErrorMessage = sat->SError_Message;
    sat->SError_Message.clear();
    throw FatalError();
  }
  Renormalise(Melt());
  FluidOversaturated = true;
  Report(Current_Assemblage.Name +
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
      Conv.Calculate_O_atomic(m);
      Renormalise(m);
    }
    double perMelt = 1, perFluid = 0;
    try {
      fluidModel->get_Melt_Volatiles_at_Sat(Current_Assemblage, Temperature[MinNum], perMelt, perFluid, 0);
    } catch (const EModelError_GetComposition&) {
      State.CalcErrorMessage = fluidModel->SError_Message;
      fluidModel->SError_Message.clear();
      throw FatalError();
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
  fluid.Name = Current_Assemblage.Name;
  SetPhase(Current_Assemblage, fluid, "Fluid");
  MinCompParam[phFluid] = FluidCO2Number(fluid);
  CalculateMineralComposition(phFluid, MinCompParam[phFluid]);
  fluid = *Phase(phFluid);

  // The fluid is added to the melt in increments of s / 200 of the starting melt until the melt
  // saturates at the pressure.
  const double p = per[0];
  TAnalysisValues before;
  before.From(Melt());
  double w = 0;
  for (int k = 1; k <= MaxFluidIncrements; ++k) {
    w = k * Param.CalcStep / 200;
    before.To(Melt());
    Mix(Melt(), p, fluid, w);
    if (Param.fugacity.Fe3_separate && fluid.Volatiles[volSplus].value > 0) {
      // The S4+ the fluid brings is oxidised to S6+ in the melt by its ferric iron.
      TAnalysis& m = Melt();
      const double fe3 = 2 * fluid.Volatiles[volSplus].value * w / (p + w);
      if (m.Val[oxFe2O3] < fe3) {
        State.CalcErrorMessage =
            "Not enough Fe3+ to enable S4+/S6+ fluid/melt equilibrium; melt: " + FloatToStr(p) +
            " fluid: " + FloatToStr(w) + "\rCalculation aborted. Please report to Magmarin Support";
        throw FatalError();
      }
      m.Val[oxFe2O3] -= fe3;
      m.Val[oxFeO] += fe3;
      Conv.Calculate_O_atomic(m);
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
    const double fe3 = 2 * fluid.Volatiles[volSplus].value * w / per[0];
    m.Val[oxFe2O3] -= fe3;
    m.Val[oxFeO] += fe3;
    Conv.Calculate_O_atomic(m);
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
      Conv.Calculate_O_atomic(melt);
      Renormalise(melt);
    }
    const double SCAS = SulfurAtSaturation(Param.ModFor_SO3_Saturation, "sulfate");
    TAnalysis& now = Melt();
    if (now.Volatiles[volSplus].value > SCAS) {
      SulfateOversaturated = true;
      now.Volatiles[volSplus].value = SCAS;
      Conv.Calculate_O_atomic(now);
      Renormalise(now);
    }
    return;
  }
  // After a step: a melt that is to stay sulfide saturated takes back the sulfide that would
  // have separated from it, by the lever rule on S2-.
  if (!Param.Sulfide_saturated || !Enabled[phSulfide]) return;
  const double m = Melt().Volatiles[volSminus].value;
  if (!(SCSS > m)) return;
  CalcPhaseComposition(phSulfide, MinCompParam[phSulfide]);
  if (!Enabled[phSulfide]) return;
  CalculateMineralComposition(phSulfide, MinCompParam[phSulfide]);
  const TAnalysis sulfide = *Phase(phSulfide);
  const double q = sulfide.Volatiles[volSminus].value;
  if (!(q > SCSS)) return;
  const double v = per[0] * (m - SCSS) / (SCSS - q);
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
    const double T0 = Temperature[MinNum];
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
    settled = std::fabs(Temperature[MinNum] - T0) < 3 * taccur && std::fabs(now.Val[oxFe2O3] - fe0) < 5 * e &&
              std::fabs(now.Volatiles[volSminus].value - s20) < 20 * e &&
              std::fabs(now.Volatiles[volSplus].value - s60) < 2 * e;
    if (!settled && cycle == SaturationCycles)
      Debug("Exit from CheckSaturation by the number of cycles (21), staring melt % =, " +
            FloatToStr(per[0] * 100));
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
    st.Phases.push_back(
        ReportedPhase(m, phase != nullptr ? *phase : none, MinCompParam[m], phase != nullptr, Enabled[m]));
  }
  st.CurrentMineral = MinNum;
  for (int m = 0; m <= NMinerals; ++m) {
    const size_t i = static_cast<size_t>(m);
    st.TemperatureC[i] = Temperature[m] - 273.15;
    st.Involved[i] = m > 0 && num[m] && Enabled[m];
    st.Chosen[i] = m > 0 && Enabled[m] && !noLiquidus_[m];
    st.MagmaFraction[i] = m > 0 ? per[m] / per[0] : 0;
    st.MagmaParameter[i] = m > 0 ? MinCompParam[m] : 0;
  }
  const TModel* buffer = Registry.Resolve(Param.fugacity.NBuf);
  st.ShowLgfO2 = !(Param.fugacity.buffer && buffer != nullptr && buffer->SName == "Fe3=0");
  st.LgfO2 = State.CurrentLgfO2;
  st.dReference = dNNO;
  st.MeltFraction = 1 / per[0];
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
  const TStepRecord step = BuildStepRecord();
  TReportWriter writer(Registry);
  writer.Lines(finalBlock ? writer.FinalBlock(TReportEngine::Reverse, step)
                          : writer.StepBlock(TReportEngine::Reverse, step));
  if (Tables == nullptr) return;
  const std::string& name = Current_Assemblage.Name;
  if (Tables->Elements != nullptr) Tables->Elements->Append(StepElementsRow(Tables->Layout, step, name, 0));
  if (Tables->Main != nullptr) Tables->Main->Append(StepMainRow(Tables->Layout, step, name, 0));
}

// ---- E. The thread body ----

void TReverseThread::Execute(TCalculation& run) {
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
  IUserChannel* channel = State.UI;
  watch_ = std::make_unique<TSearchWatch>(*channel, noRoot_);
  State.UI = watch_.get();
  struct TRestore {
    TRunState& s;
    IUserChannel* ui;
    ~TRestore() { s.UI = ui; }
  } restore{State, channel};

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
          Message(State.CalcErrorMessage + ". Analysis " + Current_Assemblage.Name);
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
