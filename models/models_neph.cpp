#include "models/models_neph.h"

#include "models/descriptors.h"

namespace magmarin {

TModelNephelineBase::TModelNephelineBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phNepheline] = true;
  SetMajorOxides(*this, {oxSiO2, oxAl2O3, oxNa2O});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelNepheline_Nathan1978::TModelNepheline_Nathan1978()
    : TModelNephelineBase("Nathan & VanKirk 1978", "Nathan78", 0) {
  BinUseDefault = true;
}

}  // namespace magmarin
