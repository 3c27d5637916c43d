#include "chemistry/models_oxidations.h"

namespace magmarin {

TModelOxidation::TModelOxidation(const char* name, const char* shortName, TModel_type kind) {
  SName = name;
  SNameShort = shortName;
  type_id = kind;
}

// ---- Descriptors, in the order of the oxidation set ----
// The Fe code selects its equation by the exact 8-character short name; the S code by SName, so
// the S models carry no short name. The two defaults start marked as chosen.

TModelOxidation_Sack1980::TModelOxidation_Sack1980()
    : TModelOxidation("Sack et al. 1980", "Sack80  ", TModel_type::Fe_Oxidation) {}

TModelOxidation_Kilinc1983::TModelOxidation_Kilinc1983()
    : TModelOxidation("Kilinc et al. 1983", "Kilinc83", TModel_type::Fe_Oxidation) {}

TModelOxidation_Kress1988::TModelOxidation_Kress1988()
    : TModelOxidation("Kress & Carmichael 1988", "Kress88 ", TModel_type::Fe_Oxidation) {}

TModelOxidation_Kress1991::TModelOxidation_Kress1991()
    : TModelOxidation("Kress & Carmichael 1991", "Kress91 ", TModel_type::Fe_Oxidation) {}

TModelOxidation_Borisov1990::TModelOxidation_Borisov1990()
    : TModelOxidation("Borisov & Shapkin 1990", "Boris90 ", TModel_type::Fe_Oxidation) {}

TModelOxidation_Borisov2018::TModelOxidation_Borisov2018()
    : TModelOxidation("Borisov et al 2018", "Boris18 ", TModel_type::Fe_Oxidation) {
  BinUseDefault = true;
  BInCalculations_M_Oxidation = true;
}

TModelOxidation_Oneill2022::TModelOxidation_Oneill2022()
    : TModelOxidation("O'Neill & Mavrogenes 2022", "", TModel_type::S_Oxidation) {
  BinUseDefault = true;
  BInCalculations_M_Oxidation = true;
}

TModelOxidation_Boulliung2023::TModelOxidation_Boulliung2023()
    : TModelOxidation("Boulliung & Wood 2023", "", TModel_type::S_Oxidation) {}

TModelOxidation_Nash2019::TModelOxidation_Nash2019()
    : TModelOxidation("Nash et al 2019", "", TModel_type::S_Oxidation) {}

TModelOxidation_Jugo2009::TModelOxidation_Jugo2009()
    : TModelOxidation("Jugo 2009", "", TModel_type::S_Oxidation) {}

}  // namespace magmarin
