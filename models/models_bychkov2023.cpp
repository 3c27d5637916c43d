#include "models/models_bychkov2023.h"

#include "models/mineral_common.h"

namespace magmarin {

namespace {

void DescribeBychkov(TModel& m, int phase, double taccur, std::initializer_list<int> oxides) {
  DescribeMineralModel(m, phase, "Bychkov et al. 2023", "Bychk23 ", taccur, oxides);
  m.pressure_allow = true;
}

}  // namespace

TModelOlivine_Bychkov2023::TModelOlivine_Bychkov2023() {
  DescribeBychkov(*this, phOlivine, 0.0001, {oxSiO2, oxFeO, oxMgO});
}

TModelPlagioclase_Bychkov2023::TModelPlagioclase_Bychkov2023() {
  DescribeBychkov(*this, phPlagioclase, 0.001, {oxSiO2, oxAl2O3, oxCaO, oxNa2O});
}

TModelClinoPyroxene_Bychkov2023::TModelClinoPyroxene_Bychkov2023() {
  DescribeBychkov(*this, phClinopyroxene, 0.001, {oxSiO2, oxFeO, oxMgO, oxCaO});
}

TModelOrthopyroxene_Bychkov2023::TModelOrthopyroxene_Bychkov2023() {
  DescribeBychkov(*this, phOrthopyroxene, 0.001, {oxSiO2, oxFeO, oxMgO});
}

TModelPigeonite_Bychkov2023::TModelPigeonite_Bychkov2023() {
  DescribeBychkov(*this, phPigeonite, 0.01, {oxSiO2, oxFeO, oxMgO, oxCaO});
}

}  // namespace magmarin
