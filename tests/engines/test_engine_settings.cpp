// The conversion of a run's settings from the user's units into the engines': each field against
// the value worked out by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/declarations.h"
#include "engines/engine_settings.h"

namespace magmarin {
namespace {

TEST(EngineSettings, EachSettingTakesTheUnitOfTheEngines) {
  TParameters p{};
  TSetOfMineralOptions minerals{};
  p.CalcStep = 5;                     // % of the melt
  p.stop_conditions.LastTemp = 1100;  // °C
  p.stop_conditions.LastFrac = 20;    // %
  p.stop_conditions.LastFo = 85;      // Fo mol%
  p.stop_conditions.LastAn = 60;      // An mol%
  p.stop_conditions.LastMgO = 5;      // wt%
  p.stop_conditions.StopTemp = true;
  p.output_conditions.IntofFrac = 5;   // %
  p.output_conditions.IntOfTemp = 10;  // degrees
  p.output_conditions.IntofCpx = 2;    // Mg# mol%
  p.output_conditions.OutputTemp = true;
  p.replenishment.Recharge_trigger_MgO = 6.5;  // wt%
  p.replenishment.Recharge_fraction = 1.8;     // %
  p.replenishment.Eruption_fraction = 3;       // %
  p.replenishment.Recharge_trigger_percent = 1.65;
  p.replenishment.Recharge_trigger_melt_percent = 50;
  p.replenishment.Use_Recharge_trigger_MgO = true;
  p.fugacity.A_fe3Fo = -0.05;  // not an engine setting: Feratio_Calc takes it as given
  TMineralOptions& olivine = minerals[0];
  olivine.Frac_Percent = 60;  // %
  olivine.LastT_lim = 1250;   // °C
  olivine.LastMg_lim = 6;     // wt%
  olivine.LastFo_lim = 90;    // mol%
  olivine.LastComp_lim = 70;  // mol%
  olivine.Fo_limit = true;

  const TParameters before = p;
  const TSetOfMineralOptions mineralsBefore = minerals;
  const TEngineSettings e = EngineSettings(p, minerals);
  EXPECT_EQ(p, before);
  EXPECT_EQ(minerals, mineralsBefore);

  // MgO 6.5 wt% is 6.5 / (24.31 + 16) gram-atoms of Mg per 100 g.
  struct TCase {
    const char* field;
    double engine, expected;
  };
  const std::vector<TCase> cases = {
      {"CalcStep", e.CalcStep, 0.05},
      {"LastTemp", e.stop_conditions.LastTemp, 1373.15},
      {"LastFrac", e.stop_conditions.LastFrac, 0.2},
      {"LastFo", e.stop_conditions.LastFo, 0.85},
      {"LastAn", e.stop_conditions.LastAn, 0.6},
      {"LastMgO", e.stop_conditions.LastMgO, 5},
      {"IntofFrac", e.output_conditions.IntofFrac, 0.05},
      {"IntOfTemp", e.output_conditions.IntOfTemp, 10},
      {"IntofCpx", e.output_conditions.IntofCpx, 0.02},
      {"Recharge_trigger_MgO", e.replenishment.Recharge_trigger_MgO, 0.1612503101},
      {"Recharge_fraction", e.replenishment.Recharge_fraction, 0.018},
      {"Eruption_fraction", e.replenishment.Eruption_fraction, 0.03},
      {"Recharge_trigger_percent", e.replenishment.Recharge_trigger_percent, 0.0165},
      {"Recharge_trigger_melt_percent", e.replenishment.Recharge_trigger_melt_percent, 0.5},
      {"Frac_Percent", e.Mineral_Options[0].Frac_Percent, 0.6},
      {"LastT_lim", e.Mineral_Options[0].LastT_lim, 1523.15},
      {"LastMg_lim", e.Mineral_Options[0].LastMg_lim, 6},
      {"LastFo_lim", e.Mineral_Options[0].LastFo_lim, 0.9},
      {"LastComp_lim", e.Mineral_Options[0].LastComp_lim, 0.7},
  };
  for (const TCase& c : cases) EXPECT_NEAR(c.engine, c.expected, 1e-10) << c.field;
  // The switches come along unchanged.
  EXPECT_TRUE(e.stop_conditions.StopTemp);
  EXPECT_FALSE(e.stop_conditions.StopFrac);
  EXPECT_TRUE(e.output_conditions.OutputTemp);
  EXPECT_TRUE(e.replenishment.Use_Recharge_trigger_MgO);
  EXPECT_TRUE(e.Mineral_Options[0].Fo_limit);
  EXPECT_FALSE(e.Mineral_Options[0].T_limit);
}

}  // namespace
}  // namespace magmarin
