// Spinel–melt models: the liquidus temperature of spinel for a melt and the spinel in equilibrium
// with it. T in kelvin, P in bar, the melt in element form; the composition parameter is the
// chromium number Cr/(Cr + Al) of the spinel.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every spinel model is a Mineral_Melt model of phase Spinel whose spinel holds Al2O3, Fe2O3, FeO,
// MgO, Cr2O3 and oxygen.
class TModelSpinelBase : public TModel {
 protected:
  TModelSpinelBase(const char* name, const char* shortName, double taccur);
};

// A spinel model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelSpinelStub : public TModelNotAvailable {
 protected:
  TModelSpinelStub(const char* name, const char* shortName, double taccur);
};

// Ariskin & Nikolaev 1996: fixed-point iteration with the melt redox; the default model.
class TModelSpinel_Ariskin_Nikolaev1996 : public TModelSpinelStub {
 public:
  TModelSpinel_Ariskin_Nikolaev1996();
  // log fO2 assumed when the melt holds no Fe3+ (low) or no Fe2+ (high).
  double local_lgFo2_low = 0;
  double local_LgFo2_high = 0;
};

// Nielsen 1985: a step search of its own.
class TModelSpinel_Nielsen1985 : public TModelSpinelStub {
 public:
  TModelSpinel_Nielsen1985();
};

}  // namespace magmarin
