#include "models/models_leuc.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeLeucite(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phLeucite] = true;
  SetMajorOxides(m, {oxSiO2, oxAl2O3, oxK2O});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelLeuciteBase::TModelLeuciteBase(const char* name, const char* shortName, double taccur) {
  DescribeLeucite(*this, name, shortName, taccur);
}

TModelLeuciteStub::TModelLeuciteStub(const char* name, const char* shortName, double taccur) {
  DescribeLeucite(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelLeucite_Nathan1978::TModelLeucite_Nathan1978()
    : TModelLeuciteStub("Nathan & VanKirk 1978", "Nathan78", 0) {
  BinUseDefault = true;
}

}  // namespace magmarin
