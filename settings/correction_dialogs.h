// The rules of the dialogs through which the user chooses a mineral's model and its liquidus
// corrections: the model choice, the olivine Fe-Mg Kd, the pressure correction and the H2O
// correction. Each class holds the dialog's working copy, applies the user's edits with the
// dialog's clamping and validation, and stores on OK; a window binds its widgets to it.
// Message and question texts are returned for the window to show; nothing here shows anything.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "core/declarations.h"
#include "models/corrections.h"

namespace magmarin {

// The names the correction dialogs are opened with: from the model dialog their OK goes to its
// CurrentOptions, from the main window to the mineral's MineralOptions.
inline constexpr const char* CallerModelDialog = "frm_models";
inline constexpr const char* CallerMainWindow = "frm_main";

// The question of "Set default for all minerals", to be answered Yes or No.
std::string SetDefaultForAllQuestion(const std::string& PhaseName);

// ---- H2O correction (Th2o_correction) ----
class Th2o_correction {
 public:
  static constexpr const char* Caption = "Temperature correction for melt  H2O content";
  enum class TEdit { None, A, B, A_poly, B_poly, C_poly };
  struct TOkResult {
    bool Accepted = false;
    std::string Message;        // the information box to show when refused
    TEdit Focus = TEdit::None;  // the edit that gets the focus
  };

  // Mineral 1..15; Options is the record to edit (the dialog works on a copy).
  Th2o_correction(std::string Caller, int Mineral, const TMineralOptions& Options);

  // The laws this mineral offers, in the order of the law enumeration.
  const std::vector<TModelForH2O_Corrections>& OfferedLaws() const { return offered_; }
  bool Offers(TModelForH2O_Corrections law) const;
  TModelForH2O_Corrections Chosen() const { return chosen_; }
  // Chooses an offered law (false, and nothing changes, for one that is not offered); clears the
  // all-minerals mark. `Default` shows the mineral's default A and B.
  bool Choose(TModelForH2O_Corrections law);
  // A and B are read-only while `Default` is chosen.
  bool CoefficientsReadOnly() const { return chosen_ == TModelForH2O_Corrections::Default; }
  // The default power law shown for `Default`.
  TPowerLaw DefaultCoefficients() const;
  // The chosen law as a formula ("ΔT = A · w^B", w the melt's H2O in wt%), and what it takes off
  // the liquidus with the coefficients as they stand at 1, 2 and 4 wt% H2O; a correction that is
  // off says so. Shown above the coefficients, so that A and B are not bare numbers.
  std::string Formula() const;
  std::string Preview() const;

  // "Remove": a power law with A = B = 0, which OK stores as no correction.
  void Remove();
  std::string DefaultForAllQuestion() const;
  // The Yes answer to DefaultForAllQuestion.
  void SetDefaultForAll();
  bool AllMinerals() const { return allMinerals_; }

  // OK: validates the edits; when accepted stores into CurrentOptions (caller "frm_models", which
  // must then be given) or into MineralOptions of the mineral (caller "frm_main"), and with the
  // all-minerals mark switches every mineral to the `Default` law.
  TOkResult Ok(TSetOfMineralOptions& MineralOptions, TMineralOptions* CurrentOptions = nullptr);

  // The edit texts: the power law's A and B, the cubic's A, B and C.
  std::string EditA, EditB, EditA_poly, EditB_poly, EditC_poly;
  bool DialogAccepted = false;
  const TMineralOptions& Options() const { return options_; }

 private:
  std::string caller_;
  int mineral_;
  TMineralOptions options_;
  std::vector<TModelForH2O_Corrections> offered_;
  TModelForH2O_Corrections chosen_;
  bool allMinerals_ = false;
};

// ---- Pressure correction (Tpressure_correction) ----
class Tpressure_correction {
 public:
  static constexpr const char* UnitLabel = "°C / kbar";

  // The mineral is the set of Registry.MineralModels named MineralName; std::invalid_argument
  // when there is none.
  Tpressure_correction(const TRegistry& Registry, std::string Caller, std::string ModelName,
                       const std::string& MineralName, double Coefficient, bool CorrectionOn);

  std::string Caption() const;
  int Mineral() const { return mineral_; }
  double DefaultCoefficient() const;
  const std::string& ModelName() const { return modelName_; }

  // The user's edits. Boxes changed by these rules do not run the click rules again.
  void EditChanged(const std::string& text);
  void ClickCorrectForPressure(bool checked);
  void ClickUseDefault(bool checked);
  std::string DefaultForAllQuestion() const;
  void SetDefaultForAll();  // the Yes answer
  bool AllMinerals() const { return allMinerals_; }

  // OK: stores like Th2o_correction::Ok; an out-of-range coefficient is clamped to [-100, 100]
  // and a text that is no number turns the correction off.
  void Ok(TSetOfMineralOptions& MineralOptions, TMineralOptions* CurrentOptions = nullptr);

  std::string Edit;
  bool CorrectForPressure = false;
  bool UseDefault = false;
  bool DialogAccepted = false;

 private:
  std::string caller_;
  std::string modelName_;
  int mineral_ = 0;
  bool allMinerals_ = false;
};

class Tfrm_Kd;

// ---- Model choice (Tfrm_models) ----
class Tfrm_models {
 public:
  static constexpr const char* Caption = "MINERAL models";
  static constexpr const char* ColumnTitles[5] = {"x", "Model", "P", "W", "Tr"};
  enum class TColumn { x, Model, P, W, Tr };
  enum class TOpens { Nothing, PressureDialog, H2ODialog };
  struct TRow {
    std::string x, Model, P, W, Tr;
  };

  // The dialog for a mineral (1..15) of the context, as it shows when opened.
  Tfrm_models(TContext& Context, int Mineral);

  const std::vector<TRow>& Rows() const { return rows_; }
  int Mineral() const { return mineral_; }
  // The assigned model's row, or -1.
  int AssignedRow() const { return assigned_; }

  // A click on a row assigns its model (pending until OK) and tells which correction dialog a
  // click in column P or W opens.
  TOpens ClickRow(int row, TColumn column);
  // The correction dialogs for the assigned model and CurrentOptions; their OK is to be given
  // (Context.MineralOptions, &CurrentOptions), then RedrawMarks called.
  Tpressure_correction PressureDialog() const;
  Th2o_correction H2ODialog() const;
  void RedrawMarks();

  void RemoveAssignedModel();

  // "Use olivine-melt Fe-Mg-exchange Kd": olivine with an assigned model only.
  bool KdBoxVisible() const;
  bool KdBoxChecked() const { return CurrentOlivineKdOptions.use_Kd_olivine; }
  std::string KdBoxCaption() const;
  // True when ticking opens the Kd dialog (KdDialog()).
  bool ClickKdBox(bool checked);
  Tfrm_Kd KdDialog();

  // "Use Lundgaard && Tegner 2004": plagioclase only.
  bool LT2004BoxVisible() const { return mineral_ == phPlagioclase; }
  std::string LT2004BoxCaption() const;
  void ClickLT2004Box(bool checked) { Local_LT2004 = checked; }

  void Ok();

  int SelectedRow = -1;
  TMineralOptions CurrentOptions;
  TAdditionalOlivineModel CurrentOlivineKdOptions;
  double Local_Kd = 0, Local_AForKd = 0, Local_BForKd = 0, Local_CForKd = 0;
  bool Local_LT2004 = false;
  bool DialogAccepted = false;

 private:
  TModel* AssignedModel() const;
  void RedrawRow(int row, bool withMarks);

  TContext& ctx_;
  int mineral_;
  std::vector<TRow> rows_;
  int assigned_ = -1;
  bool rowClicked_ = false, removed_ = false, assignedAtOpening_ = false;
};

// ---- Olivine Fe-Mg exchange Kd (Tfrm_Kd) ----
class Tfrm_Kd {
 public:
  static constexpr const char* Caption = "Choose Kd model";
  enum class TKdLaw { KdConst, KdFunct, KdSD94, KdToplis };
  static const char* Label(TKdLaw law);

  // Edits the Kd choice of the model dialog; ModelName heads the dialog.
  Tfrm_Kd(Tfrm_models& Models, std::string ModelName);

  std::string Heading() const { return "Model for calculating T: " + modelName_; }
  void Choose(TKdLaw law) { Chosen = law; }
  bool KdEditVisible() const { return Chosen == TKdLaw::KdConst; }
  bool EquationEditsVisible() const { return Chosen == TKdLaw::KdFunct; }
  // OK: the chosen switch alone is set; "Kd =" is clamped to [0, 100], A, B and C to
  // [-1e9, 1e9].
  void Ok();

  TKdLaw Chosen = TKdLaw::KdConst;
  std::string EditKd, EditA, EditB, EditC;

 private:
  Tfrm_models& models_;
  std::string modelName_;
};

}  // namespace magmarin
