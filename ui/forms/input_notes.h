// What the window says when it keeps something other than what was typed (a number clamped into
// its range, raised to a floor, read from the number at the start of the text, or an oxide made
// not determined), so that no typed value changes silently.
#pragma once

#include <string>

#include "core/declarations.h"
#include "ui/forms/main_window_rules.h"

namespace magmarin::ui {

// The note for a single-value edit: label "Pressure", unit "kbar" (may be empty), range the edit
// clamps into, kept the value stored; floorReason names a rule beyond the range that raised the
// value (empty when none applies). Empty when the value kept is the one typed.
std::string ValueNote(const std::string& label, const std::string& typed, TRange range, double kept,
                      const std::string& unit, const std::string& floorReason = {});

// The note for a composition cell after the grid was committed: an empty cell makes the oxide not
// determined on purpose (no note); a cell that is not a content in 0..100 wt% is refused.
std::string CompositionNote(int oxide, const std::string& typed, const TAnalysis& melt);

}  // namespace magmarin::ui
