/*
 * Keeps a copy of the output conditions and edits it through seven boxes. Each box is mapped by
 * SlotOf to a pair of member pointers: an on/off flag and its interval. Checked and Click use the
 * flag, while IntervalText and LeaveEdit use the interval, so a box's interval persists when it is
 * unchecked.
 */
#include "ui/forms/output_conditions_dialog.h"

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

const std::array<const char*, TIntermediateOutputDialog::NBoxes> TIntermediateOutputDialog::BoxCaptions = {
    "Use change in Olivine Fo content:",   "Use change in Plagioclase An content:",
    "Use change in Clinopyroxene Mg#:",    "Use change in Orthopyroxene Mg#:",
    "Use change in Pigeonite Mg#:",        "Use change in Temperature:",
    "Use change in extent of crystallisation:"};

namespace {

struct TSlot {
  double TOutput_conditions::*Interval;
  bool TOutput_conditions::*Flag;
};

// Frac breaks out of the switch to the final return, so every path, including an unlisted enum
// value, yields a slot.
TSlot SlotOf(TIntermediateOutputDialog::TOutput box) {
  using TOutput = TIntermediateOutputDialog::TOutput;
  switch (box) {
    case TOutput::Fo: return {&TOutput_conditions::IntofFo, &TOutput_conditions::OutputFo};
    case TOutput::An: return {&TOutput_conditions::IntOfAn, &TOutput_conditions::OutputAn};
    case TOutput::Cpx: return {&TOutput_conditions::IntofCpx, &TOutput_conditions::OutputCpx};
    case TOutput::Opx: return {&TOutput_conditions::IntOfOpx, &TOutput_conditions::OutputOpx};
    case TOutput::Pig: return {&TOutput_conditions::IntOfPig, &TOutput_conditions::OutputPig};
    case TOutput::Temp: return {&TOutput_conditions::IntOfTemp, &TOutput_conditions::OutputTemp};
    case TOutput::Frac: break;
  }
  return {&TOutput_conditions::IntofFrac, &TOutput_conditions::OutputFrac};
}

}  // namespace

TIntermediateOutputDialog::TIntermediateOutputDialog(const TOutput_conditions& settings) : settings_(settings) {}

bool TIntermediateOutputDialog::Checked(TOutput box) const {
  return settings_.*SlotOf(box).Flag;
}

void TIntermediateOutputDialog::Click(TOutput box, bool checked) {
  settings_.*SlotOf(box).Flag = checked;
}

std::string TIntermediateOutputDialog::IntervalText(TOutput box) const {
  // Shows the stored interval, which is the clamped value after any earlier LeaveEdit.
  return FloatToStr(settings_.*SlotOf(box).Interval);
}

void TIntermediateOutputDialog::LeaveEdit(TOutput box, const std::string& text) {
  // Only the temperature box has its own range; the six other boxes share one.
  const TSettingRange& range =
      box == TOutput::Temp ? setting_range::OutputTemperatureInterval : setting_range::OutputInterval;
  settings_.*SlotOf(box).Interval = StrToFloatInRange(text, range.Min, range.Max);
}

}  // namespace magmarin
