/*
 * Holds two single-choice lists over the same oxidation model set, one filtered to Fe models and
 * one to S models. Ok copies the settings given at construction and replaces only the two model
 * references; a list with nothing checked gives back the reference it opened on.
 */
#include "ui/forms/oxidation_models_dialog.h"

namespace magmarin {

Tfrm_oxidation_state::Tfrm_oxidation_state(const TRegistry& registry, const TFugacity_control& settings)
    : Fe(registry.OxidationModels, TModelList::Oxidation, TModel_type::Fe_Oxidation, settings.ModFor_Fe_Oxidation),
      S(registry.OxidationModels, TModelList::Oxidation, TModel_type::S_Oxidation, settings.ModFor_S_Oxidation),
      settings_(settings) {}

TFugacity_control Tfrm_oxidation_state::Ok() const {
  TFugacity_control result = settings_;
  result.ModFor_Fe_Oxidation = Fe.Choice();
  result.ModFor_S_Oxidation = S.Choice();
  return result;
}

}  // namespace magmarin
