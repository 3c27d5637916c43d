// The settings of a crystallisation run as its body reads them. The user gives them in per cent,
// degrees Celsius and melt MgO wt% (TParameters, TSetOfMineralOptions); the forward and reverse
// engines work in fractions, kelvin and gram-atoms per 100 g. EngineSettings converts them once,
// when a run starts, into this distinct type: the user's records are never changed in unit, and no
// field holds per cent in one function and a fraction in the next. Where a run changes a setting as
// it goes (the step for an oxide mineral, the recharge of a magma that keeps crystals) it changes its
// engine-units copy.
//
// The settings that keep their unit in the engines (the redox setting, the accuracies, the models)
// are read from the run's TParameters; the olivine-ratio redox constant A_fe3Fo stays as the user
// gave it, per cent of forsterite, and Feratio_Calc scales it.
#pragma once

#include <array>

#include "core/declarations.h"

namespace magmarin {

// The stop conditions (TStopConditions).
struct TEngineStopConditions {
  double LastFrac = 0;  // crystallised (forward) or added back (reverse), a fraction
  double LastFo = 0;    // olivine Fo, a fraction
  double LastTemp = 0;  // liquidus temperature, K
  double LastCpx = 0;   // clinopyroxene Mg#, a fraction
  double LastPig = 0;   // pigeonite Mg#, a fraction
  double LastAn = 0;    // plagioclase An, a fraction
  double LastOpx = 0;   // orthopyroxene Mg#, a fraction
  double LastMgO = 0;   // melt MgO, wt% (as given)
  bool StopFrac = false;
  bool StopMgO = false;
  bool StopTemp = false;
  bool StopFo = false;
  bool StopAn = false;
  bool StopCpx = false;
  bool StopOpx = false;
  bool StopPig = false;
  friend bool operator==(const TEngineStopConditions&, const TEngineStopConditions&) = default;
};

// The output intervals (TOutput_conditions).
struct TEngineOutputConditions {
  double IntofFrac = 0;  // extent, a fraction
  double IntOfTemp = 0;  // degrees (as given: a difference)
  double IntofFo = 0;    // olivine Fo, a fraction
  double IntOfPig = 0;   // pigeonite Mg#, a fraction
  double IntofCpx = 0;   // clinopyroxene Mg#, a fraction
  double IntOfAn = 0;    // plagioclase An, a fraction
  double IntOfOpx = 0;   // orthopyroxene Mg#, a fraction
  bool OutputFrac = false;
  bool OutputFo = false;
  bool OutputAn = false;
  bool OutputCpx = false;
  bool OutputOpx = false;
  bool OutputPig = false;
  bool OutputTemp = false;
  friend bool operator==(const TEngineOutputConditions&, const TEngineOutputConditions&) = default;
};

// Eruption and recharge of the forward run (TReplenishmentPrameters).
struct TEngineReplenishment {
  double Recharge_fraction = 0;              // melt added, a fraction of the melt
  double Recharge_trigger_MgO = 0;           // melt Mg, gram-atoms per 100 g
  double Recharge_trigger_percent = 0;       // crystallised since the last recharge, a fraction of the system
  double Recharge_trigger_melt_percent = 0;  // melt in the system, a fraction
  double Eruption_fraction = 0;              // melt erupted, a fraction of the melt
  bool Use_Recharge_trigger_percent = false;
  bool Use_Recharge_trigger_MgO = false;
  bool Use_Recharge_trigger_melt_percent = false;
  bool Do_Recharge = false;
  friend bool operator==(const TEngineReplenishment&, const TEngineReplenishment&) = default;
};

// A mineral's fractionated share and the limits that exclude it from a reverse run (TMineralOptions).
struct TEngineMineralOptions {
  double Frac_Percent = 0;  // share of its new crystals that leaves the magma, a fraction
  double LastT_lim = 0;     // liquidus temperature, K
  double LastMg_lim = 0;    // melt MgO, wt% (as given)
  double LastFo_lim = 0;    // olivine Fo, a fraction
  double LastComp_lim = 0;  // its An or Mg#, a fraction
  bool T_limit = false;
  bool Mg_limit = false;
  bool Fo_limit = false;
  bool Comp_limit = false;
  friend bool operator==(const TEngineMineralOptions&, const TEngineMineralOptions&) = default;
};

struct TEngineSettings {
  double CalcStep = 0;  // the step: a fraction of the melt crystallised (added back)
  TEngineOutputConditions output_conditions;
  TEngineStopConditions stop_conditions;
  TEngineReplenishment replenishment;
  std::array<TEngineMineralOptions, NMinerals> Mineral_Options{};  // minerals 1..15 at 0..14
  friend bool operator==(const TEngineSettings&, const TEngineSettings&) = default;
};

// The settings of Param and Mineral_Options (the user's units) in engine units.
TEngineSettings EngineSettings(const TParameters& Param, const TSetOfMineralOptions& Mineral_Options);

}  // namespace magmarin
