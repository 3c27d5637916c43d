#include "results/value_guard.h"

#include <cmath>

#include "core/library.h"

namespace magmarin {

namespace {

// What an iteration leaves beyond a bound by its rounding, in the unit of the value.
constexpr double Rounding = 1e-7;
constexpr double AbsoluteZeroC = -273.15;

std::string Shown(double v, const char* unit) {
  return FloatToStr(v) + unit;
}

}  // namespace

std::string UnphysicalValue(TValueKind kind, double v) {
  if (std::isnan(v)) return {};
  switch (kind) {
    case TValueKind::ParameterPercent:
    case TValueKind::SharePercent:
      if (v >= -Rounding && v <= 100 + Rounding) return {};
      return Shown(v, " %") + " is outside 0..100 %";
    case TValueKind::TemperatureC:
      if (v > LowestLiquidusC + Rounding && v < HighestLiquidusC - Rounding) return {};
      if (!(v > AbsoluteZeroC)) return Shown(v, " °C") + " is at or below absolute zero";
      return Shown(v, " °C") + " is outside the temperatures a model searches (" +
             FloatToStr(LowestLiquidusC) + ".." + FloatToStr(HighestLiquidusC) +
             " °C): its search found no liquidus";
    case TValueKind::AmountPercent:
      if (v >= -Rounding && std::isfinite(v)) return {};
      return Shown(v, " g") + " is a negative amount";
    case TValueKind::Pressure:
      if (v >= -Rounding && std::isfinite(v)) return {};
      return Shown(v, " kbar") + " is a negative pressure";
  }
  return {};
}

double TValueGuard::Checked(TValueKind kind, double v, const std::string& label) {
  if (std::isnan(v)) return v;
  if (std::string why = UnphysicalValue(kind, v); !why.empty()) {
    reasons_.push_back(label + ": " + why);
    return NAN;
  }
  switch (kind) {
    case TValueKind::ParameterPercent:
    case TValueKind::SharePercent:
      return v < 0 ? 0 : v > 100 ? 100 : v;
    case TValueKind::AmountPercent:
    case TValueKind::Pressure:
      return v < 0 ? 0 : v;
    case TValueKind::TemperatureC:
      break;
  }
  return v;
}

std::string TValueGuard::Text() const {
  std::string s;
  for (const std::string& r : reasons_) s += (s.empty() ? "" : "; ") + r;
  return s;
}

}  // namespace magmarin
