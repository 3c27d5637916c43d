// Forward crystallisation: the pressure path, eruption and recharge, and the stop and output
// conditions tested after every step.
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/engine_common.h"
#include "engines/fr.h"

namespace magmarin {

namespace {
// Levels of crystallisation are compared with this allowance, so that a level met exactly is met
// even when the fraction carries the rounding of its subtraction (1 - 0.8 is below 0.2).
constexpr double LevelTolerance = 1e-12;
}  // namespace

double TFracThread::CrystallisedFraction() const { return (SystemMass() - per_eq[0]) / SystemMass(); }

void TFracThread::UpdatePressure() {
  PressurePath.Update(Current_Assemblage.Parameters.pressure, Temperature[CurrentMineralNumber],
                      CrystallisedOfInitial(), TStopDirection::Falling, UseVolatileCalc);
}

void TFracThread::Replenish() {
  const TReplenishmentPrameters& r = Param.replenishment;
  const double Fsys = CrystallisedFraction();
  bool event = false;
  if (r.Use_Recharge_trigger_percent) {
    if (Fsys - RechargeLevel >= r.Recharge_trigger_percent - LevelTolerance) {
      event = true;
      RechargeLevel += r.Recharge_trigger_percent;
    }
  } else if (r.Use_Recharge_trigger_melt_percent) {
    event = per_eq[0] / SystemMass() <= r.Recharge_trigger_melt_percent;
  } else if (r.Use_Recharge_trigger_MgO) {
    event = Melt().Val[oxMgO] < r.Recharge_trigger_MgO;
  }
  if (!event) return;
  const double m = per_eq[0];
  const double e = r.Eruption_fraction;
  const double rf = r.Recharge_fraction;
  Curr_Sys -= e * m;
  EruptedMeltComposition = Melt();
  EruptedMeltComposition.Name = "EruptedMeltComposition";
  erupted_total_amount_ += e * m;
  AddScaled(EruptedMass, Melt(), e * m);
  MixAnalyses(ParentalMelt, ParentalMelt, Melt(), rf * m, 0, m - e * m, true);
  recharge_total_amount += rf * m;
  Curr_Sys += rf * m;
  Total_Sys += rf * m;
  ++recharge_counter;
  per_eq[0] = m - e * m + rf * m;
  RechargeEvent = true;
  ComputeCorrections();
  FindLiquidusMineral(false);
  CommitMelt();
}

void TFracThread::CheckStopConditions() {
  TRunProgress now;
  now.Fraction = CrystallisedOfInitial();
  now.T = Temperature[CurrentMineralNumber];
  now.MgOwt = MeltMgOwt(Melt());
  now.Appeared = MineralAppeared;
  now.Parameter = MinCompParam;
  if (StopConditionMet(Param.stop_conditions, now, TStopDirection::Falling)) StopRun = true;
}

int TFracThread::NotYetAppeared() const {
  int n = 0;
  for (int m = 1; m <= NMinerals; ++m)
    if (MineralChosen[m] && !MineralAppeared[m]) ++n;
  return n;
}

void TFracThread::CheckOutputConditions() {
  const double Fsys = CrystallisedFraction();
  if (PressurePath.SegmentChanged) OutputNow = true;
  TRunProgress now;
  now.Fraction = Fsys;
  now.T = Temperature[CurrentMineralNumber];
  now.Appeared = MineralAppeared;
  now.Parameter = MinCompParam;
  now.NotAppeared = NotYetAppeared();
  if (Outputs.Due(Param.output_conditions, now)) OutputNow = true;
  if (RechargeEvent) {
    OutputNow = true;
    Outputs.LastFracLevel = Fsys;
  }
}

}  // namespace magmarin
