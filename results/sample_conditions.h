// The conditions a data file gives each of its samples (pressure, temperature, the melt's Fe3+/Fe2+
// or its fO2 against a buffer; TSampleConditions), applied in place of the settings of the same
// meaning for that sample only.
#pragma once

#include <string>

#include "core/declarations.h"
#include "core/model.h"
#include "core/user_channel.h"

namespace magmarin {

// The redox setting `f` with the sample's own: a constant Fe2+/Fe3+, or the buffer named with its
// shift. Nothing changes when the sample gives no redox (or names a buffer the registry lacks).
void ApplySampleRedox(TFugacity_control& f, const TSampleConditions& c, const TRegistry& registry);

// What a calculation of `sample` takes from its own conditions when it starts: its pressure (kbar,
// the start of a pressure path too) and its redox into `param`. A line of the report names them
// (ui may be null).
void ApplySampleConditions(TParameters& param, TAssemblage& sample, const TRegistry& registry,
                           IUserChannel* ui);

// "P 2 kbar, T 1150 °C, Fe2+/Fe3+ 9, fO2 QFM+1": the conditions given, for reports and notes; ""
// when none is.
std::string SampleConditionsText(const TSampleConditions& c);

}  // namespace magmarin
