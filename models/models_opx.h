// Orthopyroxene–melt models: the liquidus temperature of orthopyroxene for a melt and the
// orthopyroxene in equilibrium with it. T in kelvin, P in bar, the melt in element form; the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the orthopyroxene, 0..1.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every orthopyroxene model is a Mineral_Melt model of phase Orthopyroxene whose orthopyroxene holds
// SiO2, FeO, MgO and oxygen.
class TModelOrthopyroxeneBase : public TModel {
 protected:
  TModelOrthopyroxeneBase(const char* name, const char* shortName, double taccur);
};

// An orthopyroxene model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelOrthopyroxeneStub : public TModelNotAvailable {
 protected:
  TModelOrthopyroxeneStub(const char* name, const char* shortName, double taccur);
};

// Bolikhovskaya et al. 1996; the default model.
class TModelOrthopyroxene_Bolikhovskaya1996 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Bolikhovskaya1996();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993 (COMAGMAT).
class TModelOrthopyroxene_Ariskin1993 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Ariskin1993();
};

// Beattie 1993 orthopyroxene thermometer (shown to the user as "Beattie 1983").
class TModelOrthopyroxene_Beattie1993 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Beattie1993();
};

// Nielsen & Drake 1979.
class TModelOrthopyroxene_Nielsen_Drake1979 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Nielsen_Drake1979();
};

// Nathan & Van Kirk 1978: closed-form thermometer (its name is spelt "Natan" here, unlike in
// the other sets; stored files rely on it).
class TModelOrthopyroxene_Nathan1978 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Nathan1978();
};

}  // namespace magmarin
