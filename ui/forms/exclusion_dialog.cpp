#include "ui/forms/exclusion_dialog.h"

#include "core/library.h"
#include "results/setting_ranges.h"

namespace magmarin {

TExclude_Mineral::TExclude_Mineral(int mineral, const TMineralOptions& options)
    : mineral_(mineral), options_(options) {
  values_ = {options.LastFo_lim, options.LastT_lim, options.LastMg_lim, options.LastComp_lim};
  checked_ = {options.Fo_limit, options.T_limit, options.Mg_limit, options.Comp_limit};
}

std::string TExclude_Mineral::Caption() const {
  return std::string(CaptionStart) + PhaseNames[static_cast<size_t>(mineral_)];
}

std::string TExclude_Mineral::BoxCaption(TLimit row) const {
  switch (row) {
    case TLimit::Fo: return " at Fo =";
    case TLimit::T: return "at T =";
    case TLimit::MgO: return "At Melt MgO =";
    case TLimit::Comp: break;
  }
  return MineralParameterNames[static_cast<size_t>(mineral_ - 1)];
}

const char* TExclude_Mineral::Unit(TLimit row) {
  switch (row) {
    case TLimit::T: return "\xC2\xB0" "C";
    case TLimit::MgO: return "wt %";
    default: return "at %";
  }
}

bool TExclude_Mineral::RowVisible(TLimit row) const {
  return mineral_ < phIlmenite || (row != TLimit::Fo && row != TLimit::Comp);
}

std::string TExclude_Mineral::ValueText(TLimit row) const {
  return FloatToStr(values_[static_cast<size_t>(row)]);
}

void TExclude_Mineral::LeaveEdit(TLimit row, const std::string& text) {
  const TSettingRange& range =
      row == TLimit::T ? setting_range::ExclusionTemperature : setting_range::ExclusionPercent;
  values_[static_cast<size_t>(row)] = StrToFloatInRange(text, range.Min, range.Max);
}

TMineralOptions TExclude_Mineral::Ok() const {
  TMineralOptions o = options_;
  o.LastFo_lim = values_[0];
  o.LastT_lim = values_[1];
  o.LastMg_lim = values_[2];
  o.LastComp_lim = values_[3];
  o.Fo_limit = checked_[0];
  o.T_limit = checked_[1];
  o.Mg_limit = checked_[2];
  o.Comp_limit = checked_[3];
  return o;
}

}  // namespace magmarin
