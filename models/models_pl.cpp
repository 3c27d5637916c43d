#include "models/models_pl.h"

#include "models/descriptors.h"

namespace magmarin {

TModelPlagioclaseBase::TModelPlagioclaseBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phPlagioclase] = true;
  SetMajorOxides(*this, {oxSiO2, oxAl2O3, oxCaO, oxNa2O});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelPlagioclase_Danyushevsky2001::TModelPlagioclase_Danyushevsky2001()
    : TModelPlagioclaseBase("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelPlagioclase_Pletchov1998::TModelPlagioclase_Pletchov1998()
    : TModelPlagioclaseBase("Pletchov & Gerya 1998", "Plech98 ", 0.001) {
  h2o_allow = true;
}

TModelPlagioclase_Ariskin1993::TModelPlagioclase_Ariskin1993()
    : TModelPlagioclaseBase("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelPlagioclase_Langmuir1992::TModelPlagioclase_Langmuir1992()
    : TModelPlagioclaseBase("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TModelPlagioclase_Ariskin_Barmina1990::TModelPlagioclase_Ariskin_Barmina1990()
    : TModelPlagioclaseBase("Ariskin Barmina 1990", "Arisk90 ", 0.001) {}

TModelPlagioclase_Weaver_Langmuir1990::TModelPlagioclase_Weaver_Langmuir1990()
    : TModelPlagioclaseBase("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TModelPlagioclase_Nielsen1985::TModelPlagioclase_Nielsen1985()
    : TModelPlagioclaseBase("Nielsen 1985", "Niels85 ", 0.01) {}

TModelPlagioclase_Nielsen_Dungan1983::TModelPlagioclase_Nielsen_Dungan1983()
    : TModelPlagioclaseBase("Nielsen & Dungan 1983", "Niels83 ", 0.001) {}

TModelPlagioclase_Drake1976::TModelPlagioclase_Drake1976()
    : TModelPlagioclaseBase("Drake 1976", "Drake76 ", 0.001) {}

TModelPlagioclase_Bychkov2023::TModelPlagioclase_Bychkov2023()
    : TModelPlagioclaseBase("Bychkov et al. 2023", "Bychk23 ", 0.001) {
  pressure_allow = true;
  BinUseDefault = false;
}

TModelPlagioclase_Nathan1978::TModelPlagioclase_Nathan1978()
    : TModelPlagioclaseBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
