#include "ui/forms/fugacity_dialog.h"

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

namespace {

std::string DoubledAmpersands(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string NameOf(const TRegistry& registry, const TModelRef& ref) {
  const TModel* m = registry.Resolve(ref);
  return m != nullptr ? m->SName : std::string("none");
}

}  // namespace

Tfrm_fugacity::Tfrm_fugacity(const TContext& ctx) : registry_(ctx.Registry()), settings_(ctx.Parameters.fugacity) {
  const TFugacity_control& f = settings_;
  Mode = f.buffer ? TMode::Buffer : f.Fe_ratio ? TMode::Ratio : f.Fe3_separate ? TMode::Closed
                                  : f.Fe3Fo    ? TMode::Olivine : TMode::None;
  const TModel* buffer = registry_.Resolve(f.NBuf);
  if (buffer != nullptr && buffer->SName == "Fe3=0") settings_.BufShift = 0;
  RatioText = FloatToStr(f.Fe2_Fe3_const);
  AText = FloatToStr(f.A_fe3Fo);
  BText = FloatToStr(f.B_Fe3Fo);
  olivineAlone_ = !ctx.SelectedMineralModels[phOlivine - 1].IsNil();
  for (int m = 1; m <= NMinerals; ++m)
    if (m != phOlivine && !IsSaturationPhase(m) && !ctx.SelectedMineralModels[static_cast<size_t>(m - 1)].IsNil())
      olivineAlone_ = false;
}

bool Tfrm_fugacity::ModeEnabled(TMode mode) const {
  return mode != TMode::Olivine || olivineAlone_;
}

void Tfrm_fugacity::LeaveRatio(const std::string& text) {
  settings_.Fe2_Fe3_const = StrToFloatInRange(text, setting_range::Fe2Fe3.Min, setting_range::Fe2Fe3.Max);
  RatioText = FloatToStr(settings_.Fe2_Fe3_const);
}

void Tfrm_fugacity::LeaveA(const std::string& text) {
  settings_.A_fe3Fo =
      StrToFloatInRange(text, setting_range::Fe3FoCoefficient.Min, setting_range::Fe3FoCoefficient.Max);
  AText = FloatToStr(settings_.A_fe3Fo);
}

void Tfrm_fugacity::LeaveB(const std::string& text) {
  settings_.B_Fe3Fo =
      StrToFloatInRange(text, setting_range::Fe3FoCoefficient.Min, setting_range::Fe3FoCoefficient.Max);
  BText = FloatToStr(settings_.B_Fe3Fo);
}

std::string Tfrm_fugacity::BufferLinkText() const {
  const TModel* buffer = registry_.Resolve(settings_.NBuf);
  if (buffer == nullptr) return "press to select";
  std::string text = "'" + buffer->SName + "'";
  if (settings_.BufShift > 0) text += "+" + FloatToStr(settings_.BufShift);
  if (settings_.BufShift < 0) text += FloatToStr(settings_.BufShift);
  return text;
}

std::string Tfrm_fugacity::FeModelText() const {
  return "Model for Fe: " + DoubledAmpersands(NameOf(registry_, settings_.ModFor_Fe_Oxidation));
}

std::string Tfrm_fugacity::SModelText() const {
  return "Model for S:   " + DoubledAmpersands(NameOf(registry_, settings_.ModFor_S_Oxidation));
}

TBufferDialogRules Tfrm_fugacity::BufferDialog() const {
  return TBufferDialogRules(registry_, settings_);
}

void Tfrm_fugacity::BufferDialogOk(const TFugacity_control& ok) {
  settings_.NBuf = ok.NBuf;
  settings_.BufShift = ok.BufShift;
  Mode = TMode::Buffer;
}

Tfrm_oxidation_state Tfrm_fugacity::ModelsDialog() const {
  return Tfrm_oxidation_state(registry_, settings_);
}

void Tfrm_fugacity::ModelsDialogOk(const TFugacity_control& ok) {
  settings_.ModFor_Fe_Oxidation = ok.ModFor_Fe_Oxidation;
  settings_.ModFor_S_Oxidation = ok.ModFor_S_Oxidation;
}

TFugacity_control Tfrm_fugacity::Ok() const {
  TFugacity_control result = settings_;
  if (Mode == TMode::None) return result;
  result.buffer = Mode == TMode::Buffer;
  result.Fe_ratio = Mode == TMode::Ratio;
  result.Fe3_separate = Mode == TMode::Closed;
  result.Fe3Fo = Mode == TMode::Olivine;
  return result;
}

}  // namespace magmarin
