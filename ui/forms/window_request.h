// The run the window's Start asks for, as a request of the one driver (run/run_driver.h): the
// window's settings as its dialogs set them, the calculation of its page, the melt or every sample
// of its data file as values, and the tables where its output file names them. Built without the
// window toolkit, so that it is held against the command line's request for the same run.
#pragma once

#include <memory>
#include <string>

#include "core/context.h"
#include "results/param_file.h"
#include "run/run_driver.h"

namespace magmarin::ui {

// calculationOption: the page's ("Fractional", "Reverse", "MLA", "IronLoss"); stops: those of the
// page run (the reverse page keeps its own).
TRunRequest WindowRunRequest(const TContext& window, const std::string& calculationOption,
                             const TStopConditions& stops);

// The context a run from the window works on, so that a run never changes the window's own settings
// and the window stays usable while it goes: what the window holds beside its settings (the columns
// of its data file, developer mode, the answers given to "Abort or Ignore?") over the settings
// `defaults` (the program's), against which the record of the run names what the request changes.
// The samples of a whole file go in the request. Messages go to ui.
std::unique_ptr<TContext> WindowRunContext(const TContext& window, const TParameterSet& defaults,
                                           IUserChannel* ui);

}  // namespace magmarin::ui
