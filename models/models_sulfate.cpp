#include "models/models_sulfate.h"

#include "models/descriptors.h"

namespace magmarin {

TModelSulfateBase::TModelSulfateBase(const char* name, const char* shortName) {
  SName = name;
  SNameShort = shortName;
  type_id = TModel_type::Sulfate_Composition;
  Phases[phSulfate] = true;
  SetMajorOxides(*this, {oxCaO});
  SetMajorVolatiles(*this, {volSplus, volO});
}

// The set has no default model: a sulfate is chosen explicitly.
TModelSulfate_CaSO4::TModelSulfate_CaSO4() : TModelSulfateBase("Ca sulphate", "CaSO4   ") {}

}  // namespace magmarin
