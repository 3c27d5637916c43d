// What the forward and reverse crystallisation workers share: the run's models and state, the
// conversions and the oxidation state of the melt, the magma (TMagmaState) whose melt is a phase
// of Current_Assemblage, and the way they speak to the user.
#pragma once

#include <string>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/model.h"
#include "engines/calc_thread.h"
#include "engines/magma_state.h"

namespace magmarin {

class TCrystallisationWorker : public TCalcWorker, public TMagmaState {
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

  TRegistry& Registry;
  TRunState& State;
  TMoleConversions Conv;
  TOxidationState Ox;
  int melt_index = -1;  // the melt's place in Current_Assemblage
};

}  // namespace magmarin
