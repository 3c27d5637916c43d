// A listener for the reported states of a running calculation, for front ends that draw them as
// they come (the window's plots). It receives the same record the report block and the table row
// of the step are made from, on the worker's thread: an implementation copies what it needs and
// returns quickly, and must not call back into the run.
#pragma once

#include <string>

#include "results/report.h"

namespace magmarin {

class IStepObserver {
 public:
  virtual ~IStepObserver() = default;
  // The melt of a forward crystallisation at its liquidus, before the first step (the state its
  // start block reports), for the analysis named sample.
  virtual void StartReported(const std::string& /*sample*/, const TStepRecord& /*start*/) {}
  // A forward or reverse step was reported for the analysis named sample; finalBlock marks the
  // last state of that analysis.
  virtual void StepReported(const std::string& sample, const TStepRecord& step, bool finalBlock) = 0;
};

}  // namespace magmarin
