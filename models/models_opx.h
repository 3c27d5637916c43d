// Orthopyroxene–melt models: the liquidus temperature of orthopyroxene for a melt and the
// orthopyroxene in equilibrium with it. T in kelvin, P in bar, the melt in element form; the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the orthopyroxene, 0..1.
#pragma once

#include "core/model.h"
#include "models/models_bychkov2023.h"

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

// Bychkov et al. 2023: exchange terms that depend on the melt's oxygen fugacity.
class TModelOrthopyroxene_Bychkov2023 : public TModelOrthopyroxeneStub, public TBychkov2023Context {
 public:
  TModelOrthopyroxene_Bychkov2023();
  // a / T + b terms of the Mg, Fe, Mn, Ca, Cr, Al, Ti and Na components.
  double aMgOp = 0, bMgOp = 0;
  double aFeOp = 0, bFeOp = 0;
  double aMnOp = 0, bMnOp = 0;
  double aCaOp = 0, bCaOp = 0;
  double aCrOp = 0, bCrOp = 0;
  double aAlOp = 0, bAlOp = 0;
  double aTiOp = 0, bTiOp = 0;
  double aNaOp = 0, bNaOp = 0;
};

// Nathan & Van Kirk 1978: closed-form thermometer (its name is spelt "Natan" here, unlike in
// the other sets; stored files rely on it).
class TModelOrthopyroxene_Nathan1978 : public TModelOrthopyroxeneStub {
 public:
  TModelOrthopyroxene_Nathan1978();
};

}  // namespace magmarin
