#include "models/models_qtz.h"

#include "models/descriptors.h"

namespace magmarin {

TModelQuartzBase::TModelQuartzBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phQuartz] = true;
  SetMajorOxides(*this, {oxSiO2});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelQuartz_Plechov2023::TModelQuartz_Plechov2023()
    : TModelQuartzBase("Plechov et al 2023", "Plech23 ", 0.01) {
  BinUseDefault = true;
  pressure_allow = true;
  h2o_allow = true;
}

TModelQuartz_Nathan1978::TModelQuartz_Nathan1978()
    : TModelQuartzBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
