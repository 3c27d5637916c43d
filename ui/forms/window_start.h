// What the window starts with and gives back on "Reset Program Defaults", and the few settings the
// forced cotectic changes, kept so that unticking it gives them back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/context.h"

namespace magmarin::ui {

// The main job's settings over the program defaults (the forward crystallisation scripts/run.sh
// runs): the default minerals of every face (olivine, Ford et al. 1983; plagioclase and
// clinopyroxene, Ariskin et al. 1993: settings/mineral_sets.h), output every 5 % crystallised, stop
// at 50 %.
void ApplyMainJobSettings(TContext& ctx);

// The window's start: the user's default set ("Default.MgmParam" in the current folder) when there
// is one and it can be read, else the program defaults with the main job's settings. True when the
// default set was loaded. A default set that cannot be read is named in `note`.
bool StartSettings(TContext& ctx, std::string& note);

// "Reset Program Defaults": the settings of a start without a default set.
void ResetToStartSettings(TContext& ctx);

// "Force Pl-Ol cotectic" switched by the user. Switching it on keeps what the forcing changes
// (mineral models, pressure and H2O corrections, the pressure, fluid saturation, the followed
// volatiles); switching it off gives back each of them that the user has not changed since.
class TCotecticMemory {
 public:
  void Switch(TContext& ctx, bool on);
  // The settings were replaced as a whole (a parameter file, a reset): nothing to give back.
  void Forget() { kept_ = false; }

 private:
  struct TState {
    TSelectedMineralModels Models{};
    std::array<bool, NMinerals> PressureCorrection{}, H2OCorrection{};
    double Pressure = 0;
    bool H2Osaturated = false;
    std::vector<int> VolatileIndices;
  };
  static TState Take(const TContext& ctx);
  bool kept_ = false;
  TState before_, after_;
};

}  // namespace magmarin::ui
