#include "ui/forms/input_notes.h"

#include <cmath>

#include "core/library.h"

namespace magmarin::ui {

namespace {

std::string Number(double v) {
  return FormatResultNumber('.', v);
}

bool Same(double a, double b) {
  return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b));
}

std::string WithUnit(const std::string& value, const std::string& unit) {
  return unit.empty() ? value : value + " " + unit;
}

}  // namespace

std::string ValueNote(const std::string& label, const std::string& typed, TRange range, double kept,
                      const std::string& unit, const std::string& floorReason) {
  const std::string text = Trim(typed);
  const std::string used = WithUnit(Number(kept), unit) + " is used.";
  double whole = 0;
  if (!TryStrToFloatSep('.', text, whole)) {
    if (text.empty()) return label + ": nothing typed; " + used;
    const double lead = StrToFloatInRange(text, -HUGE_VAL, HUGE_VAL);
    if (std::isfinite(lead)) return label + ": \"" + text + "\" is read as " + Number(lead) + "; " + used;
    return label + ": \"" + text + "\" is not a number; " + used;
  }
  if (Same(whole, kept)) return {};
  if (whole > range.Max)
    return label + ": " + WithUnit(text, unit) + " is above the largest value allowed; " + used;
  if (whole < range.Min)
    return label + ": " + WithUnit(text, unit) + " is below the least value allowed; " + used;
  if (!floorReason.empty())
    return label + ": " + WithUnit(text, unit) + " is below " + floorReason + "; " + used;
  return label + ": " + WithUnit(text, unit) + " was changed; " + used;
}

std::string CompositionNote(int oxide, const std::string& typed, const TAnalysis& melt) {
  const std::string text = Trim(typed);
  if (oxide < 0 || oxide >= NOxides) return {};
  if (ReadCompositionCell(text).Kind != TCompositionCell::TKind::Refused) return {};
  const size_t i = static_cast<size_t>(oxide);
  const std::string name = Trim(OxideNames[i]);
  const std::string kept = melt.Und[i] ? name + " stays not determined (" + NotDetermined + ")."
                                       : name + " keeps " + Number(melt.Val[i]) + " wt%.";
  double whole = 0;
  if (!TryStrToFloatSep('.', text, whole))
    return name + ": \"" + text + "\" is not a number (type a content in wt%, or leave the cell empty for " +
           NotDetermined + "); " + kept;
  return name + ": " + text + " is not a content of 0 to 100 wt%; " + kept;
}

}  // namespace magmarin::ui
