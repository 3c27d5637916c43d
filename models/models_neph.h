// Nepheline–melt models: the liquidus temperature of nepheline for a melt and the nepheline in
// equilibrium with it. T in kelvin, the melt in element form; the composition parameter is
// Na/(Na + K) of the nepheline.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every nepheline model is a Mineral_Melt model of phase Nepheline whose nepheline holds SiO2, Al2O3,
// Na2O and oxygen.
class TModelNephelineBase : public TModel {
 protected:
  TModelNephelineBase(const char* name, const char* shortName, double taccur);
};

// A nepheline model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelNephelineStub : public TModelNotAvailable {
 protected:
  TModelNephelineStub(const char* name, const char* shortName, double taccur);
};

// Nathan & Van Kirk 1978: closed-form thermometer; the default model.
class TModelNepheline_Nathan1978 : public TModelNephelineStub {
 public:
  TModelNepheline_Nathan1978();
};

}  // namespace magmarin
