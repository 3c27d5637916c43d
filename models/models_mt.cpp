#include "models/models_mt.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeMagnetite(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phMagnetite] = true;
  SetMajorOxides(m, {oxFe2O3, oxFeO});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelMagnetiteBase::TModelMagnetiteBase(const char* name, const char* shortName, double taccur) {
  DescribeMagnetite(*this, name, shortName, taccur);
}

TModelMagnetiteStub::TModelMagnetiteStub(const char* name, const char* shortName, double taccur) {
  DescribeMagnetite(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelMagnetite_Ariskin_Barmina1999::TModelMagnetite_Ariskin_Barmina1999()
    : TModelMagnetiteStub("Ariskin & Barmina 1999", "Arisk99 ", 0.001) {
  BinUseDefault = true;
  local_lgFo2_low = -30;
  local_lgFo2_high = -0.7;
}

TModelMagnetite_Nathan1978::TModelMagnetite_Nathan1978()
    : TModelMagnetiteStub("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
