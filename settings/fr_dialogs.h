// The rules of the two dialogs that set the open-system behaviour of a forward crystallisation,
// without widgets: each takes a copy of the settings, applies the user's edits with the clamping
// and validation of the dialog, and returns what "Ok" stores. The window and the command line
// bind their controls to these classes.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"

namespace magmarin {

// The pressure dialog: constant pressure, a dP/dT gradient, or pressure steps against the
// extent of crystallisation (dP/dF).
class TPressureDialogRules {
 public:
  enum class TMode { Constant, Gradient, Steps };
  static constexpr const char* ModeCaptions[3] = {
      "Keep pressure constant, kbar:", "dP/dT gradient, bar/degree", "dP/dF  (Pressure steps)"};
  static constexpr const char* GridHeader[3] = {"Step", "P,kb", "F,%"};

  explicit TPressureDialogRules(const TPressureSettings& settings);

  TMode Mode() const { return mode_; }
  void SetMode(TMode mode) { mode_ = mode; }

  // Leaving an edit: the text is read as far as it is a number and clamped.
  void EditConstantPressure(const std::string& text);  // 0.001..100 kbar
  void EditGradient(const std::string& text);          // -1000..1000 bar per degree
  // A cell of the step grid (row 1..5, column 1 pressure or 2 extent), clamped to 0..100.
  void EditGridCell(int row, int column, const std::string& text);
  // The text of a grid cell as the dialog shows it: row 1 is the initial pressure with "0"; rows
  // 2..5 show their pair only when its extent is above 0.
  std::string GridCell(int row, int column) const;
  // Leaving the grid: row 1 sets the initial pressure and pair 1, rows 2..5 pairs 2..5.
  void LeaveGrid();

  // "Ok": the settings to store in the conditions of the starting assemblage.
  TPressureSettings Ok() const;

 private:
  TPressureSettings settings_;
  std::array<std::array<double, 2>, 5> grid_{};
  TMode mode_ = TMode::Constant;
};

// The replenishment dialog: whether the magma is erupted and recharged, and what triggers it.
class TReplenishmentDialogRules {
 public:
  enum class TTrigger { None = -1, CrystalsFormed = 0, MeltAmount = 1, MeltMgO = 2 };
  static constexpr const char* TriggerCaptions[3] = {"Each time this amount of crystals is formed (wt%)  :",
                                                     "When the amount of melt equals this value (wt%) :",
                                                     "When melt MgO content equals this value (wt%)   :"};
  static constexpr const char* NoTriggerMessage =
      "Please choose a recharge trigger if you would like to model replenishment";

  explicit TReplenishmentDialogRules(const TReplenishmentPrameters& settings);

  void SetReplenishment(bool on) { on_ = on; }
  void ChooseTrigger(TTrigger trigger) { trigger_ = trigger; }
  TTrigger Trigger() const { return trigger_; }

  void EditRechargeAmount(const std::string& text);  // 0.01..100 %
  void EditEruptionAmount(const std::string& text);  // 0..100 %
  void EditCrystalTrigger(const std::string& text);  // 0.01..80 %
  void EditMeltTrigger(const std::string& text);     // 5..99 %
  void EditMgOTrigger(const std::string& text);      // 1..99 wt%

  // "Ok": false with the message to show (the dialog stays open), or true with the settings to
  // store in Parameters.replenishment.
  bool Ok(TReplenishmentPrameters& stored, std::string& message) const;

  const TReplenishmentPrameters& Current() const { return settings_; }

 private:
  TReplenishmentPrameters settings_;
  bool on_ = false;
  TTrigger trigger_ = TTrigger::None;
};

}  // namespace magmarin
