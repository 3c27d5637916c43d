// The rules of the pressure and replenishment dialogs of a forward crystallisation.
#include <gtest/gtest.h>

#include <string>

#include "settings/fr_dialogs.h"

namespace magmarin {

TEST(ForwardDialogs, PressureDialogClampsAndStores) {
  TPressureSettings s;
  s.value = 1;
  TPressureDialogRules d(s);
  d.EditConstantPressure("0");
  EXPECT_DOUBLE_EQ(d.Ok().value, 0.001);
  d.EditGradient("5000");
  d.SetMode(TPressureDialogRules::TMode::Gradient);
  EXPECT_DOUBLE_EQ(d.Ok().dPdT, 1000);
  EXPECT_TRUE(d.Ok().Pressure_Grad);
  d.SetMode(TPressureDialogRules::TMode::Steps);
  d.EditGridCell(1, 1, "2");
  d.EditGridCell(2, 1, "150");
  d.EditGridCell(2, 2, "20");
  EXPECT_EQ(d.GridCell(3, 1), "");  // a pair without extent is not shown
  d.LeaveGrid();
  const TPressureSettings ok = d.Ok();
  EXPECT_TRUE(ok.Pressure_step);
  EXPECT_FALSE(ok.Pressure_Grad);
  EXPECT_DOUBLE_EQ(ok.value, 2);
  EXPECT_DOUBLE_EQ(ok.steps[0][0], 2);
  EXPECT_DOUBLE_EQ(ok.steps[1][0], 100);
  EXPECT_DOUBLE_EQ(ok.steps[1][1], 20);
  EXPECT_EQ(d.GridCell(1, 2), "0");
}

TEST(ForwardDialogs, ReplenishmentNeedsATrigger) {
  TReplenishmentPrameters p;
  TReplenishmentDialogRules d(p);
  d.SetReplenishment(true);
  d.EditRechargeAmount("5");
  d.EditMeltTrigger("2");
  TReplenishmentPrameters stored;
  std::string message;
  EXPECT_FALSE(d.Ok(stored, message));
  EXPECT_EQ(message, "Please choose a recharge trigger if you would like to model replenishment");
  d.ChooseTrigger(TReplenishmentDialogRules::TTrigger::MeltAmount);
  ASSERT_TRUE(d.Ok(stored, message));
  EXPECT_TRUE(stored.Do_Recharge);
  EXPECT_TRUE(stored.Use_Recharge_trigger_melt_percent);
  EXPECT_DOUBLE_EQ(stored.Recharge_trigger_melt_percent, 5);  // clamped to 5..99
  d.EditCrystalTrigger("95");
  d.EditEruptionAmount("-3");
  ASSERT_TRUE(d.Ok(stored, message));
  EXPECT_DOUBLE_EQ(stored.Recharge_trigger_percent, 80);
  EXPECT_DOUBLE_EQ(stored.Eruption_fraction, 0);
}

}  // namespace magmarin
