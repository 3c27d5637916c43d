// Everything a dialog may change in a context, copied so that a test can tell that "Cancel" (or
// a dialog closed without a choice) left the whole context as it was.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"

namespace magmarin::testing_forms {

struct TContextSnapshot {
  TParameters Parameters;
  TOptions Options;
  TSetOfMineralOptions MineralOptions;
  TAssemblage StartAssemblage;
  std::vector<TAssemblage> FileAssemblages;
  TSelectedMineralModels SelectedMineralModels;
  TDValues DValues;
  std::vector<int> TraceIndices, VolatileIndices;
  std::string ParametersStatus, DValuesStatus;
  bool DebugLogEnabled, DebugOutputOn;
  std::vector<bool> ModelFlags;  // the MLA ticks and oxidation marks of every model

  explicit TContextSnapshot(const TContext& c)
      : Parameters(c.Parameters), Options(c.Options), MineralOptions(c.MineralOptions),
        StartAssemblage(c.StartAssemblage), FileAssemblages(c.FileAssemblages),
        SelectedMineralModels(c.SelectedMineralModels), DValues(c.DValues), TraceIndices(c.TraceIndices),
        VolatileIndices(c.VolatileIndices), ParametersStatus(c.ParametersStatus), DValuesStatus(c.DValuesStatus),
        DebugLogEnabled(c.DebugLogEnabled), DebugOutputOn(c.DebugOutputOn) {
    c.Registry().ForEachModel([this](int, int, const TModel* m) {
      ModelFlags.push_back(m->BInCalculations_MLA);
      ModelFlags.push_back(m->BInCalculations_M_Oxidation);
    });
  }
  friend bool operator==(const TContextSnapshot&, const TContextSnapshot&) = default;
};

}  // namespace magmarin::testing_forms
