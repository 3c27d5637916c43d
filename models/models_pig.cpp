#include "models/models_pig.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribePigeonite(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phPigeonite] = true;
  SetMajorOxides(m, {oxSiO2, oxFeO, oxMgO, oxCaO});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelPigeoniteBase::TModelPigeoniteBase(const char* name, const char* shortName, double taccur) {
  DescribePigeonite(*this, name, shortName, taccur);
}

TModelPigeoniteStub::TModelPigeoniteStub(const char* name, const char* shortName, double taccur) {
  DescribePigeonite(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelPigeonite_Bolikhovskaya1996::TModelPigeonite_Bolikhovskaya1996()
    : TModelPigeoniteStub("Bolikhovskaya et al. 1996", "Bolikh96", 0.01) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelPigeonite_Ariskin1993::TModelPigeonite_Ariskin1993()
    : TModelPigeoniteStub("Ariskin et al. 1993", "Arisk93 ", 0.01) {
  pressure_allow = true;
}

TModelPigeonite_Nielsen1988::TModelPigeonite_Nielsen1988()
    : TModelPigeoniteStub("Nielsen 1988", "Niels88 ", 0.001) {}

TModelPigeonite_Ariskin1986::TModelPigeonite_Ariskin1986()
    : TModelPigeoniteStub("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

}  // namespace magmarin
