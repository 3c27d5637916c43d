// The rules of "Melt Oxidation State Models": the model for the Fe and for the S oxidation state.
#pragma once

#include "core/context.h"
#include "ui/forms/model_check_list.h"

namespace magmarin {

class Tfrm_oxidation_state {
 public:
  static constexpr const char* Caption = "Melt Oxidation State Models";
  static constexpr const char* FeListCaption = "Models for Fe oxidation state:";
  static constexpr const char* SListCaption = "Models for S oxidation state:";
  // Each list grows by 22 pixels per item up to these heights.
  static constexpr int FeListMaxHeight = 155, SListMaxHeight = 105, ItemHeight = 22;

  Tfrm_oxidation_state(const TRegistry& registry, const TFugacity_control& settings);

  TModelCheckList Fe, S;

  // "Ok": the checked models become ModFor_Fe_Oxidation and ModFor_S_Oxidation.
  TFugacity_control Ok() const;

 private:
  TFugacity_control settings_;
};

}  // namespace magmarin
