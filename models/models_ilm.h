// Ilmenite–melt models: the liquidus temperature of ilmenite for a melt and the ilmenite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form; the composition
// parameter is the Mg number Mg/(Mg + Fe2+) of the ilmenite.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every ilmenite model is a Mineral_Melt model of phase Ilmenite whose ilmenite holds TiO2, FeO and
// oxygen.
class TModelIlmeniteBase : public TModel {
 protected:
  TModelIlmeniteBase(const char* name, const char* shortName, double taccur);
};

// An ilmenite model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelIlmeniteStub : public TModelNotAvailable {
 protected:
  TModelIlmeniteStub(const char* name, const char* shortName, double taccur);
};

// Ariskin & Barmina 1999: five exchange terms with the melt log fO2; the default model.
class TModelIlmenite_Ariskin_Barmina_1999 : public TModelIlmeniteStub {
 public:
  TModelIlmenite_Ariskin_Barmina_1999();
  // log fO2 assumed when the melt holds no Fe3+ (low) or no Fe2+ (high).
  double local_lgFo2_low = 0;
  double local_lgFo2_high = 0;
};

// Nielsen 1985.
class TModelIlmenite_Nielsen1985 : public TModelIlmeniteStub {
 public:
  TModelIlmenite_Nielsen1985();
};

}  // namespace magmarin
