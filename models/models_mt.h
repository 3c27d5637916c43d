// Magnetite–melt models: the liquidus temperature of magnetite for a melt and the magnetite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form; the composition
// parameter is the Mg number Mg/(Mg + Fe2+) of the magnetite (0 for Nathan & Van Kirk 1978).
#pragma once

#include "core/model.h"

namespace magmarin {

// Every magnetite model is a Mineral_Melt model of phase Magnetite whose magnetite holds Fe2O3, FeO
// and oxygen.
class TModelMagnetiteBase : public TModel {
 protected:
  TModelMagnetiteBase(const char* name, const char* shortName, double taccur);
};

// A magnetite model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelMagnetiteStub : public TModelNotAvailable {
 protected:
  TModelMagnetiteStub(const char* name, const char* shortName, double taccur);
};

// Ariskin & Barmina 1999: five exchange terms with the melt log fO2; the default model.
class TModelMagnetite_Ariskin_Barmina1999 : public TModelMagnetiteStub {
 public:
  TModelMagnetite_Ariskin_Barmina1999();
  // log fO2 assumed when the melt holds no Fe3+ (low) or no Fe2+ (high).
  double local_lgFo2_low = 0;
  double local_lgFo2_high = 0;
};

// Nathan & Van Kirk 1978: closed-form thermometer.
class TModelMagnetite_Nathan1978 : public TModelMagnetiteStub {
 public:
  TModelMagnetite_Nathan1978();
};

}  // namespace magmarin
