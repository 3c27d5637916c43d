// Leucite–melt models: the liquidus temperature of leucite for a melt; the leucite is KAlSi3 with
// oxygen and its composition parameter is 1. T in kelvin, the melt in element form.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every leucite model is a Mineral_Melt model of phase Leucite whose leucite holds SiO2, Al2O3, K2O
// and oxygen.
class TModelLeuciteBase : public TModel {
 protected:
  TModelLeuciteBase(const char* name, const char* shortName, double taccur);
};

// A leucite model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelLeuciteStub : public TModelNotAvailable {
 protected:
  TModelLeuciteStub(const char* name, const char* shortName, double taccur);
};

// Nathan & Van Kirk 1978: closed-form thermometer; the default model.
class TModelLeucite_Nathan1978 : public TModelLeuciteStub {
 public:
  TModelLeucite_Nathan1978();
};

}  // namespace magmarin
