// K-feldspar–melt models (phase "Orthoclase"): the liquidus temperature of K-feldspar for a melt
// and the feldspar in equilibrium with it. T in kelvin, the melt in element form; the composition
// parameter is K/(K + Na) of the feldspar.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every K-feldspar model is a Mineral_Melt model of phase Orthoclase whose feldspar holds SiO2, Al2O3,
// K2O and oxygen.
class TModelK_sparBase : public TModel {
 protected:
  TModelK_sparBase(const char* name, const char* shortName, double taccur);
};

// A K-feldspar model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelK_sparStub : public TModelNotAvailable {
 protected:
  TModelK_sparStub(const char* name, const char* shortName, double taccur);
};

// Nathan & Van Kirk 1978: closed-form thermometer; the default model.
class TModelK_spar_Nathan1978 : public TModelK_sparStub {
 public:
  TModelK_spar_Nathan1978();
};

}  // namespace magmarin
