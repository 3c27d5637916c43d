#include "ui/forms/window_start.h"

#include <filesystem>

#include "results/param_file.h"
#include "settings/mineral_sets.h"
#include "ui/forms/main_window_rules.h"

namespace magmarin::ui {

void ApplyMainJobSettings(TContext& ctx) {
  ApplyDefaultMinerals(ctx);
  TOutput_conditions& o = ctx.Parameters.output_conditions;
  o.OutputFrac = true;
  o.IntofFrac = 5;
  TStopConditions& s = ctx.Parameters.stop_conditions;
  s.StopFrac = true;
  s.StopTemp = s.StopMgO = s.StopFo = s.StopAn = s.StopCpx = s.StopOpx = s.StopPig = false;
  s.LastFrac = 50;
  ctx.StartAssemblage.Stop_conditions = s;
}

bool StartSettings(TContext& ctx, std::string& note) {
  InstallParameterFileLoader(ctx);
  std::error_code ec;
  if (std::filesystem::exists(DefaultParameterFile, ec)) {
    DefaultParameters(ctx, true, " ");
    if (ctx.ParametersStatus == std::string("Parameters: last loaded from ") + DefaultParameterFile)
      return true;
    // Refused: read again for the reason (a refused file changes nothing).
    bool dsetLoaded = false;
    std::string error;
    LoadParametersFile(ctx, DefaultParameterFile, dsetLoaded, error);
    note = error.empty() ? std::string(DefaultParameterFile) + " could not be read." : error;
  }
  ResetToStartSettings(ctx);
  return false;
}

void ResetToStartSettings(TContext& ctx) {
  DefaultParameters(ctx, false, "Reset");
  ApplyMainJobSettings(ctx);
  ctx.ParametersStatus = "Parameters: Program Default Set (main job)";
}

TCotecticMemory::TState TCotecticMemory::Take(const TContext& ctx) {
  TState s;
  s.Models = ctx.SelectedMineralModels;
  for (size_t i = 0; i < NMinerals; ++i) {
    s.PressureCorrection[i] = ctx.MineralOptions[i].Pressure_correction;
    s.H2OCorrection[i] = ctx.MineralOptions[i].H2O_correction;
  }
  s.Pressure = ctx.StartAssemblage.Parameters.pressure.value;
  s.H2Osaturated = ctx.Parameters.H2Osaturated;
  s.VolatileIndices = ctx.VolatileIndices;
  return s;
}

void TCotecticMemory::Switch(TContext& ctx, bool on) {
  if (on) {
    before_ = Take(ctx);
    SetCotectic(ctx, true);
    ApplyRedrawRules(ctx);
    after_ = Take(ctx);
    kept_ = true;
    return;
  }
  SetCotectic(ctx, false);
  if (!kept_) return;
  kept_ = false;
  // What the forcing set and the user left as it was goes back; what the user changed since stays.
  for (size_t i = 0; i < NMinerals; ++i) {
    TModelRef& model = ctx.SelectedMineralModels[i];
    if (model == after_.Models[i]) model = before_.Models[i];
    TMineralOptions& mo = ctx.MineralOptions[i];
    if (mo.Pressure_correction == after_.PressureCorrection[i])
      mo.Pressure_correction = before_.PressureCorrection[i];
    if (mo.H2O_correction == after_.H2OCorrection[i]) mo.H2O_correction = before_.H2OCorrection[i];
  }
  double& p = ctx.StartAssemblage.Parameters.pressure.value;
  if (p == after_.Pressure) p = before_.Pressure;
  if (ctx.Parameters.H2Osaturated == after_.H2Osaturated) ctx.Parameters.H2Osaturated = before_.H2Osaturated;
  if (ctx.VolatileIndices == after_.VolatileIndices) ctx.VolatileIndices = before_.VolatileIndices;
}

}  // namespace magmarin::ui
