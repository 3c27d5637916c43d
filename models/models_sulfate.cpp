#include "models/models_sulfate.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeSulfate(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Sulfate_Composition;
  m.Phases[phSulfate] = true;
  SetMajorOxides(m, {oxCaO});
  SetMajorVolatiles(m, {volSplus, volO});
}

}  // namespace

TModelSulfateBase::TModelSulfateBase(const char* name, const char* shortName) {
  DescribeSulfate(*this, name, shortName);
}

TModelSulfateStub::TModelSulfateStub(const char* name, const char* shortName) {
  DescribeSulfate(*this, name, shortName);
}

// The set has no default model: a sulfate is chosen explicitly.
TModelSulfate_CaSO4::TModelSulfate_CaSO4() : TModelSulfateStub("Ca sulphate", "CaSO4   ") {}

}  // namespace magmarin
