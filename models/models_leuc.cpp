#include "models/models_leuc.h"

#include "models/descriptors.h"

namespace magmarin {

TModelLeuciteBase::TModelLeuciteBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phLeucite] = true;
  SetMajorOxides(*this, {oxSiO2, oxAl2O3, oxK2O});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelLeucite_Nathan1978::TModelLeucite_Nathan1978()
    : TModelLeuciteBase("Nathan & VanKirk 1978", "Nathan78", 0) {
  BinUseDefault = true;
}

}  // namespace magmarin
