#include "models/models_spl.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeSpinel(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phSpinel] = true;
  SetMajorOxides(m, {oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCr2O3});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelSpinelBase::TModelSpinelBase(const char* name, const char* shortName, double taccur) {
  DescribeSpinel(*this, name, shortName, taccur);
}

TModelSpinelStub::TModelSpinelStub(const char* name, const char* shortName, double taccur) {
  DescribeSpinel(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelSpinel_Ariskin_Nikolaev1996::TModelSpinel_Ariskin_Nikolaev1996()
    : TModelSpinelStub("Ariskin & Nikolaev 1996", "Arisk96 ", 0.001) {
  BinUseDefault = true;
  local_lgFo2_low = -20;
  local_LgFo2_high = -0.7;
}

TModelSpinel_Nielsen1985::TModelSpinel_Nielsen1985() : TModelSpinelStub("Nielsen 1985", "Niels85 ", 0.0005) {}

}  // namespace magmarin
