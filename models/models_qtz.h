// Quartz–melt models: the liquidus temperature of quartz for a melt; the quartz is pure SiO2 and
// its composition parameter is 1. T in kelvin, P in bar, the melt in element form.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every quartz model is a Mineral_Melt model of phase Quartz whose quartz holds SiO2 and oxygen.
class TModelQuartzBase : public TModel {
 protected:
  TModelQuartzBase(const char* name, const char* shortName, double taccur);
};

// A quartz model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelQuartzStub : public TModelNotAvailable {
 protected:
  TModelQuartzStub(const char* name, const char* shortName, double taccur);
};

// Plechov et al. 2023: a dry thermometer with pressure and melt-water terms; the default model.
class TModelQuartz_Plechov2023 : public TModelQuartzStub {
 public:
  TModelQuartz_Plechov2023();
};

// Nathan & Van Kirk 1978: closed-form thermometer.
class TModelQuartz_Nathan1978 : public TModelQuartzStub {
 public:
  TModelQuartz_Nathan1978();
};

}  // namespace magmarin
