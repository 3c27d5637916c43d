// What the forward and reverse crystallisation workers share beyond every worker's melt
// (TMeltWorker): the magma (TMagma) that holds the melt, the chosen models, the corrected liquidus
// of each mineral and the run's start and end.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/model.h"
#include "engines/calc_thread.h"
#include "engines/engine_common.h"
#include "engines/magma.h"
#include "engines/melt_worker.h"

namespace magmarin {

class TCrystallisationWorker : public TMeltWorker {
 public:
  ~TCrystallisationWorker() override;
  // The run's settings for this sample, in the user's units: the sample's conditions applied, the
  // redox setting as the start fitted it to the melt.
  TParameters Param;
  // Those of its settings whose unit the engine body changes (the step, stops, outputs, recharge,
  // each mineral's fractionated share and limits), in engine units; the step moves as the run goes.
  TEngineSettings Settings;
  // The magma: the melt and the phases in equilibrium with it (the analysis as the controller gave
  // it, taken in when the run starts and given back to Current_Assemblage when it ends), the
  // crystals, their amounts and the system's mass.
  TMagma Magma;

 protected:
  // The worker runs on the models and run state of registry, the private registry of its run.
  explicit TCrystallisationWorker(TRegistry& registry) : TMeltWorker(registry) {
    WorkOn(Magma.Current, Magma.MeltIndex);
  }
  // The magma takes the analysis of Current_Assemblage (the first thing a run does).
  void TakeAnalysis() {
    Magma.Current = Current_Assemblage;
    taken_ = true;
  }
  // Amounts of the magma, over its reference mass (TMagma).
  double per_eq(int i) const { return Magma.per_eq(i); }
  double per(int i) const { return Magma.per(i); }

  // The model chosen for mineral m (1..15); nullptr when none is.
  TModel* Model(int m) const {
    return Registry.Resolve(State.SelectedMineralModels[static_cast<size_t>(m - 1)]);
  }
  bool IsOxide(int m) const { return m == phSpinel || m == phIlmenite || m == phMagnetite; }
  std::string Name(int m) const { return PhaseNames[static_cast<size_t>(m)]; }

  // The corrections of each chosen mineral's liquidus for the melt's H2O and the pressure as they
  // stand (kept until asked again); none for minerals not chosen.
  void ComputeCorrections(const TPhaseBooleans& chosen);
  // The liquidus of mineral m for the melt as it stands: ModelT[m] as its model gives it,
  // Temperature[m] with its corrections.
  virtual void CalcLiquidusT(int m) = 0;
  // The log fO2 of the melt at T (K) into the run state and Eq.FO2 (with its distance from the
  // reference buffer and from QFM).
  void get_LgfO2(const TAnalysis& melt, double T) { Eq.LgfO2(Param, melt, T, Pressure()); }
  // The melt's Fe3+/Fe2+ and S6+/S2- made consistent with m's liquidus (SettleRedox); the
  // developer line of an iteration that did not settle gives meltAmount as the melt's share.
  void IterateRedox(int m, bool noExchange, double meltAmount);
  // The olivine of the olivine-melt Kd (ThreadParameters.OlivModels.use_Kd_olivine).
  TModel& KdOlivine();
  void CountModelCall(int m) { ++modelCalls_[static_cast<size_t>(m)]; }
  // Says that mineral m is left out of the run, once its model has been called at most once
  // (a model that ran before and fails later is not news for the report).
  void SayLeftOut(int m, const std::string& message, bool requireChosenModels);

  // A composition as the report and the tables give it.
  TReportedComposition Reported(const TAnalysis& elements, const std::string& phase) const;
  // Phase m as the report and the tables give it; withKd: the olivine-melt Kd beside an olivine.
  TReportedPhase ReportedPhase(int m, const TAnalysis& phase, double parameter, bool exists,
                               bool withKd) const;
  // The start block's melt as entered and as the run starts from it, and the saturation found.
  TStartRecord StartRecord(const TAnalysis& enteredMelt);

  // Runs the analysis (body); an error that ends it marks the analysis failed (before the start
  // block: nothing was calculated) or ended early (after it: the run has results), says why in
  // EndReason with the extent reached (ExtentText), and tells the user. noMineralReason is the
  // reason when no mineral is left.
  void RunGuarded(const std::function<void()>& body, const std::string& noMineralReason);
  // "30.2 % crystallised", "12.3 % added".
  virtual std::string ExtentText() const = 0;
  // Why a FatalError whose text is text ended the run, in plain words.
  virtual std::string AbortReason(const std::string& text) const;

  // The run's copy of the mineral options, in the user's units (their corrections are read here).
  TSetOfMineralOptions Mineral_Options;
  TPhaseDoubles ModelT{};
  std::array<TLiquidusCorrections, NPhases> Corrections{};
  TLiquidusAnswer answer_;                 // the last liquidus answer (kept: its texts keep their storage)
  std::array<int, NPhases> modelCalls_{};  // calls of each mineral's model in this run
  bool startWritten_ = false;              // the start block is out: the run has results
  // The starting melt was oversaturated with a fluid, sulfide or sulfate.
  bool FluidOversaturated = false;
  bool SulfideOversaturated = false;
  bool SulfateOversaturated = false;

 private:
  bool taken_ = false;  // the magma holds the analysis
  std::unique_ptr<TModel> KdOlivine_;
};

}  // namespace magmarin
