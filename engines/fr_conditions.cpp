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

double TFracThread::CrystallisedFraction() const {
  return (SystemMass() - per_eq(0)) / SystemMass();
}

void TFracThread::UpdatePressure() {
  double& P = Magma.Current.Parameters.pressure.value;
  P = PressurePath.Update(P, Magma.Temperature[CurrentMineralNumber], CrystallisedOfInitial(),
                          TStopDirection::Falling, UseVolatileCalc);
}

bool TFracThread::Replenish() {
  const TEngineReplenishment& r = Settings.replenishment;
  const double Fsys = CrystallisedFraction();
  bool event = false;
  if (r.Use_Recharge_trigger_percent) {
    if (Fsys - RechargeLevel >= r.Recharge_trigger_percent - LevelTolerance) {
      event = true;
      RechargeLevel += r.Recharge_trigger_percent;
    }
  } else if (r.Use_Recharge_trigger_melt_percent) {
    event = per_eq(0) / SystemMass() <= r.Recharge_trigger_melt_percent;
  } else if (r.Use_Recharge_trigger_MgO) {
    event = Melt().Val[oxMgO] < r.Recharge_trigger_MgO;
  }
  if (!event) return false;
  Magma.EruptAndRecharge(r.Eruption_fraction, r.Recharge_fraction, ParentalMelt);
  CheckTanalysis_NegVal(Melt(), State);
  ComputeCorrections();
  FindLiquidusMineral(false);
  CommitMelt();
  return true;
}

bool TFracThread::StopConditionsMet() const {
  TRunProgress now;
  // The share of the current system that is no longer melt, as the F_pct column and the report
  // give it: the same as of the initial mass until the magma is recharged or erupted, after
  // which the initial mass no longer measures anything (a magma recharged ten thousand times over
  // would stop "50 % crystallised" with 5 % of crystals).
  now.Fraction = CrystallisedFraction();
  now.T = Magma.Temperature[CurrentMineralNumber];
  now.MgOwt = MeltMgOwt(Melt());
  now.Appeared = MineralAppeared;
  now.Parameter = Magma.MinCompParam;
  return StopConditionMet(Settings.stop_conditions, now, TStopDirection::Falling);
}

int TFracThread::NotYetAppeared() const {
  int n = 0;
  for (int m = 1; m <= NMinerals; ++m)
    if (MineralChosen[m] && !MineralAppeared[m]) ++n;
  return n;
}

void TFracThread::CheckOutputConditions(bool recharged) {
  const double Fsys = CrystallisedFraction();
  if (PressurePath.SegmentChanged) OutputNow = true;
  TRunProgress now;
  now.Fraction = Fsys;
  now.T = Magma.Temperature[CurrentMineralNumber];
  now.Appeared = MineralAppeared;
  now.Parameter = Magma.MinCompParam;
  now.NotAppeared = NotYetAppeared();
  if (Outputs.Due(Settings.output_conditions, now)) OutputNow = true;
  if (recharged) {
    OutputNow = true;
    Outputs.LastFracLevel = Fsys;
  }
}

}  // namespace magmarin
