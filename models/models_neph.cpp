#include "models/models_neph.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeNepheline(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phNepheline] = true;
  SetMajorOxides(m, {oxSiO2, oxAl2O3, oxNa2O});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelNephelineBase::TModelNephelineBase(const char* name, const char* shortName, double taccur) {
  DescribeNepheline(*this, name, shortName, taccur);
}

TModelNephelineStub::TModelNephelineStub(const char* name, const char* shortName, double taccur) {
  DescribeNepheline(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelNepheline_Nathan1978::TModelNepheline_Nathan1978()
    : TModelNephelineStub("Nathan & VanKirk 1978", "Nathan78", 0) {
  BinUseDefault = true;
}

}  // namespace magmarin
