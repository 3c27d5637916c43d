// Magnetite–melt models: the liquidus temperature of magnetite for a melt and the magnetite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form (gram-atoms per 100 g); the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the magnetite (0 for Nathan & Van Kirk
// 1978, whose magnetite holds no Mg). A melt without iron has no magnetite: both models refuse it
// with the model error.
#pragma once

#include "models/mineral_common.h"
#include "models/models_ilm.h"

namespace magmarin {

// Ariskin & Barmina 1999, Contrib. Mineral. Petrol. 134: the five exchange terms of their
// ilmenite model with magnetite coefficients, searched on [1000 K, 1800 K]; the default model.
class TModelMagnetite_Ariskin_Barmina1999 : public TAriskinBarmina1999Model {
 public:
  TModelMagnetite_Ariskin_Barmina1999();

 protected:
  bool Applicable(const TAnalysis& melt) const override;
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer on the melt cation fractions; a
// titanomagnetite of ulvöspinel and magnetite whose Fe3+ follows the melt's Fe3+^2 / (Fe2+ Ti).
// It needs Ti, Fe3+ and Fe2+ in the melt.
class TModelMagnetite_Nathan1978 : public TMineralModel {
 public:
  TModelMagnetite_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& parameter) override;
};

}  // namespace magmarin
