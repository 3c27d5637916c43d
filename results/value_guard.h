// The last check of every number the program writes: a model or an engine that leaves the ranges
// it was made for can return a Fo of 136 %, a liquidus below absolute zero or a negative amount of
// a phase. Such a value is no result, whatever computed it; the table and report writers pass
// their numbers through here, write N/A in their place and say why (the Note column, or a line of
// the report), so that nothing absurd leaves the program as if it were a result.
#pragma once

#include <string>
#include <vector>

namespace magmarin {

enum class TValueKind {
  ParameterPercent,  // a composition parameter (Fo, An, Mg#, ...), % : 0..100
  TemperatureC,      // a liquidus temperature, degrees C: inside the widest bracket a model searches
  AmountPercent,     // an amount of a phase or of the system, g per 100 g or %: at least 0
  SharePercent,      // a share of a whole, %: 0..100
  Pressure,          // a pressure (kbar): at least 0
};

// The widest bracket in which a model of the registry searches a liquidus (100 K to 2500 °C): a
// temperature at or beyond its ends is a search that found no root (the search returns its end),
// or a model's equation used far outside its range.
inline constexpr double LowestLiquidusC = 100 - 273.15, HighestLiquidusC = 2500;

// Why value is no result of its kind ("136.85 % is outside 0..100 %"); empty when it is one. A
// value a rounding outside a bound (an iteration's 100.0000000001 %) is taken as the bound.
std::string UnphysicalValue(TValueKind kind, double value);

// The checks of one row or block, with the reasons of the values written N/A.
class TValueGuard {
 public:
  // The value (held to a bound it passes by a rounding), or NaN when it is no result of its kind;
  // the reason is kept with label ("Fo_magma").
  double Checked(TValueKind kind, double value, const std::string& label);
  // A NaN value is no reason: it was missing before the check.
  bool Clean() const { return reasons_.empty(); }
  // "Fo_magma: 136.85 % is outside 0..100 %; T_Olv: ..." (empty when clean).
  std::string Text() const;
  void Clear() { reasons_.clear(); }

 private:
  std::vector<std::string> reasons_;
};

}  // namespace magmarin
