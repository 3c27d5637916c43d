#include "models/models_kspar.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeK_spar(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phOrthoclase] = true;
  SetMajorOxides(m, {oxSiO2, oxAl2O3, oxK2O});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelK_sparBase::TModelK_sparBase(const char* name, const char* shortName, double taccur) {
  DescribeK_spar(*this, name, shortName, taccur);
}

TModelK_sparStub::TModelK_sparStub(const char* name, const char* shortName, double taccur) {
  DescribeK_spar(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelK_spar_Nathan1978::TModelK_spar_Nathan1978()
    : TModelK_sparStub("Nathan & VanKirk 1978", "Nathan78", 0) {
  BinUseDefault = true;
}

}  // namespace magmarin
