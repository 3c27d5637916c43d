#include "models/models_pl.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribePlagioclase(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phPlagioclase] = true;
  SetMajorOxides(m, {oxSiO2, oxAl2O3, oxCaO, oxNa2O});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelPlagioclaseBase::TModelPlagioclaseBase(const char* name, const char* shortName, double taccur) {
  DescribePlagioclase(*this, name, shortName, taccur);
}

TModelPlagioclaseStub::TModelPlagioclaseStub(const char* name, const char* shortName, double taccur) {
  DescribePlagioclase(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelPlagioclase_Danyushevsky2001::TModelPlagioclase_Danyushevsky2001()
    : TModelPlagioclaseStub("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelPlagioclase_Pletchov1998::TModelPlagioclase_Pletchov1998()
    : TModelPlagioclaseStub("Pletchov & Gerya 1998", "Plech98 ", 0.001) {
  h2o_allow = true;
}

TModelPlagioclase_Ariskin1993::TModelPlagioclase_Ariskin1993()
    : TModelPlagioclaseStub("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelPlagioclase_Langmuir1992::TModelPlagioclase_Langmuir1992()
    : TModelPlagioclaseStub("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TModelPlagioclase_Ariskin_Barmina1990::TModelPlagioclase_Ariskin_Barmina1990()
    : TModelPlagioclaseStub("Ariskin Barmina 1990", "Arisk90 ", 0.001) {}

TModelPlagioclase_Weaver_Langmuir1990::TModelPlagioclase_Weaver_Langmuir1990()
    : TModelPlagioclaseStub("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TModelPlagioclase_Nielsen1985::TModelPlagioclase_Nielsen1985()
    : TModelPlagioclaseStub("Nielsen 1985", "Niels85 ", 0.01) {}

TModelPlagioclase_Nielsen_Dungan1983::TModelPlagioclase_Nielsen_Dungan1983()
    : TModelPlagioclaseStub("Nielsen & Dungan 1983", "Niels83 ", 0.001) {}

TModelPlagioclase_Drake1976::TModelPlagioclase_Drake1976()
    : TModelPlagioclaseStub("Drake 1976", "Drake76 ", 0.001) {}

TModelPlagioclase_Nathan1978::TModelPlagioclase_Nathan1978()
    : TModelPlagioclaseStub("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
