#include "models/models_cpx.h"

#include "models/descriptors.h"

namespace magmarin {

TModelClinoPyroxeneBase::TModelClinoPyroxeneBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phClinopyroxene] = true;
  SetMajorOxides(*this, {oxSiO2, oxFeO, oxMgO, oxCaO});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelClinoPyroxene_Danyushevsky2001::TModelClinoPyroxene_Danyushevsky2001()
    : TModelClinoPyroxeneBase("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelClinoPyroxene_Ariskin1993::TModelClinoPyroxene_Ariskin1993()
    : TModelClinoPyroxeneBase("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelClinoPyroxene_Langmuir1992::TModelClinoPyroxene_Langmuir1992()
    : TModelClinoPyroxeneBase("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TModelClinoPyroxene_Weaver_Langmuir1990::TModelClinoPyroxene_Weaver_Langmuir1990()
    : TModelClinoPyroxeneBase("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TModelClinoPyroxene_Nielsen1988::TModelClinoPyroxene_Nielsen1988()
    : TModelClinoPyroxeneBase("Nielsen 1988", "Niels88 ", 0.001) {}

TModelClinoPyroxene_Ariskin1986::TModelClinoPyroxene_Ariskin1986()
    : TModelClinoPyroxeneBase("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

TModelClinoPyroxene_Nielsen1985::TModelClinoPyroxene_Nielsen1985()
    : TModelClinoPyroxeneBase("Nielsen 1985", "Niels85 ", 0.001) {}

TModelClinoPyroxene_Nielsen_Drake1979::TModelClinoPyroxene_Nielsen_Drake1979()
    : TModelClinoPyroxeneBase("Nielsen & Drake 1979", "Niels79 ", 0.001) {}

TModelClinoPyroxene_Bychkov2023::TModelClinoPyroxene_Bychkov2023()
    : TModelClinoPyroxeneBase("Bychkov et al. 2023", "Bychk23 ", 0.001) {
  pressure_allow = true;
  BinUseDefault = false;
}

TModelClinoPyroxene_Nathan1978::TModelClinoPyroxene_Nathan1978()
    : TModelClinoPyroxeneBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
