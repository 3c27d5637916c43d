// The rules of the dialog that chooses when a calculation stops: one condition among eight, with
// its value. The window binds a radio group and one edit to this class.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"

namespace magmarin {

class TStopConditionsDialog {
 public:
  // The buttons of "Stop calculations at", top to bottom.
  enum class TStop { None = -1, Frac, Temp, MgO, Fo, An, Cpx, Opx, Pig };
  static constexpr int NButtons = 8;
  static constexpr const char* Caption = "Conditions for stopping calculations";
  static constexpr const char* GroupCaption = "Stop calculations at";
  static constexpr const char* ValueLabel = "Value:";
  static const std::array<const char*, NButtons> ButtonCaptions;

  // On activation: the button of the last stop flag that is on (tested Frac, Temp, Fo, An, Cpx,
  // Opx, Pig, MgO) is checked and the edit shows its value.
  explicit TStopConditionsDialog(const TStopConditions& settings);

  TStop Checked() const { return checked_; }
  void Check(TStop button) { checked_ = button; }
  // The text of the "Value:" edit.
  std::string ValueText;

  // "OK": the edit read on [0, 100] ([0, 3000] for the final temperature) into the checked
  // button's value, and exactly that stop condition on. With no button checked nothing changes.
  TStopConditions Ok() const;

 private:
  TStopConditions settings_;
  TStop checked_ = TStop::None;
};

}  // namespace magmarin
