/*
 * Converts the user's run settings into the engine-unit TEngineSettings: per cent becomes a
 * fraction, degrees Celsius become kelvin, and the MgO recharge trigger becomes gram-atoms per 100
 * g. Fields whose unit stays the same are copied as given, and every boolean switch passes through
 * unchanged.
 */
#include "engines/engine_settings.h"

namespace magmarin {

TEngineSettings EngineSettings(const TParameters& Param, const TSetOfMineralOptions& Mineral_Options) {
  constexpr double Percent = 100;    // per cent to a fraction
  constexpr double Kelvin = 273.15;  // degrees Celsius to kelvin
  TEngineSettings e;
  // A step of 1 % becomes 0.01 of the melt.
  e.CalcStep = Param.CalcStep / Percent;

  const TOutput_conditions& o = Param.output_conditions;
  TEngineOutputConditions& eo = e.output_conditions;
  eo.IntofFrac = o.IntofFrac / Percent;
  eo.IntOfTemp = o.IntOfTemp;  // a temperature difference: the same in kelvin
  eo.IntofFo = o.IntofFo / Percent;
  eo.IntOfPig = o.IntOfPig / Percent;
  eo.IntofCpx = o.IntofCpx / Percent;
  eo.IntOfAn = o.IntOfAn / Percent;
  eo.IntOfOpx = o.IntOfOpx / Percent;
  eo.OutputFrac = o.OutputFrac;
  eo.OutputFo = o.OutputFo;
  eo.OutputAn = o.OutputAn;
  eo.OutputCpx = o.OutputCpx;
  eo.OutputOpx = o.OutputOpx;
  eo.OutputPig = o.OutputPig;
  eo.OutputTemp = o.OutputTemp;

  const TStopConditions& s = Param.stop_conditions;
  TEngineStopConditions& es = e.stop_conditions;
  es.LastFrac = s.LastFrac / Percent;
  es.LastFo = s.LastFo / Percent;
  // An absolute temperature shifts by 273.15: a stop at 1100 degrees becomes 1373.15 K.
  es.LastTemp = s.LastTemp + Kelvin;
  es.LastCpx = s.LastCpx / Percent;
  es.LastPig = s.LastPig / Percent;
  es.LastAn = s.LastAn / Percent;
  es.LastOpx = s.LastOpx / Percent;
  es.LastMgO = s.LastMgO;  // compared with the melt's MgO in wt%
  es.StopFrac = s.StopFrac;
  es.StopMgO = s.StopMgO;
  es.StopTemp = s.StopTemp;
  es.StopFo = s.StopFo;
  es.StopAn = s.StopAn;
  es.StopCpx = s.StopCpx;
  es.StopOpx = s.StopOpx;
  es.StopPig = s.StopPig;

  const TReplenishmentPrameters& r = Param.replenishment;
  TEngineReplenishment& er = e.replenishment;
  er.Recharge_fraction = r.Recharge_fraction / Percent;
  er.Eruption_fraction = r.Eruption_fraction / Percent;
  er.Recharge_trigger_percent = r.Recharge_trigger_percent / Percent;
  er.Recharge_trigger_melt_percent = r.Recharge_trigger_melt_percent / Percent;
  // MgO wt% to gram-atoms of Mg per 100 g: divided by the formula mass of MgO.
  er.Recharge_trigger_MgO = r.Recharge_trigger_MgO / (CationMasses[oxMgO] + VolatileMasses[volO]);
  er.Use_Recharge_trigger_percent = r.Use_Recharge_trigger_percent;
  er.Use_Recharge_trigger_MgO = r.Use_Recharge_trigger_MgO;
  er.Use_Recharge_trigger_melt_percent = r.Use_Recharge_trigger_melt_percent;
  er.Do_Recharge = r.Do_Recharge;

  // Entries are copied by index into a fixed array of NMinerals, indexed without a check, so
  // Mineral_Options must not hold more. Array entries past the given options keep their zero
  // defaults.
  for (size_t i = 0; i < Mineral_Options.size(); ++i) {
    const TMineralOptions& mo = Mineral_Options[i];
    TEngineMineralOptions& em = e.Mineral_Options[i];
    // A Frac_Percent of 100 becomes 1, meaning all new crystals leave the magma. Below 1, ResetRun
    // in the forward run sets the recharge fraction to 0.
    em.Frac_Percent = mo.Frac_Percent / Percent;
    em.LastT_lim = mo.LastT_lim + Kelvin;
    em.LastMg_lim = mo.LastMg_lim;  // compared with the melt's MgO in wt%
    em.LastFo_lim = mo.LastFo_lim / Percent;
    em.LastComp_lim = mo.LastComp_lim / Percent;
    em.T_limit = mo.T_limit;
    em.Mg_limit = mo.Mg_limit;
    em.Fo_limit = mo.Fo_limit;
    em.Comp_limit = mo.Comp_limit;
  }
  // The result is a new value; Param and Mineral_Options are only read.
  return e;
}

}  // namespace magmarin
