#include "models/models_ilm.h"

#include "models/descriptors.h"

namespace magmarin {

TModelIlmeniteBase::TModelIlmeniteBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phIlmenite] = true;
  SetMajorOxides(*this, {oxTiO2, oxFeO});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelIlmenite_Ariskin_Barmina_1999::TModelIlmenite_Ariskin_Barmina_1999()
    : TModelIlmeniteBase("Ariskin & Barmina 1999", "Arisk99 ", 0.001) {
  BinUseDefault = true;
  local_lgFo2_low = -30;
  local_lgFo2_high = -0.7;
}

TModelIlmenite_Nielsen1985::TModelIlmenite_Nielsen1985()
    : TModelIlmeniteBase("Nielsen 1985", "Niels85 ", 0.001) {}

}  // namespace magmarin
