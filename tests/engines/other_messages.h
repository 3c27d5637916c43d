// The messages of a run other than its calibration warnings: a run now says, once per model, where a
// model it uses answers outside its calibration or the experiments it was tested on, and the tests of
// an engine's other behaviour count the rest.
#pragma once

#include <string>
#include <vector>

namespace magmarin::test {

inline bool IsCalibrationWarning(const std::string& message) {
  for (const char* said : {"outside its calibration", "outside the experiments it was tested on",
                           "an extrapolation", "does not read the melt's H2O", "the model takes no H2O"})
    if (message.find(said) != std::string::npos) return true;
  return false;
}

inline std::vector<std::string> OtherMessages(const std::vector<std::string>& messages) {
  std::vector<std::string> other;
  for (const std::string& m : messages)
    if (!IsCalibrationWarning(m)) other.push_back(m);
  return other;
}

}  // namespace magmarin::test
