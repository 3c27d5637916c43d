#include "models/models_opx.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeOrthopyroxene(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phOrthopyroxene] = true;
  SetMajorOxides(m, {oxSiO2, oxFeO, oxMgO});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelOrthopyroxeneBase::TModelOrthopyroxeneBase(const char* name, const char* shortName, double taccur) {
  DescribeOrthopyroxene(*this, name, shortName, taccur);
}

TModelOrthopyroxeneStub::TModelOrthopyroxeneStub(const char* name, const char* shortName, double taccur) {
  DescribeOrthopyroxene(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelOrthopyroxene_Bolikhovskaya1996::TModelOrthopyroxene_Bolikhovskaya1996()
    : TModelOrthopyroxeneStub("Bolikhovskaya et al. 1996", "Bolikh96", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelOrthopyroxene_Ariskin1993::TModelOrthopyroxene_Ariskin1993()
    : TModelOrthopyroxeneStub("Ariskin et al. 1993", "Arisk93 ", 0.0001) {
  pressure_allow = true;
}

TModelOrthopyroxene_Beattie1993::TModelOrthopyroxene_Beattie1993()
    : TModelOrthopyroxeneStub("Beattie 1983", "Beatt83 ", 0.001) {
  pressure_allow = true;
}

TModelOrthopyroxene_Nielsen_Drake1979::TModelOrthopyroxene_Nielsen_Drake1979()
    : TModelOrthopyroxeneStub("Nielsen & Drake 1979", "Niels79 ", 0.001) {}

TModelOrthopyroxene_Nathan1978::TModelOrthopyroxene_Nathan1978()
    : TModelOrthopyroxeneStub("Natan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
