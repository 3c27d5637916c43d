#include "settings/correction_dialogs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/library.h"
#include "models/corrections.h"
#include "results/setting_ranges.h"

namespace magmarin {

namespace {

using Law = TModelForH2O_Corrections;

bool MineralHasNoCorrections(int mineral) {
  return mineral == phSulfide || mineral == phFluid || mineral == phSulfate;
}

// A pressure coefficient as typed, degrees per kbar, clamped to [-100, 100]. A text without a
// number reads as 0 (the correction off) rather than as the lower bound, which would silently
// switch on a correction of -100 degrees per kbar.
double PressureCoefficientOf(const std::string& text) {
  std::string number = text;
  double value = 0;
  while (!number.empty() && !TryStrToFloatSep('.', number, value)) number.pop_back();
  return number.empty() ? 0 : std::clamp(value, -100.0, 100.0);
}

// No Kd law and no use of the olivine Kd.
void ClearKdChoice(TAdditionalOlivineModel& o) {
  o.use_Kd_olivine = false;
  o.KdConst = false;
  o.KdSD94 = false;
  o.KdFunct = false;
  o.KdToplis = false;
}

}  // namespace

std::string SetDefaultForAllQuestion(const std::string& PhaseName) {
  return "This will set default values for Temperature corrections for each mineral, not just for " +
         PhaseName + ", when you press \"OK\" on this form.\r\r        Continue?";
}

// ---- Th2o_correction ----

Th2o_correction::Th2o_correction(std::string Caller, int Mineral, const TMineralOptions& Options)
    : caller_(std::move(Caller)), mineral_(Mineral), options_(Options), chosen_(Options.ModForH2O_corr) {
  if (Mineral < 1 || Mineral > NMinerals) throw std::invalid_argument("Mineral number out of range");
  if (mineral_ == phOlivine) offered_ = {Law::Falloon, Law::Almeev2007, Law::Medard};
  if (mineral_ == phPlagioclase) offered_ = {Law::Danyushevsky, Law::Almeev2012};
  offered_.insert(offered_.end(), {Law::Power_f, Law::Polynomial3_f, Law::Default});

  EditA = FloatToStr(options_.H2O_correction_A);
  EditB = FloatToStr(options_.H2O_correction_B);
  EditA_poly = FloatToStr(options_.H2O_corr_A_poly);
  EditB_poly = FloatToStr(options_.H2O_corr_B_poly);
  EditC_poly = FloatToStr(options_.H2O_corr_C_poly);
  // A mineral without a correction shows the law a correction would start from, Magmarin's default
  // for the mineral with its coefficients, not a power law of A = 0 and B = 0 that corrects nothing.
  if ((!options_.H2O_correction && chosen_ == Law::Power_f && options_.H2O_correction_A == 0 &&
       options_.H2O_correction_B == 0) ||
      !Offers(chosen_))
    chosen_ = Law::Default;
  if (chosen_ == Law::Default) {
    EditA = FloatToStr(DefaultCoefficients().A);
    EditB = FloatToStr(DefaultCoefficients().B);
  }
}

std::string Th2o_correction::Formula() const {
  const std::string w = " (w: H2O in the melt, wt%; \u0394T: \u00B0C taken off the liquidus)";
  switch (chosen_) {
    case Law::Power_f:
      return "\u0394T = A \u00B7 w^B" + w;
    case Law::Default:
      return "\u0394T = A \u00B7 w^B with Magmarin's coefficients for " + std::string(PhaseNames[mineral_]) +
             w;
    case Law::Polynomial3_f:
      return "\u0394T = A \u00B7 w\u00B3 + B \u00B7 w\u00B2 + C \u00B7 w" + w;
    case Law::Medard:
      return "\u0394T: the cubic in w of M\u00E9dard & Grove 2008" + w;
    default: {
      std::string name = H2OCorrectionLabel(chosen_);
      name = Trim(name.substr(0, name.find("   ")));
      for (size_t at; (at = name.find("&&")) != std::string::npos;) name.replace(at, 2, "&");
      return "\u0394T = A \u00B7 w^B with the A and B published by " + name + w;
    }
  }
}

std::string Th2o_correction::Preview() const {
  double a = 0, b = 0, c = 0;
  const bool power = chosen_ == Law::Power_f;
  if ((power && (!TryStrToFloatSep('.', EditA, a) || !TryStrToFloatSep('.', EditB, b))) ||
      (chosen_ == Law::Polynomial3_f &&
       (!TryStrToFloatSep('.', EditA_poly, a) || !TryStrToFloatSep('.', EditB_poly, b) ||
        !TryStrToFloatSep('.', EditC_poly, c))))
    return {};
  std::string out;
  for (double w : {1.0, 2.0, 4.0}) {
    const double dT = H2OCorrection(chosen_, w, a, b, c, PhaseNames[mineral_]);
    out += std::string(out.empty() ? "" : ", ") + FloatToStr(std::round(dT)) + " \u00B0C at " +
           FloatToStr(w) + " wt%";
  }
  return "Taken off the liquidus: " + out + ".";
}

bool Th2o_correction::Offers(TModelForH2O_Corrections law) const {
  for (Law l : offered_)
    if (l == law) return true;
  return false;
}

// The coefficients the `Default` law itself applies to this mineral, so that what the dialog shows
// is what the calculation uses.
TPowerLaw Th2o_correction::DefaultCoefficients() const {
  return DefaultH2OPowerLaw(PhaseNames[mineral_]);
}

bool Th2o_correction::Choose(TModelForH2O_Corrections law) {
  if (!Offers(law)) return false;
  chosen_ = law;
  allMinerals_ = false;
  // A power law chosen without coefficients starts from the mineral's default ones.
  if (law == Law::Power_f && (EditA == "0" || EditA.empty()) && (EditB == "0" || EditB.empty())) {
    EditA = FloatToStr(DefaultCoefficients().A);
    EditB = FloatToStr(DefaultCoefficients().B);
  }
  if (law == Law::Default) {
    EditA = FloatToStr(DefaultCoefficients().A);
    EditB = FloatToStr(DefaultCoefficients().B);
  }
  return true;
}

void Th2o_correction::Remove() {
  chosen_ = Law::Power_f;
  allMinerals_ = false;
  EditA = "0";
  EditB = "0";
}

std::string Th2o_correction::DefaultForAllQuestion() const {
  return SetDefaultForAllQuestion(PhaseNames[mineral_]);
}

void Th2o_correction::SetDefaultForAll() {
  Choose(Law::Default);
  allMinerals_ = true;
}

Th2o_correction::TOkResult Th2o_correction::Ok(TSetOfMineralOptions& MineralOptions,
                                               TMineralOptions* CurrentOptions) {
  TOkResult r;
  struct TCheckedEdit {
    TEdit edit;
    const std::string* text;
    double min, max;
    double value = 0;
  };
  TCheckedEdit edits[] = {
      {TEdit::A, &EditA, 0, 500},
      {TEdit::B, &EditB, -1, 1},
      {TEdit::A_poly, &EditA_poly, -1000, 1000},
      {TEdit::B_poly, &EditB_poly, -1000, 1000},
      {TEdit::C_poly, &EditC_poly, -1000, 1000},
  };
  for (TCheckedEdit& e : edits) {
    std::string status;
    e.value = StrToFloatChecked(*e.text, e.min, e.max, status);
    if (status == "bad" && r.Focus == TEdit::None) r.Focus = e.edit;
  }
  if (r.Focus != TEdit::None) {
    r.Message = "Please correct this entry";
    return r;
  }
  const double A = edits[0].value, B = edits[1].value;
  const double Ap = edits[2].value, Bp = edits[3].value, Cp = edits[4].value;
  if (chosen_ == Law::Power_f && A > 150) {
    r.Message =
        "Untrealistic parameter set for the Power function coefficient A.\rSuggest using Magmarin Default";
    return r;
  }
  // The correction at 1.5 wt% H2O.
  if (chosen_ == Law::Power_f && H2OCorrection(Law::Power_f, 1.5, A, B, 0, "") > 170) {
    r.Message =
        "Untrealistic parameters set for the Power function coefficients.\rSuggest using Magmarin Default";
    return r;
  }
  // The correction at 1 wt% H2O.
  if (chosen_ == Law::Polynomial3_f && H2OCorrection(Law::Polynomial3_f, 1, Ap, Bp, Cp, "") > 150) {
    r.Message =
        "Untrealistic parameters set for the Polynomial function coefficients.\rSuggest using Magmarin "
        "Default";
    return r;
  }

  options_.ModForH2O_corr = chosen_;
  options_.H2O_correction_A = A;
  options_.H2O_correction_B = B;
  options_.H2O_corr_A_poly = Ap;
  options_.H2O_corr_B_poly = Bp;
  options_.H2O_corr_C_poly = Cp;
  options_.H2O_correction = !((chosen_ == Law::Power_f && A == 0 && B == 0) ||
                              (chosen_ == Law::Polynomial3_f && Ap == 0 && Bp == 0 && Cp == 0));
  if (caller_ == CallerModelDialog) {
    if (CurrentOptions == nullptr) throw std::invalid_argument("The model dialog's options are needed");
    *CurrentOptions = options_;
  } else {
    MineralOptions[mineral_ - 1] = options_;
  }
  if (allMinerals_)
    for (TMineralOptions& o : MineralOptions) {
      o.H2O_correction = true;
      o.ModForH2O_corr = Law::Default;
    }
  DialogAccepted = true;
  r.Accepted = true;
  return r;
}

// ---- Tpressure_correction ----

Tpressure_correction::Tpressure_correction(const TRegistry& Registry, std::string Caller,
                                           std::string ModelName, const std::string& MineralName,
                                           double Coefficient, bool CorrectionOn)
    : caller_(std::move(Caller)), modelName_(std::move(ModelName)) {
  for (int m = 1; m <= NMinerals; ++m)
    if (Registry.MineralSet(m).SName == MineralName) mineral_ = m;
  if (mineral_ == 0) throw std::invalid_argument("No mineral named \"" + MineralName + "\"");
  Edit = FloatToStr(Coefficient);
  CorrectForPressure = CorrectionOn;
  UseDefault = CorrectionOn && Coefficient == DefaultCoefficient();
}

std::string Tpressure_correction::Caption() const {
  return caller_ == CallerModelDialog ? "Pressure correction for the current model"
                                      : "Pressure correction for the current mineral";
}

double Tpressure_correction::DefaultCoefficient() const {
  return DefaultPressureCorrections[mineral_ - 1];
}

void Tpressure_correction::EditChanged(const std::string& text) {
  Edit = text;
  const double v = PressureCoefficientOf(text);
  if (v != 0) {
    CorrectForPressure = true;
    if (v != DefaultCoefficient()) UseDefault = false;
  } else {
    CorrectForPressure = false;
    UseDefault = false;
  }
}

void Tpressure_correction::ClickCorrectForPressure(bool checked) {
  CorrectForPressure = checked;
  if (!checked) EditChanged("0");
}

void Tpressure_correction::ClickUseDefault(bool checked) {
  UseDefault = checked;
  if (!checked) return;
  Edit = FloatToStr(DefaultCoefficient());
  CorrectForPressure = true;
}

std::string Tpressure_correction::DefaultForAllQuestion() const {
  return SetDefaultForAllQuestion(PhaseNames[mineral_]);
}

void Tpressure_correction::SetDefaultForAll() {
  CorrectForPressure = true;
  UseDefault = true;
  Edit = FloatToStr(DefaultCoefficient());
  allMinerals_ = true;
}

void Tpressure_correction::Ok(TSetOfMineralOptions& MineralOptions, TMineralOptions* CurrentOptions) {
  const double coefficient = PressureCoefficientOf(Edit);
  TMineralOptions* target = &MineralOptions[mineral_ - 1];
  if (caller_ == CallerModelDialog) {
    if (CurrentOptions == nullptr) throw std::invalid_argument("The model dialog's options are needed");
    target = CurrentOptions;
  }
  target->Pressure_correction_coeff = coefficient;
  target->Pressure_correction = coefficient != 0;
  if (allMinerals_)
    for (int m = 1; m <= NMinerals; ++m) {
      MineralOptions[m - 1].Pressure_correction_coeff = DefaultPressureCorrections[m - 1];
      MineralOptions[m - 1].Pressure_correction = true;
    }
  DialogAccepted = true;
}

// ---- Tfrm_models ----

Tfrm_models::Tfrm_models(TContext& Context, int Mineral) : ctx_(Context), mineral_(Mineral) {
  if (Mineral < 1 || Mineral > NMinerals) throw std::invalid_argument("Mineral number out of range");
  const TSetOfModels& set = ctx_.Registry().MineralSet(mineral_);
  CurrentOptions = ctx_.MineralOptions[mineral_ - 1];
  CurrentOlivineKdOptions = ctx_.Parameters.OlivModels;
  Local_Kd = CurrentOlivineKdOptions.Kd;
  Local_AForKd = CurrentOlivineKdOptions.AForKd;
  Local_BForKd = CurrentOlivineKdOptions.BForKd;
  Local_CForKd = CurrentOlivineKdOptions.CForKd;
  Local_LT2004 = ctx_.Parameters.use_LT2004_forFe_in_Plag;

  const TModel* selected = ctx_.SelectedModel(mineral_);
  rows_.resize(static_cast<size_t>(set.Count()));
  for (int i = 0; i < set.Count(); ++i) {
    rows_[static_cast<size_t>(i)].Model = set.At(i)->SName;
    if (set.At(i) == selected) assigned_ = i;
  }
  assignedAtOpening_ = assigned_ >= 0;
  SelectedRow = assigned_;
  RedrawMarks();
}

TModel* Tfrm_models::AssignedModel() const {
  return assigned_ < 0 ? nullptr : ctx_.Registry().MineralSet(mineral_).At(assigned_);
}

void Tfrm_models::RedrawRow(int row, bool withMarks) {
  const TModel* m = ctx_.Registry().MineralSet(mineral_).At(row);
  TRow& r = rows_[static_cast<size_t>(row)];
  auto cell = [withMarks](bool allowed, bool corrected) {
    return std::string(allowed ? "Y" : "") + (withMarks && corrected ? "c" : "");
  };
  r.x = row == assigned_ ? "Y" : "";
  r.P = cell(m->pressure_allow, CurrentOptions.Pressure_correction);
  r.W = cell(m->h2o_allow, CurrentOptions.H2O_correction);
  r.Tr = cell(m->trace_allow, CurrentOptions.Trace_correction);
}

void Tfrm_models::RedrawMarks() {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) RedrawRow(i, i == assigned_);
}

Tfrm_models::TOpens Tfrm_models::ClickRow(int row, TColumn column) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return TOpens::Nothing;
  SelectedRow = row;
  assigned_ = row;
  rowClicked_ = true;
  SetModelTraceMethods(CurrentOptions, *AssignedModel());
  RedrawMarks();
  if (MineralHasNoCorrections(mineral_)) return TOpens::Nothing;
  if (column == TColumn::P) return TOpens::PressureDialog;
  if (column == TColumn::W) return TOpens::H2ODialog;
  return TOpens::Nothing;
}

Tpressure_correction Tfrm_models::PressureDialog() const {
  const TModel* m = AssignedModel();
  return Tpressure_correction(ctx_.Registry(), CallerModelDialog, m ? m->SName : "",
                              ctx_.Registry().MineralSet(mineral_).SName,
                              CurrentOptions.Pressure_correction_coeff, CurrentOptions.Pressure_correction);
}

Th2o_correction Tfrm_models::H2ODialog() const {
  return Th2o_correction(CallerModelDialog, mineral_, CurrentOptions);
}

void Tfrm_models::RemoveAssignedModel() {
  assigned_ = -1;
  SelectedRow = -1;
  removed_ = true;
  ClearKdChoice(CurrentOlivineKdOptions);
  RedrawMarks();
}

bool Tfrm_models::KdBoxVisible() const {
  return mineral_ == phOlivine && assigned_ >= 0;
}

std::string Tfrm_models::KdBoxCaption() const {
  return std::string("Use olivine-melt Fe-Mg-exchange Kd") + " to calculate olivine Fo content";
}

std::string Tfrm_models::LT2004BoxCaption() const {
  return std::string("Use Lundgaard && Tegner 2004 ") + " to calculate Fe content of Plagioclase";
}

bool Tfrm_models::ClickKdBox(bool checked) {
  if (checked) {
    if (assigned_ < 0) return false;
    CurrentOlivineKdOptions.use_Kd_olivine = true;
    return true;
  }
  ClearKdChoice(CurrentOlivineKdOptions);
  return false;
}

Tfrm_Kd Tfrm_models::KdDialog() {
  const TModel* m = AssignedModel();
  return Tfrm_Kd(*this, m ? m->SName : "");
}

void Tfrm_models::Ok() {
  if (rowClicked_ || removed_ || assignedAtOpening_) {
    TModel* m = AssignedModel();
    ctx_.SelectedMineralModels[mineral_ - 1] = m ? ctx_.Registry().RefOf(m) : TModelRef{};
    ctx_.MineralOptions[mineral_ - 1] = CurrentOptions;
    TAdditionalOlivineModel kd = CurrentOlivineKdOptions;
    kd.Kd = Local_Kd;
    kd.AForKd = Local_AForKd;
    kd.BForKd = Local_BForKd;
    kd.CForKd = Local_CForKd;
    ctx_.Parameters.OlivModels = kd;
    if (mineral_ == phFluid && m != nullptr && !m->SaturationCounterpart.empty()) {
      // The fluid composition model and the saturation model must come from the same source.
      if (const TModel* s = ctx_.Registry().SaturationModels.getByName(m->SaturationCounterpart))
        ctx_.Parameters.ModFor_Fluid_Saturation = ctx_.Registry().RefOf(s);
    }
  }
  ctx_.Parameters.use_LT2004_forFe_in_Plag = Local_LT2004;
  DialogAccepted = true;
}

// ---- Tfrm_Kd ----

const char* Tfrm_Kd::Label(TKdLaw law) {
  switch (law) {
    case TKdLaw::KdConst:
      return "Kd = const";
    case TKdLaw::KdFunct:
      return "Ln(Kd) =A/T(K)+B*P(kb)/T(K)+C";
    case TKdLaw::KdSD94:
      return "Sobolev && Danyushevsky 1994";
    case TKdLaw::KdToplis:
      return "Toplis 2005";
  }
  return "";
}

Tfrm_Kd::Tfrm_Kd(Tfrm_models& Models, std::string ModelName)
    : models_(Models), modelName_(std::move(ModelName)) {
  const TAdditionalOlivineModel& o = models_.CurrentOlivineKdOptions;
  Chosen = o.KdFunct    ? TKdLaw::KdFunct
           : o.KdSD94   ? TKdLaw::KdSD94
           : o.KdToplis ? TKdLaw::KdToplis
                        : TKdLaw::KdConst;
  EditKd = FloatToStr(models_.Local_Kd);
  EditA = FloatToStr(models_.Local_AForKd);
  EditB = FloatToStr(models_.Local_BForKd);
  EditC = FloatToStr(models_.Local_CForKd);
}

void Tfrm_Kd::Ok() {
  TAdditionalOlivineModel& o = models_.CurrentOlivineKdOptions;
  o.KdConst = Chosen == TKdLaw::KdConst;
  o.KdFunct = Chosen == TKdLaw::KdFunct;
  o.KdSD94 = Chosen == TKdLaw::KdSD94;
  o.KdToplis = Chosen == TKdLaw::KdToplis;
  if (Chosen == TKdLaw::KdConst)
    models_.Local_Kd = StrToFloatInRange(EditKd, setting_range::OlivineKd.Min, setting_range::OlivineKd.Max);
  if (Chosen == TKdLaw::KdFunct) {
    models_.Local_AForKd = StrToFloatInRange(EditA, setting_range::OlivineKdCoefficient.Min,
                                             setting_range::OlivineKdCoefficient.Max);
    models_.Local_BForKd = StrToFloatInRange(EditB, setting_range::OlivineKdCoefficient.Min,
                                             setting_range::OlivineKdCoefficient.Max);
    models_.Local_CForKd = StrToFloatInRange(EditC, setting_range::OlivineKdCoefficient.Min,
                                             setting_range::OlivineKdCoefficient.Max);
  }
}

}  // namespace magmarin
