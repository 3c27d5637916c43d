// Pigeonite–melt models: the liquidus temperature of pigeonite for a melt and the pigeonite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form; the composition
// parameter is the Mg number Mg/(Mg + Fe2+) of the pigeonite, 0..1.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every pigeonite model is a Mineral_Melt model of phase Pigeonite whose pigeonite holds SiO2, FeO,
// MgO, CaO and oxygen.
class TModelPigeoniteBase : public TModel {
 protected:
  TModelPigeoniteBase(const char* name, const char* shortName, double taccur);
};

// A pigeonite model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelPigeoniteStub : public TModelNotAvailable {
 protected:
  TModelPigeoniteStub(const char* name, const char* shortName, double taccur);
};

// Bolikhovskaya et al. 1996; the default model.
class TModelPigeonite_Bolikhovskaya1996 : public TModelPigeoniteStub {
 public:
  TModelPigeonite_Bolikhovskaya1996();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993 (COMAGMAT).
class TModelPigeonite_Ariskin1993 : public TModelPigeoniteStub {
 public:
  TModelPigeonite_Ariskin1993();
};

// Nielsen 1988.
class TModelPigeonite_Nielsen1988 : public TModelPigeoniteStub {
 public:
  TModelPigeonite_Nielsen1988();
};

// Ariskin et al. 1986.
class TModelPigeonite_Ariskin1986 : public TModelPigeoniteStub {
 public:
  TModelPigeonite_Ariskin1986();
};

}  // namespace magmarin
