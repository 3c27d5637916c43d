#include "settings/fr_dialogs.h"

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

namespace {

double Clamped(const std::string& text, const TSettingRange& range) {
  return StrToFloatInRange(text, range.Min, range.Max);
}

}  // namespace

// ---- Pressure dialog ----

TPressureDialogRules::TPressureDialogRules(const TPressureSettings& settings) : settings_(settings) {
  mode_ = settings.Pressure_Grad ? TMode::Gradient : settings.Pressure_step ? TMode::Steps : TMode::Constant;
  grid_[0] = {settings.value, 0};
  for (size_t row = 1; row < grid_.size(); ++row) grid_[row] = settings.steps[row];
}

void TPressureDialogRules::EditConstantPressure(const std::string& text) {
  settings_.value = StrToFloatInRange(text, setting_range::Pressure.Min, setting_range::Pressure.Max);
  grid_[0][0] = settings_.value;
}

void TPressureDialogRules::EditGradient(const std::string& text) {
  settings_.dPdT =
      StrToFloatInRange(text, setting_range::PressureGradient.Min, setting_range::PressureGradient.Max);
}

void TPressureDialogRules::EditGridCell(int row, int column, const std::string& text) {
  if (row < 1 || row > 5 || column < 1 || column > 2) return;
  if (row == 1 && column == 2) return;  // the start is always at 0 % crystallisation
  grid_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] =
      StrToFloatInRange(text, setting_range::PressureStep.Min, setting_range::PressureStep.Max);
}

std::string TPressureDialogRules::GridCell(int row, int column) const {
  if (row < 1 || row > 5 || column < 1 || column > 2) return "";
  const auto& pair = grid_[static_cast<size_t>(row - 1)];
  if (row == 1) return column == 1 ? FloatToStr(pair[0]) : "0";
  if (pair[1] <= 0) return "";
  return FloatToStr(pair[static_cast<size_t>(column - 1)]);
}

void TPressureDialogRules::LeaveGrid() {
  settings_.value = grid_[0][0];
  settings_.steps[0] = {grid_[0][0], 0};
  for (size_t row = 1; row < grid_.size(); ++row) settings_.steps[row] = grid_[row];
}

TPressureSettings TPressureDialogRules::Ok() const {
  TPressureSettings s = settings_;
  s.Pressure_Grad = mode_ == TMode::Gradient;
  s.Pressure_step = mode_ == TMode::Steps;
  return s;
}

// ---- Replenishment dialog ----

TReplenishmentDialogRules::TReplenishmentDialogRules(const TReplenishmentPrameters& settings)
    : settings_(settings) {
  on_ = settings.Do_Recharge;
  trigger_ = settings.Use_Recharge_trigger_percent        ? TTrigger::CrystalsFormed
             : settings.Use_Recharge_trigger_melt_percent ? TTrigger::MeltAmount
             : settings.Use_Recharge_trigger_MgO          ? TTrigger::MeltMgO
                                                          : TTrigger::None;
}

void TReplenishmentDialogRules::EditRechargeAmount(const std::string& text) {
  settings_.Recharge_fraction = Clamped(text, setting_range::RechargeAmount);
}
void TReplenishmentDialogRules::EditEruptionAmount(const std::string& text) {
  settings_.Eruption_fraction = Clamped(text, setting_range::EruptionAmount);
}
void TReplenishmentDialogRules::EditCrystalTrigger(const std::string& text) {
  settings_.Recharge_trigger_percent = Clamped(text, setting_range::RechargeCrystalTrigger);
}
void TReplenishmentDialogRules::EditMeltTrigger(const std::string& text) {
  settings_.Recharge_trigger_melt_percent = Clamped(text, setting_range::RechargeMeltTrigger);
}
void TReplenishmentDialogRules::EditMgOTrigger(const std::string& text) {
  settings_.Recharge_trigger_MgO = Clamped(text, setting_range::RechargeMgOTrigger);
}

bool TReplenishmentDialogRules::Ok(TReplenishmentPrameters& stored, std::string& message) const {
  message.clear();
  TReplenishmentPrameters s = settings_;
  bool on = on_ && s.Recharge_fraction != 0;
  if (on && trigger_ == TTrigger::None) {
    message = NoTriggerMessage;
    return false;
  }
  s.Do_Recharge = on;
  s.Use_Recharge_trigger_percent = trigger_ == TTrigger::CrystalsFormed;
  s.Use_Recharge_trigger_melt_percent = trigger_ == TTrigger::MeltAmount;
  s.Use_Recharge_trigger_MgO = trigger_ == TTrigger::MeltMgO;
  stored = s;
  return true;
}

}  // namespace magmarin
