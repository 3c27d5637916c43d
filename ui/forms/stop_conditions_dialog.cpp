#include "ui/forms/stop_conditions_dialog.h"

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

const std::array<const char*, TStopConditionsDialog::NButtons> TStopConditionsDialog::ButtonCaptions = {
    "Extent of crystallisation; %",
    "Final Temperature; \xC2\xB0"
    "C",
    "Melt MgO content; wt%",
    "Fo of olivine; mol%",
    "An of plagioclase; mol%",
    "Mg# of clinopyroxene; mol%",
    "Mg# of orthopyroxene; mol%",
    "Mg# of pigeonite; mol%"};

namespace {

struct TSlot {
  double TStopConditions::*Value;
  bool TStopConditions::*Flag;
};

TSlot SlotOf(TStopConditionsDialog::TStop button) {
  using TStop = TStopConditionsDialog::TStop;
  switch (button) {
    case TStop::Frac: return {&TStopConditions::LastFrac, &TStopConditions::StopFrac};
    case TStop::Temp: return {&TStopConditions::LastTemp, &TStopConditions::StopTemp};
    case TStop::MgO: return {&TStopConditions::LastMgO, &TStopConditions::StopMgO};
    case TStop::Fo: return {&TStopConditions::LastFo, &TStopConditions::StopFo};
    case TStop::An: return {&TStopConditions::LastAn, &TStopConditions::StopAn};
    case TStop::Cpx: return {&TStopConditions::LastCpx, &TStopConditions::StopCpx};
    case TStop::Opx: return {&TStopConditions::LastOpx, &TStopConditions::StopOpx};
    case TStop::Pig: return {&TStopConditions::LastPig, &TStopConditions::StopPig};
    case TStop::None: break;
  }
  return {nullptr, nullptr};
}

}  // namespace

TStopConditionsDialog::TStopConditionsDialog(const TStopConditions& settings) : settings_(settings) {
  // MgO is tested last although its button is third: with several flags on (a file written by
  // hand), the one tested last fills the edit.
  for (TStop b : {TStop::Frac, TStop::Temp, TStop::Fo, TStop::An, TStop::Cpx, TStop::Opx, TStop::Pig, TStop::MgO}) {
    const TSlot s = SlotOf(b);
    if (settings_.*s.Flag) {
      checked_ = b;
      ValueText = FloatToStr(settings_.*s.Value);
    }
  }
}

TStopConditions TStopConditionsDialog::Ok() const {
  TStopConditions result = settings_;
  const TSlot s = SlotOf(checked_);
  if (s.Flag == nullptr) return result;
  const TSettingRange& range =
      checked_ == TStop::Temp ? setting_range::StopTemperature : setting_range::StopPercent;
  result.*s.Value = StrToFloatInRange(ValueText, range.Min, range.Max);
  for (int b = 0; b < NButtons; ++b) result.*SlotOf(static_cast<TStop>(b)).Flag = false;
  result.*s.Flag = true;
  return result;
}

}  // namespace magmarin
