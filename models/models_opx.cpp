#include "models/models_opx.h"

#include "models/descriptors.h"

namespace magmarin {

TModelOrthopyroxeneBase::TModelOrthopyroxeneBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phOrthopyroxene] = true;
  SetMajorOxides(*this, {oxSiO2, oxFeO, oxMgO});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelOrthopyroxene_Bolikhovskaya1996::TModelOrthopyroxene_Bolikhovskaya1996()
    : TModelOrthopyroxeneBase("Bolikhovskaya et al. 1996", "Bolikh96", 0.001) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelOrthopyroxene_Ariskin1993::TModelOrthopyroxene_Ariskin1993()
    : TModelOrthopyroxeneBase("Ariskin et al. 1993", "Arisk93 ", 0.0001) {
  pressure_allow = true;
}

TModelOrthopyroxene_Beattie1993::TModelOrthopyroxene_Beattie1993()
    : TModelOrthopyroxeneBase("Beattie 1983", "Beatt83 ", 0.001) {
  pressure_allow = true;
}

TModelOrthopyroxene_Nielsen_Drake1979::TModelOrthopyroxene_Nielsen_Drake1979()
    : TModelOrthopyroxeneBase("Nielsen & Drake 1979", "Niels79 ", 0.001) {}

TModelOrthopyroxene_Bychkov2023::TModelOrthopyroxene_Bychkov2023()
    : TModelOrthopyroxeneBase("Bychkov et al. 2023", "Bychk23 ", 0.001) {
  pressure_allow = true;
  BinUseDefault = false;
}

TModelOrthopyroxene_Nathan1978::TModelOrthopyroxene_Nathan1978()
    : TModelOrthopyroxeneBase("Natan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
