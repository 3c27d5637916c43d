// Forward crystallisation of a melt (the "Fractional" calculation): the melt is cooled in small
// steps; at each step the mineral with the highest liquidus temperature crystallises, part of
// the new crystals goes to a cumulate and part stays in the magma as phenocrysts, minerals that
// are no longer stable react back into the melt, the pressure follows its path and the magma may
// be erupted and recharged, until a stop condition is met.
//
// Units inside the worker: every analysis in element form (gram-atoms per 100 g, the O volatile
// holding all oxygen), temperatures in kelvin, the assemblage pressure in bar once the step loop
// runs, amounts of phases as fractions of the initial system mass (the starting melt as adjusted
// for its redox state). The report and the tables give every amount in grams per 100 g of the
// starting melt as entered, and the oxygen the melt exchanged on the way (ReportedAmount).
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/exceptions.h"
#include "core/memo.h"
#include "core/model.h"
#include "engines/calc_thread.h"
#include "engines/crystallisation_worker.h"
#include "engines/engine_common.h"
#include "engines/magma.h"
#include "results/report.h"
#include "results/tables.h"

namespace magmarin {

// Where the worker appends the data rows of the result tables; the controller creates the files
// and writes their headers.
class TMineralSearchModel;

struct TFracTables {
  TStepTableLayout Layout;
  TResultTable* Main = nullptr;
  TResultTable* Elements = nullptr;
};

// How a forward step ended: the run goes on, or stops at its stop conditions, or ends before them
// (the melt ran out of an element, no solution for the extent of fractionation), with the message
// the user is shown at the end of the step and the reason in plain words.
struct TStepOutcome {
  enum TKind { Continue, StopReached, MeltRanOut, NoSolution };
  TKind Kind = Continue;
  std::string Message;  // shown once at the end of the step; empty: nothing to show
  std::string Reason;   // why the run ended before its stop ("the melt ran out of MgO"), without the extent
  bool Ends() const { return Kind != Continue; }
};

// The "Fractional" calculation for the controller: tables "_FRAC", one TFracThread per analysis.
std::unique_ptr<TCalculationEngine> MakeFractionalEngine();

// The magma (TMagma: the melt, amounts, phenocrysts, cumulate, temperatures, composition parameters) is
// the worker's own state; the melt is a phase of Magma.Current.
class TFracThread : public TCrystallisationWorker {
 public:
  // Why no step can ever meet the stop conditions of the run (empty when one can), seen before
  // the first step.
  std::string UnreachableStops() const;
  // The worker runs on the models and run state of Registry, the private registry of its run.
  explicit TFracThread(TRegistry& Registry);
  ~TFracThread() override;
  TFracThread(const TFracThread&) = delete;
  TFracThread& operator=(const TFracThread&) = delete;

  // The controller's entry: the run's tables take the data rows, then Run().
  void Execute(TCalculation& run) override;
  // The thread body: checks, initialisation, the step loop and the end of the run.
  void Run();

  // Where the data rows of the result tables go (optional; the controller writes the headers).
  TFracTables* Tables = nullptr;
  // A chosen model that fails at its first call fails the analysis (EMissingModel) instead of
  // leaving its mineral out.
  bool RequireChosenModels = false;
  // Told of every reported step (optional).
  IStepObserver* StepObserver = nullptr;

  // Where the run stands: the mineral crystallising, the recharges, the system's mass (over the
  // initial system) and the minerals excluded after their model failed.
  int CurrentMineralNumber = 0;
  TPhaseBooleans mineral_excluded{};

  // Total mass erupted over the run, over the initial mass.
  double EruptedTotal() const { return Magma.EruptedTotal(); }
  // The melt that recharges the magma (the starting melt as adjusted), element form.
  const TAnalysis& ParentalMeltComposition() const { return ParentalMelt; }
  // The number of steps the loop ran.
  long StepCount() const { return step_count_; }
  // Every element erupted over the run, as amounts relative to the initial system mass.
  const TAnalysis& EruptedElements() const { return Magma.EruptedMass(); }
  // An amount of the worker (a fraction of the initial system) as the report and the tables give
  // it: a fraction of the starting melt as entered, before its redox adjustment.
  double ReportedAmount(double amount) const { return amount * startMassFactor_; }
  // O2 the melt has taken up (negative: given up) since it was entered, with its recharges, to
  // keep its redox setting: a fraction of the starting melt as entered.
  double OxygenExchanged() const;
  // H2O, CO2 and S taken out of the starting melt (negative: put in) to bring it to saturation,
  // with the same for every recharge: a fraction of the starting melt as entered.
  double VolatilesReset() const { return startVolatilesReset_ * (1 + Magma.RechargeTotal()); }

  // ---- Arithmetic on analyses (12 oxides, the O volatile and the followed volatiles and traces) ----
  // target := (add x + target b - remove a) / (x + b - a); with check, negative contents abort.
  void MixAnalyses(const TAnalysis& add, const TAnalysis& remove, TAnalysis& target, double x, double a,
                   double b, bool check = false) const;
  // TMagma::ForceSubtractFromBulk, then a negative content left raises FatalError (its
  // message in CalcErrorMessage).
  void ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
                             double b, double c, double f, std::string& names);
  // The component with the largest |A - B| / B, signed, and its label.
  double MaxRelativeDifference(const TAnalysis& A, const TAnalysis& B, std::string& label);
  // The composition parameter of a mineral analysis (element form), a fraction.
  double MineralParameter(const TAnalysis& mineral, int m) const;

  // Choices the caller asked for that the worker does not offer: the developer switches of the
  // main window that would select another subtraction than the combined one.
  bool UseNewSubtract = false;
  bool UseCombinedSubtract = true;

 private:
  friend class TFracThreadTestAccess;

  // ---- main loop (fr.cpp) ----
  bool CheckConfiguration();
  // The run's start: its settings, redox, units, a clean state, the melt in element form and the
  // first mineral at its liquidus.
  void Initialise();
  void TakeSettings();
  void ConvertSettings();
  void ResetRun();
  void StartAtLiquidus(const TAnalysis& enteredMelt);
  // Steps until one ends the run (or the run is stopped); that step's outcome.
  TStepOutcome StepLoop();
  // One step; stopped: the run stands at its stop conditions already (this is its last step).
  TStepOutcome RunStep(bool stopped);
  void ApplyCalcStepRule();
  double StartMassFactor(const TAnalysis& enteredMelt, const TAnalysis& adjusted, double& volatilesReset);
  // A mineral of the magma whose liquidus fell too far below the crystallising one: no solution.
  std::optional<TStepOutcome> NoSolutionTest() const;
  struct TStepFailure;
  using TFailure = std::optional<TStepFailure>;
  // Whether any mineral's crystals are kept in the magma.
  bool KeptCrystals() const;
  // The chosen mineral with the highest liquidus after m's, within the no-solution limit of it; 0
  // for none.
  int NextOnLiquidus(int m) const;
  // The mineral of the magma furthest behind the crystallising one (beyond the dissolution limit)
  // reacts back into the melt; resorbed: some of it did.
  TFailure DissolutionTest(bool& resorbed);
  // The mineral of the magma furthest behind the crystallising one, by more than the dissolution
  // trigger; 0 for none.
  int FurthestBehind() const;
  // The widest distance (degrees) between the liquidus of a mineral of the magma and the step
  // mineral's.
  double KeptSpread() const;
  // A step with crystals kept in the magma: the step mineral's, or the next on the liquidus when
  // that one cannot be made or leaves the minerals of the magma far from saturation; the end of
  // the run when no step can be made.
  std::optional<TStepOutcome> KeptCrystallisationStep(bool& peritectic);
  // The end of a run whose subtraction left the melt with a negative content.
  TStepOutcome MeltRanOut(const TStepFailure& failure) const;
  void DeveloperMagmaCheck(const std::string& heading);
  void SystemElements(TAnalysisValues& totals);
  // The step block and table row, when an output condition asked for them or finalBlock.
  void ReportedStep(bool finalBlock);

  // ---- liquidus temperatures and phase compositions (fr_liquidus.cpp) ----
  void ComputeCorrections() { TCrystallisationWorker::ComputeCorrections(MineralChosen); }
  void CalcLiquidusT(int m) override;
  void GetFe2Fe3_S6(int m, bool noExchange);
  // GetFe2Fe3_S6(m, false), and what it did kept in redoxMemos_[slot] when m's liquidus is a
  // function of the melt and the pressure and nothing went to the user.
  void RecordedRedox(int slot, int m);
  // What RecordedRedox kept in slot, put back when m and every input of the iteration are those
  // it started from: false (and nothing changed) otherwise.
  bool ReplayedRedox(int slot, int m);
  void FindLiquidusMineral(bool noExchange);
  void CalcPhaseComposition(int m, double& parameter);
  // Books the followed volatiles and traces into phase m of the assemblage, from melt (a melt of the
  // magma's amount); with shared, from the system of phaseAmount of crystals of m and meltAmount of
  // melt.
  struct TShared {
    double MeltAmount = 0, PhaseAmount = 0;
  };
  void CalculateMineralComposition(int m, double& parameter, const TAnalysis& melt,
                                   const std::optional<TShared>& shared = std::nullopt);
  void StripMinorElements(TAnalysis& mineral, int m);
  // The mineral takes no further part; message is its model's. A model that fails at its first
  // call is listed in LeftOut (and ends the analysis with RequireChosenModels).
  void ExcludeMineral(int m, const std::string& message);
  void SetMeltRedox(double T);

  // ---- subtraction, peritectic reactions, dissolution (fr_subtract.cpp) ----
  // A subtraction that would leave the melt with a negative content even when forced: the
  // components it ran out of, the negative check's text and the message that stops the run. The
  // step is put back as it found the magma; the first failure of a step is the one reported.
  struct TStepFailure {
    std::vector<std::string> Exhausted;
    std::string Cause;
    std::string Message;
  };
  TStepFailure StepFailure(const std::string& tag, int stepNo, int m);
  // The mineral crystallises its step; peritectic: a mineral of the magma reacted back.
  TFailure CrystallisationStep(bool& peritectic);
  TFailure pre_subtract(const TAnalysis& mineral, double s);
  // The first estimate of the step's mineral and the melt it leaves, iterated until the mineral
  // and the mineral of that melt agree; 0, or the number of the part that left a negative content.
  int AgreeingMineral(const TAnalysis& mineral, const TAnalysis& system, double s, TAnalysis& Mineral_1,
                      TAnalysis& Melt_Current);
  // The fractionated share of the s new crystals of c moves from the magma to the cumulate.
  void ToCumulate(int c, double s);
  void AddScaled(TAnalysis& target, const TAnalysis& b, double k) const {
    magmarin::AddScaled(Magma.Components, target, b, k);
  }
  TFailure SubtractMineral(const TAnalysis& mineral, const TAnalysis& melt, const TAnalysis& system, int m,
                           const std::string& tag, double amount);
  // One subtraction of SubtractMineral: M of a trial mineral m taken out of SystemMass of the
  // system, what is left the melt; StepNo and Cycle say where the iteration stands for the debug
  // lines.
  struct TSubtraction {
    const TAnalysis& System;
    int m;
    const std::string& Tag;
    double M, SystemMass, MeltPercent;
    int StepNo = 1;
    int Cycle = 0;
  };
  // The melt becomes the system less the trial mineral (forced when it would run out).
  void SubtractTrial(const TSubtraction& sub, const TAnalysis& trial);
  // ... brought to its redox state at m's liquidus, with the equilibrium parameter of m for it.
  void EquilibriumFor(const TSubtraction& sub, const TAnalysis& trial, double& qEq);
  TFailure PeritecticReaction(int p, double s, double dPrev, bool& reacted);
  TFailure DissolveMineral(int k, double limit);
  // What the passes of a dissolution accepted: the amount dissolved (or all of the mineral), and
  // the melt, the mineral and the temperatures of the last pass accepted.
  struct TDissolution {
    double Dissolved = 0;
    bool AllGone = false;
    int Passes = 0;
    TAnalysis Melt, Phase;
    TPhaseDoubles T{};
    TFailure Failure;  // a pass that failed ended them
  };
  // Dissolves P (the phenocrysts of k) into the melt in passes of growing size until k's liquidus
  // comes within limit of the crystallising mineral's, no other mineral of the magma falls
  // further behind, or all of k is gone.
  TDissolution DissolutionPasses(int k, double limit, double u, double d0, const TAnalysis& P,
                                 const TAnalysis& system);
  bool SubtractOrForce(const TAnalysis& system, const TAnalysis& mineral, TAnalysis& target,
                       double systemMass, double mineralMass, const std::string& debugHead,
                       double meltForDebug);
  bool PlacePhenocryst(int m, const TAnalysis& system);
  // amount of mineral k leaves the melt for the crystals of the magma (negative: the crystals
  // give it back), the minor elements shared over the system of melt and crystals; false when the
  // melt would be left with a negative content (the caller restores the magma).
  bool ExchangeWithMelt(int k, double amount, const TAnalysis& system);
  // Mineral k in equilibrium with the melt as it stands, and how far its phenocrysts are from it.
  void EquilibriumPhase(int k);
  // With crystals kept in the magma: every mineral of the magma other than the one that crystallised
  // takes the composition in equilibrium with the melt it leaves, the bulk of melt and crystals kept.
  void EquilibrateKept();
  // Crystals of k in the magma made homogeneous and in equilibrium with the melt they leave; false
  // (and the magma as it was) when no such composition was found.
  bool EquilibrateKeptMineral(int k);
  // With crystals kept in the magma, when a mineral of the magma stands from the step mineral's
  // liquidus by more than the dissolution trigger: the minerals of the magma grow or dissolve
  // together (the step mineral giving back what they grow) until each is saturated (or all of it
  // dissolved); false when no amounts did better than the magma as it stood without raising the
  // step mineral's liquidus by more than the no-solution limit, which is then left as it was.
  bool SaturateKept();
  // Every chosen mineral's liquidus for the melt as it stands, the step mineral's last (its redox
  // is the melt's), and the melt committed.
  void AllLiquidusTemperatures();
  // After k reacted with the melt (peritectic or dissolution): the melt's redox at k's liquidus,
  // then EquilibriumPhase.
  void ReequilibratePhase(int k);

  // ---- fluid, sulfide and sulfate saturation (fr_saturation.cpp) ----
  // What a saturation cycle remembers to tell whether the melt has settled.
  struct TSaturationCycle {
    double T = 0, Fe3 = 0, S2 = 0, S6 = 0;
  };
  void CheckSaturation(bool initial);
  bool Do_Fluid(bool initial);
  bool Do_Sulfide(bool initial);
  bool Do_Sulfate(bool initial);
  bool StartFluidSaturation(TModel& model);
  bool FluidCycles(TModel& model);
  bool SulfurStart(int j, const TModelRef& saturation);
  bool SulfurCycles(int j, const TModelRef& saturation);
  TModel* FluidSaturationModel() const;
  double FluidSaturationPressure(TModel& model, const TAssemblage& a);
  void FluidEquilibrium(TModel& model, TAssemblage& a, double& perMelt, double& perFluid, int mode,
                        const std::string& place);
  bool SaturationS(const TModelRef& ref, int j, double& S);
  // A fluid or sulfur model used for the melt of a at P_bar and the step's temperature, checked
  // against its calibration (TCalibrationWatch::Use).
  void CheckUse(const TModel& model, const TAssemblage& a, double P_bar);
  void SetMeltVolatile(TAnalysis& melt, int v, double value) const;
  void ReplaceSaturationPhase(int j, const TAnalysis& old, const TAnalysis& phase, double gNew);
  void FinishSaturationPhase(int j, double gStart);
  void CheckVolatileCalcCO2();
  TSaturationCycle SaturationCycleStart() const;
  bool SaturationSettled(const TSaturationCycle& start) const;
  void SettleSaturatedMelt(bool initial);

  // ---- pressure, recharge, stop and output conditions (fr_conditions.cpp) ----
  void UpdatePressure();
  // Eruption and recharge when their trigger is met; whether they were.
  bool Replenish();
  bool StopConditionsMet() const;
  void CheckOutputConditions(bool recharged = false);
  double CrystallisedFraction() const;
  // The mass of the current system: Curr_Sys and the oxygen the melt exchanged.
  double SystemMass() const { return Magma.Curr_Sys() + Magma.MeltMassGained(); }
  // The crystallised extent of the pressure path: 1 - melt over the initial mass (as it stands
  // after the oxygen the melt exchanged). The stop condition takes CrystallisedFraction, equal to it
  // until the magma is recharged or erupted.
  double CrystallisedOfInitial() const { return 1 - per_eq(0) / (1 + Magma.MeltMassGained()); }
  // The magma: the melt and every mineral kept in it, over the magma's reference mass.
  double MagmaMass() const {
    double total = 0;
    for (int i = 0; i <= NMinerals; ++i) total += per_eq(i);
    return total;
  }
  // How far (degrees) a mineral of the magma may stand below the crystallising one's liquidus
  // before it dissolves, and before no solution is possible for the step: the limits of the run
  // per unit of melt in the magma, wider as the melt is a smaller share of it.
  double DissolveTrigger() const { return TDissolveLimit / per_eq(0) * MagmaMass(); }
  double NoSolutionLimit() const { return TErrorLimit / per_eq(0) * MagmaMass(); }
  int NotYetAppeared() const;
  std::string CrystallisedText() const;  // "30.2 % crystallised"
  std::string ExtentText() const override { return CrystallisedText(); }
  std::string AbortReason(const std::string& text) const override;

  // ---- bounds of a run (fr_bounds.cpp) ----
  // After every step: raises ERunBound when the run left the ranges its models and report hold
  // (temperature, Fo, log fO2, pressure, the melt used up) or made no progress toward its stop.
  // ends: the step ended the run (its progress is not judged).
  void CheckRunBounds(bool ends);
  // The melt components of an analysis that are below zero, by their melt names ("MgO", "Ni").
  std::vector<std::string> NegativeComponents(const TAnalysis& a) const;

  // ---- report and table rows (fr_report.cpp) ----
  void WriteRunHeader(const TParameters& headerParam);
  void WriteStartBlock(const TAnalysis& enteredMelt);
  void WriteStepBlock(bool finalBlock);
  TStepRecord BuildStepRecord() const;
  void WriteTableRow(const TStepRecord& step);

  // ---- helpers ----
  void RenormaliseMelt();
  // Renormalises the melt of the magma and keeps its elements: a melt that gained or lost mass
  // (oxygen from the buffer, trace chromium) changes its amount instead of its composition.
  void CommitMelt();
  std::string ShortName(int m) const;
  const TAnalysis& PhaseOf(const TAssemblage& a, int m, TAnalysis& scratch) const;
  void SetPhaseIn(TAssemblage& a, const TAnalysis& analysis, int m);

  // The magma: melt plus every phenocryst, weighted by its amount, named and phased "Magma".
  void CalcMagmaComp(TAnalysis& SysComp);

  std::string NewLine;
  TPhaseBooleans Peritectic_occured{};
  TPhaseBooleans MineralInvolvedCurrent{};
  TAnalysis MagmaComposition;

  // Working state of one run.
  TPhaseBooleans MineralChosen{};
  TPhaseBooleans MineralAppeared{};
  bool stopAtStart_ = false;            // the run stood at its stop conditions before its first step
  std::optional<TComponent> lastDiff_;  // the component MaxRelativeDifference found
  bool OutputNow = false;
  double CalcStep0 = 0;
  double TErrorLimit = 0;
  double TDissolveLimit = 0;
  TAnalysis ParentalMelt;
  std::array<TAnalysis, NPhases> MineralTrial;
  TPhaseDoubles LastTotal{};
  TPressurePath PressurePath;
  double RechargeLevel = 0;
  TOutputTracker Outputs;
  int ExcludedCount = 0;
  bool UseVolatileCalc = false;
  bool AskedOtherSubtract = false;
  // How the run ended, for EndReason.
  std::string refusal_;                    // the configuration message that refused the melt
  std::vector<std::string> lastNegative_;  // components of the last subtraction that went negative
  long step_count_ = 0;
  // What the next row says of the steps since the last one (fr_report.cpp): the largest rise of the
  // temperature in a step and what came with it, and the minerals whose composition jumped; each
  // mineral's composition parameter at the end of the previous step (-1: none).
  double stepRise_ = 0;
  bool rechargedSinceRow_ = false, pressureSinceRow_ = false, saturationSinceRow_ = false;
  std::vector<std::string> jumps_;
  TPhaseDoubles prevStepParam_{};
  // After a step that began at temperature TBefore: what the next row is to say of it.
  void NoteStep(double TBefore, bool recharged, bool pressureChanged, bool saturationChanged);
  // The Note of the row being written, and a fresh start for the next.
  std::string TakeRowNote();
  // Redox iterations a step may ask for again on the same inputs, where the iteration would
  // repeat every liquidus search (core/memo.h): that of the first other mineral on the melt the
  // subtraction left (the pass after the peritectic test starts from that melt again when no
  // reaction changed it), and that of the mineral of the subtraction on the melt of its last trial,
  // which the booked step at times leaves to the last bit.
  enum { RecordOtherMinerals = 0, RecordSubtraction = 1 };
  // What an iteration starts from...
  struct TRedoxKey {
    int m = 0;
    TAnalysisValues Melt;
    TUndetermined Und{};
    TLiquidusCorrections Corrections;
    double P = 0;
    bool Same(const TRedoxKey& other) const;
    // Whether an iteration of mineral on the melt as it stands would start from this key.
    bool Matches(int mineral, const TAnalysis& melt, const TLiquidusCorrections& corrections,
                 double pressure) const;
  };
  // ... and what it leaves.
  struct TRedoxReplay {
    TAnalysisValues Melt;
    TUndetermined Und{};
    double ModelT = 0, Temperature = 0;
    TMeltFO2 FO2;
    double LgfO2 = 0;  // the run state's CurrentLgfO2 (models write it too)
    int Calls = 0;     // calls of the mineral's model it made
  };
  std::array<TMemo<TRedoxKey, TRedoxReplay>, 2> redoxMemos_;
  // The searching model behind each mineral's model (null for one that does not search), for the
  // model it was found for: RecordedRedox asks at every step, and the cast walks the class tree.
  std::array<std::pair<const TModel*, const TMineralSearchModel*>, NPhases> searchModels_{};
  // Mass of the starting melt as adjusted (redox, normalisation) made from a unit mass of the
  // starting melt as entered: both hold the same cations.
  double startMassFactor_ = 1;
  // H2O, CO2 and S taken out of a unit mass of the starting melt as entered to saturate it.
  double startVolatilesReset_ = 0;
  TAnalysisValues checkTotals_;  // developer mode: the system's elements before a step
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  TFracTables ownTables_;
  // The closest each stop condition came to being met, and the step at which one last came
  // closer (CheckRunBounds).
  std::array<double, 8> stopDistance_{};
  std::array<bool, 8> stopMeasured_{};
  long lastProgressStep_ = 0;
};

// The ranges a forward run stays in; docs/run-limits.md says why each was chosen.
inline constexpr double RunLowestFo = 0.01;    // olivine Fo, a fraction
inline constexpr double RunLowestLgfO2 = -40;  // melt log fO2
inline constexpr double RunHighestPressureBar = 100000;
inline constexpr double RunLeastMelt = 1e-5;  // melt, a fraction of the system

}  // namespace magmarin
