// What every worker of the four calculations shares: the run's models and state, the melt's
// equilibrium (TMeltEquilibrium: conversions, oxidation state, liquidus answers), the melt as a
// phase of Current_Assemblage, and the way it speaks to the user.
#pragma once

#include <string>

#include "core/declarations.h"
#include "core/model.h"
#include "engines/calc_thread.h"
#include "engines/calibration_watch.h"
#include "engines/engine_common.h"
#include "engines/melt_equilibrium.h"

namespace magmarin {

class TMeltWorker : public TCalcWorker {
 protected:
  // The worker runs on the models and run state of registry, the private registry of its run.
  explicit TMeltWorker(TRegistry& registry)
      : Registry(registry), State(registry.State), Eq(registry), Calibration(registry.State) {
    Calibration.Attach(Eq);
  }

  // A new sample: nothing of the sample before stays in the melt equilibrium or the calibration watch.
  void StartSample() {
    Eq.StartSample();
    Calibration.StartSample();
  }

  TAnalysis& Melt() { return work_->Data[static_cast<size_t>(*meltIndex_)]; }
  const TAnalysis& Melt() const { return work_->Data[static_cast<size_t>(*meltIndex_)]; }
  // The pressure of the assemblage: bar while the models are called.
  double Pressure() const { return work_->Parameters.pressure.value; }
  // The assemblage the worker's melt is in, and its place there: Current_Assemblage and melt_index
  // unless the worker keeps them elsewhere (a crystallisation worker in its magma).
  void WorkOn(TAssemblage& assemblage, int& meltIndex) {
    work_ = &assemblage;
    meltIndex_ = &meltIndex;
  }
  // The melt takes the numbers of another analysis of the melt (its names stay).
  void SetMelt(const TAnalysis& a) { CopyNumbers(a, Melt()); }
  void Renormalise(TAnalysis& a) { Eq.Renormalise(a); }

  // A line of the report.
  void Report(const std::string& line) { State.UI->ReportLine(line); }
  // A line for the debug pane, shown as the front end shows debug lines.
  void DebugLine(const std::string& line) { State.UI->DebugLine(line); }
  // A line for the debug pane in developer mode only.
  void Debug(const std::string& line) {
    if (DebugOn()) State.UI->DebugLine(line);
  }
  void Message(const std::string& text, TMessageKind kind = TMessageKind::Information) {
    State.UI->ShowMessage(text, kind);
  }
  bool Terminated() const { return State.IsTerminated(); }
  bool DebugOn() const { return State.DebugLogEnabled; }

  TRegistry& Registry;
  TRunState& State;
  TMeltEquilibrium Eq;
  // Every liquidus Eq gives is checked against its model's calibration here.
  TCalibrationWatch Calibration;
  int melt_index = -1;  // the melt's place in Current_Assemblage

 private:
  TAssemblage* work_ = &Current_Assemblage;
  int* meltIndex_ = &melt_index;
};

}  // namespace magmarin
