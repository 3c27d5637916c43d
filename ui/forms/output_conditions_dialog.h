// The rules of the dialog that chooses how often a calculation writes a step: seven conditions,
// each a check box with its interval. Clicks and edits change only the dialog's copy, so that
// "Cancel" leaves the parameters as they were.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"

namespace magmarin {

class TIntermediateOutputDialog {
 public:
  // The check boxes, top to bottom.
  enum class TOutput { Fo, An, Cpx, Opx, Pig, Temp, Frac };
  static constexpr int NBoxes = 7;
  static constexpr const char* Caption = "Conditions for output frequency during calculations";
  static const std::array<const char*, NBoxes> BoxCaptions;

  explicit TIntermediateOutputDialog(const TOutput_conditions& settings);

  bool Checked(TOutput box) const;
  // A box's click; its edit is enabled while it is checked.
  void Click(TOutput box, bool checked);
  // The edit of a box shows the kept interval.
  std::string IntervalText(TOutput box) const;
  // Leaving an edit: the text is read on 0.0001..100 (temperature 0.0001..7000) and kept.
  void LeaveEdit(TOutput box, const std::string& text);

  // "OK": checked boxes on with their kept intervals, the others off.
  TOutput_conditions Ok() const { return settings_; }

 private:
  TOutput_conditions settings_;
};

}  // namespace magmarin
