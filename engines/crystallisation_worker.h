// What the forward and reverse crystallisation workers share: the run's models and state, the
// conversions and the oxidation state of the melt, the magma (TMagmaState) whose melt is a phase
// of Current_Assemblage, and the way they speak to the user.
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
#include "engines/magma_state.h"

namespace magmarin {

class TCrystallisationWorker : public TCalcWorker, public TMagmaState {
 public:
  ~TCrystallisationWorker() override;
  // The run's settings in engine units (fractions, kelvin, bar).
  TParameters Param;

 protected:
  // The worker runs on the models and run state of registry, the private registry of its run.
  explicit TCrystallisationWorker(TRegistry& registry) : Registry(registry), State(registry.State), Ox(registry) {}

  // The model chosen for mineral m (1..15); nullptr when none is.
  TModel* Model(int m) const { return Registry.Resolve(State.SelectedMineralModels[static_cast<size_t>(m - 1)]); }
  TAnalysis& Melt() { return Current_Assemblage.Data[static_cast<size_t>(melt_index)]; }
  const TAnalysis& Melt() const { return Current_Assemblage.Data[static_cast<size_t>(melt_index)]; }
  // The pressure of the assemblage: bar once the run has started.
  double Pressure() const { return Current_Assemblage.Parameters.pressure.value; }
  bool IsOxide(int m) const { return m == phSpinel || m == phIlmenite || m == phMagnetite; }
  std::string Name(int m) const { return PhaseNames[static_cast<size_t>(m)]; }
  void Report(const std::string& line) { State.UI->ReportLine(line); }
  void Debug(const std::string& line) {
    if (DebugOn()) State.UI->DebugLine(line);
  }
  void Message(const std::string& text) { State.UI->ShowMessage(text, TMessageKind::Information); }
  bool Terminated() const { return State.IsTerminated(); }
  bool DebugOn() const { return State.DebugLogEnabled; }

  // The liquidus temperature of mineral m for the melt as it stands: ModelT[m] as its model gives
  // it, Temperature[m] corrected for pressure and H2O.
  virtual void CalcLiquidusT(int m) = 0;
  // The log fO2 of the melt at T (K) into the run state, and its distance from the reference
  // buffer (dNNO) and from QFM (dQFM).
  void get_LgfO2(const TAnalysis& melt, double T);
  // The melt's Fe3+/Fe2+ and S6+/S2- made consistent with m's liquidus (IterateMeltRedox); the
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
  TReportedPhase ReportedPhase(int m, const TAnalysis& phase, double parameter, bool exists, bool withKd) const;
  // The start block's melt as entered and as the run starts from it, and the saturation found.
  TStartRecord StartRecord(const TAnalysis& enteredMelt);

  // Runs the analysis (body); an error that ends it marks the analysis failed (before the start
  // block: nothing was calculated) or ended early (after it: the run has results), says why in
  // EndReason with the extent reached (ExtentText), and tells the user. noMineralReason is the
  // reason when no mineral is left.
  void RunGuarded(const std::function<void()>& body, const std::string& noMineralReason);
  // "30.2 % crystallised", "12.3 % added".
  virtual std::string ExtentText() const = 0;
  // Why a FatalError ended the run, in plain words (its message is in CalcErrorMessage).
  virtual std::string AbortReason() const;

  TRegistry& Registry;
  TRunState& State;
  TMoleConversions Conv;
  TOxidationState Ox;
  int melt_index = -1;  // the melt's place in Current_Assemblage
  double dNNO = -1000;
  double dQFM = -1000;
  TPhaseDoubles ModelT{};
  TPhaseDoubles dT_H2O{};
  TPhaseDoubles dT_P{};
  std::array<int, NPhases> modelCalls_{};  // calls of each mineral's model in this run
  bool startWritten_ = false;
  // The starting melt was oversaturated with a fluid, sulfide or sulfate.
  bool FluidOversaturated = false;
  bool SulfideOversaturated = false;
  bool SulfateOversaturated = false;              // the start block is out: the run has results

 private:
  std::unique_ptr<TModel> KdOlivine_;
  TFO2Buffers fO2Buffers_;
};

}  // namespace magmarin
