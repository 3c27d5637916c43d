#include "models/models_cpx.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeClinoPyroxene(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phClinopyroxene] = true;
  SetMajorOxides(m, {oxSiO2, oxFeO, oxMgO, oxCaO});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelClinoPyroxeneBase::TModelClinoPyroxeneBase(const char* name, const char* shortName, double taccur) {
  DescribeClinoPyroxene(*this, name, shortName, taccur);
}

TModelClinoPyroxeneStub::TModelClinoPyroxeneStub(const char* name, const char* shortName, double taccur) {
  DescribeClinoPyroxene(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelClinoPyroxene_Danyushevsky2001::TModelClinoPyroxene_Danyushevsky2001()
    : TModelClinoPyroxeneStub("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelClinoPyroxene_Ariskin1993::TModelClinoPyroxene_Ariskin1993()
    : TModelClinoPyroxeneStub("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelClinoPyroxene_Langmuir1992::TModelClinoPyroxene_Langmuir1992()
    : TModelClinoPyroxeneStub("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TModelClinoPyroxene_Weaver_Langmuir1990::TModelClinoPyroxene_Weaver_Langmuir1990()
    : TModelClinoPyroxeneStub("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TModelClinoPyroxene_Nielsen1988::TModelClinoPyroxene_Nielsen1988()
    : TModelClinoPyroxeneStub("Nielsen 1988", "Niels88 ", 0.001) {}

TModelClinoPyroxene_Ariskin1986::TModelClinoPyroxene_Ariskin1986()
    : TModelClinoPyroxeneStub("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

TModelClinoPyroxene_Nielsen1985::TModelClinoPyroxene_Nielsen1985()
    : TModelClinoPyroxeneStub("Nielsen 1985", "Niels85 ", 0.001) {}

TModelClinoPyroxene_Nielsen_Drake1979::TModelClinoPyroxene_Nielsen_Drake1979()
    : TModelClinoPyroxeneStub("Nielsen & Drake 1979", "Niels79 ", 0.001) {}

TModelClinoPyroxene_Nathan1978::TModelClinoPyroxene_Nathan1978()
    : TModelClinoPyroxeneStub("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
