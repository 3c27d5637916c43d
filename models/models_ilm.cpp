#include "models/models_ilm.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeIlmenite(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phIlmenite] = true;
  SetMajorOxides(m, {oxTiO2, oxFeO});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelIlmeniteBase::TModelIlmeniteBase(const char* name, const char* shortName, double taccur) {
  DescribeIlmenite(*this, name, shortName, taccur);
}

TModelIlmeniteStub::TModelIlmeniteStub(const char* name, const char* shortName, double taccur) {
  DescribeIlmenite(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelIlmenite_Ariskin_Barmina_1999::TModelIlmenite_Ariskin_Barmina_1999()
    : TModelIlmeniteStub("Ariskin & Barmina 1999", "Arisk99 ", 0.001) {
  BinUseDefault = true;
  local_lgFo2_low = -30;
  local_lgFo2_high = -0.7;
}

TModelIlmenite_Nielsen1985::TModelIlmenite_Nielsen1985()
    : TModelIlmeniteStub("Nielsen 1985", "Niels85 ", 0.001) {}

}  // namespace magmarin
