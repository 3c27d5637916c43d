/*
 * Holds a working copy of the program options and of the developer tolerances, edited through the
 * dialog's controls. Check boxes map to option fields through member pointers. Each developer edit
 * maps to a parameter field and its range through the DeveloperEdits table. Text edits are
 * normalised when the user leaves them. Developer mode turns on only when the access code matches
 * and turns off from the label. Ok repeats every leave step before it writes to the context.
 */
#include "ui/forms/options_dialog.h"

#include <cstdio>
#include <ctime>

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

std::string DefaultDeveloperAccessCode() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm, so no shared static struct is used; the buffer holds the
  // ten characters of %Y-%m-%d plus the terminator.
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

const std::array<const char*, TFrm_Options::NBoxes> TFrm_Options::BoxCaptions = {
    "Save Data File Name with Parameters", "Save Ds File Name with Parameters",
    "Apply H2O and P Corrections to All Models", "Use Components for Screen Output",
    "Add export of elemental concentrations to files", "Add export of cumulus phases to files"};

// Each row ties a caption to a TParameters member, its allowed range and the number of decimals
// shown. The constructor, LeaveDeveloperEdit and Ok all walk this table by index, so rows line up
// with DeveloperTexts and values_.
const std::array<TFrm_Options::TDeveloperEdit, TFrm_Options::NDeveloperEdits> TFrm_Options::DeveloperEdits = {
    {
        {"T_accuracy threshold value : ", &TParameters::Taccuracy, setting_range::Taccuracy.Min,
         setting_range::Taccuracy.Max, 5},
        {"Fe3_accuracy threshold value (used for S6+ and S2- too) : ", &TParameters::Fe3accuracy,
         setting_range::Fe3accuracy.Min, setting_range::Fe3accuracy.Max, 8},
        {"MinCompParam_Accuracy value : ", &TParameters::MinCompParam_Accuracy,
         setting_range::MinCompParamAccuracy.Min, setting_range::MinCompParamAccuracy.Max, 8},
        {"Large T error threshhold value (CalcStep * value) : ", &TParameters::Large_T_Error_Threshold,
         setting_range::LargeTErrorThreshold.Min, setting_range::LargeTErrorThreshold.Max, 1},
        {"Dissolve trigger threshhold value (CalcStep * value) : ", &TParameters::DissolveTrigger_Threshhold,
         setting_range::DissolveTriggerThreshold.Min, setting_range::DissolveTriggerThreshold.Max, 1},
        {"Dissolve step scale factor value : ", &TParameters::DissolveStepScaleFactor,
         setting_range::DissolveStepScaleFactor.Min, setting_range::DissolveStepScaleFactor.Max, 1},
        {"Oxide CalcStep scale factor value : ", &TParameters::OxideCalcStepScaleFactor,
         setting_range::OxideCalcStepScaleFactor.Min, setting_range::OxideCalcStepScaleFactor.Max, 2},
        {"MinCompParamError threshold value : ", &TParameters::MinCompParamError_Threshold,
         setting_range::MinCompParamErrorThreshold.Min, setting_range::MinCompParamErrorThreshold.Max, 7},
        {"DeltaPeritectic_CalcStep scale factor value : ", &TParameters::DeltaPeritectic_CalcStepScaleFactor,
         setting_range::DeltaPeritecticScaleFactor.Min, setting_range::DeltaPeritecticScaleFactor.Max, 1},
        {"DeltaPeritectic_CalcStep threshold value : ", &TParameters::DeltaPeritectic_CalcStep_Threshold,
         setting_range::DeltaPeritecticThreshold.Min, setting_range::DeltaPeritecticThreshold.Max, 7},
        {"Fluid-melt equilibration step value :", &TParameters::Fluid_Melt_Equilibration_Step,
         setting_range::FluidMeltEquilibrationStep.Min, setting_range::FluidMeltEquilibrationStep.Max, 8},
        {"S-Fe oxidation exchnage step value :", &TParameters::S_Fe_Exchange_step,
         setting_range::SFeExchangeStep.Min, setting_range::SFeExchangeStep.Max, 8},
        {"Lg(fO2)_accuracy threshhold value :", &TParameters::LgfO2_accuracy,
         setting_range::LgfO2Accuracy.Min, setting_range::LgfO2Accuracy.Max, 5},
        {"Sulfide_Dissolution_Threshold Adjustment:", &TParameters::Sulfide_Dissolution_Threshold_Adjustment,
         setting_range::SulfideDissolutionAdjustment.Min, setting_range::SulfideDissolutionAdjustment.Max, 5},
    }};

namespace {

// %.*f takes the precision from decimals, so a value shown with 5 decimals prints five digits
// after the point.
std::string Fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// Returns a pointer to the TOptions member behind a box, so Checked, Click and Ok share one
// mapping. OutputCumulate breaks to the final return, which gives every path a result, including
// an out-of-range enum value.
bool TOptions::*BoxField(TFrm_Options::TBox box) {
  using TBox = TFrm_Options::TBox;
  switch (box) {
    case TBox::SaveDataFileName: return &TOptions::SaveDataFileNameWithParams;
    case TBox::SaveDsFileName: return &TOptions::SaveDsFileNameWithParams;
    case TBox::ApplyCorrections: return &TOptions::ApplyCorrectionsToALLModels;
    case TBox::UseComponents: return &TOptions::UseComponentsOnScreen;
    case TBox::OutputElements: return &TOptions::OutputElementsToFiles;
    case TBox::OutputCumulate: break;
  }
  return &TOptions::OutputCumulateToFiles;
}

}  // namespace

// Copies the options and the debug-log flag into the working state. Developer mode is therefore
// already on if the debug log was enabled when the dialog opened.
TFrm_Options::TFrm_Options(const TContext& ctx, std::string accessCode)
    : accessCode_(std::move(accessCode)), options_(ctx.Options), developer_(ctx.DebugLogEnabled) {
  // Each separator is shown as a one-character text; Ok takes back only its first character.
  CsvDelimiterText = std::string(1, options_.CSV_Delimiter);
  DecimalSeparatorText = std::string(1, options_.DecimalSeparator);
  ReferenceBuffer = options_.ReferenceBuffer;
  const THash& buffers = ctx.Registry().BufferModels;
  for (int i = 0; i < buffers.Getcount(); ++i) buffers_.push_back(buffers.getItemByIndex(i)->SName);
  for (int i = 0; i < NDeveloperEdits; ++i) {
    const TDeveloperEdit& e = DeveloperEdits[static_cast<size_t>(i)];
    // values_ keeps the full value while DeveloperTexts shows it rounded to the row's decimals, so
    // an untouched value stays exact until its edit is left.
    values_[static_cast<size_t>(i)] = ctx.Parameters.*e.Field;
    DeveloperTexts[static_cast<size_t>(i)] = Fixed(ctx.Parameters.*e.Field, e.Decimals);
  }
}

bool TFrm_Options::Checked(TBox box) const {
  return options_.*BoxField(box);
}

void TFrm_Options::Click(TBox box, bool checked) {
  options_.*BoxField(box) = checked;
}

void TFrm_Options::LeaveCsvDelimiter() {
  if (CsvDelimiterText != "," && CsvDelimiterText != ";") CsvDelimiterText = ",";
}

void TFrm_Options::LeaveDecimalSeparator() {
  if (DecimalSeparatorText != "," && DecimalSeparatorText != ".") DecimalSeparatorText = ".";
}

// Parses the text, clamps it to the row's range and rewrites the text with its decimals, so the
// edit always shows what values_ holds. The index is not checked against NDeveloperEdits.
void TFrm_Options::LeaveDeveloperEdit(int index) {
  const auto i = static_cast<size_t>(index);
  const TDeveloperEdit& e = DeveloperEdits[i];
  values_[i] = StrToFloatInRange(DeveloperTexts[i], e.Min, e.Max);
  DeveloperTexts[i] = Fixed(values_[i], e.Decimals);
}

// When not in developer mode, a click only reveals the access-code edit; the mode changes later in
// EnterAccessCode.
void TFrm_Options::ClickDeveloperLabel() {
  if (developer_) {
    developer_ = false;
    accessCodeVisible_ = false;
  } else {
    accessCodeVisible_ = true;
  }
}

void TFrm_Options::EnterAccessCode() {
  // An empty configured code never matches, so developer mode cannot be opened with an empty
  // entry. The typed text is trimmed before it is compared.
  if (!accessCode_.empty() && Trim(AccessCodeText) == accessCode_) {
    developer_ = true;
    accessCodeVisible_ = false;
  }
  AccessCodeText = AccessCodePlaceholder;
}

void TFrm_Options::Ok(TContext& ctx) {
  // Tried first so that a code typed but not confirmed with Enter still sets developer_ before it
  // is copied to the context.
  if (accessCodeVisible_) EnterAccessCode();
  // These normalise the texts before [0] is read below, so each holds at least one character.
  LeaveCsvDelimiter();
  LeaveDecimalSeparator();
  // Every developer text is read back again, so values_ follows the texts even when the user never
  // left an edit.
  for (int i = 0; i < NDeveloperEdits; ++i) LeaveDeveloperEdit(i);
  ctx.DebugLogEnabled = developer_;
  // Developer mode also turns debug output on, but leaving developer mode does not turn it off
  // here.
  if (developer_) ctx.DebugOutputOn = true;
  TOptions& o = ctx.Options;
  for (int b = 0; b < NBoxes; ++b) o.*BoxField(static_cast<TBox>(b)) = Checked(static_cast<TBox>(b));
  o.CSV_Delimiter = CsvDelimiterText[0];
  o.DecimalSeparator = DecimalSeparatorText[0];
  o.ReferenceBuffer = ReferenceBuffer;
  // All developer parameters are written, even when developer mode is off and their edits were
  // never shown.
  for (int i = 0; i < NDeveloperEdits; ++i)
    ctx.Parameters.*DeveloperEdits[static_cast<size_t>(i)].Field = values_[static_cast<size_t>(i)];
}

}  // namespace magmarin
