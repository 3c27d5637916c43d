// Melt oxidation-state models: descriptors whose name and kind select the equations of the melt
// Fe3+/Fe2+ (kind Fe_Oxidation, chosen by SNameShort) and S6+/S2- (kind S_Oxidation, chosen by
// SName) calculations. They implement no operation of their own.
#pragma once

#include "core/model.h"

namespace magmarin {

class TModelOxidation : public TModel {
 protected:
  TModelOxidation(const char* name, const char* shortName, TModel_type kind);
};

// ---- Fe3+/Fe2+ of the melt ----

// Sack, Carmichael, Rivers & Ghiorso 1980.
class TModelOxidation_Sack1980 : public TModelOxidation {
 public:
  TModelOxidation_Sack1980();
};

// Kilinc, Carmichael, Rivers & Sack 1983.
class TModelOxidation_Kilinc1983 : public TModelOxidation {
 public:
  TModelOxidation_Kilinc1983();
};

// Kress & Carmichael 1988.
class TModelOxidation_Kress1988 : public TModelOxidation {
 public:
  TModelOxidation_Kress1988();
};

// Kress & Carmichael 1991, with pressure and heat-capacity terms.
class TModelOxidation_Kress1991 : public TModelOxidation {
 public:
  TModelOxidation_Kress1991();
};

// Borisov & Shapkin 1990.
class TModelOxidation_Borisov1990 : public TModelOxidation {
 public:
  TModelOxidation_Borisov1990();
};

// Borisov, Behrens & Holtz 2018; the default Fe model.
class TModelOxidation_Borisov2018 : public TModelOxidation {
 public:
  TModelOxidation_Borisov2018();
};

// ---- S6+/S2- of the melt ----

// O'Neill & Mavrogenes 2022; the default S model.
class TModelOxidation_Oneill2022 : public TModelOxidation {
 public:
  TModelOxidation_Oneill2022();
};

// Boulliung & Wood 2023.
class TModelOxidation_Boulliung2023 : public TModelOxidation {
 public:
  TModelOxidation_Boulliung2023();
};

// Nash, Smythe & Wood 2019.
class TModelOxidation_Nash2019 : public TModelOxidation {
 public:
  TModelOxidation_Nash2019();
};

// Jugo 2009.
class TModelOxidation_Jugo2009 : public TModelOxidation {
 public:
  TModelOxidation_Jugo2009();
};

}  // namespace magmarin
