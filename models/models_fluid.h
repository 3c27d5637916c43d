// Fluid models: the fluid phase that forms when the melt is saturated with H2O and CO2, and the
// melt volatiles left at saturation. T in kelvin, P in bar, the melt and the fluid in element
// form (moles per 100 g).
#pragma once

#include "core/model.h"

namespace magmarin {

// Every fluid model makes the phase Fluid (kind Fluid_Composition) and accounts for pressure and
// melt H2O itself.
class TModelFluidBase : public TModel {
 protected:
  TModelFluidBase(const char* name, const char* shortName);
};

// A fluid model whose equations are not in this build: its operations raise the model error
// naming it.
class TModelFluidStub : public TModelNotAvailable {
 protected:
  TModelFluidStub(const char* name, const char* shortName);
};

// VolatileCalc (Newman & Lowenstern 2002): H2O–CO2 solubility in basalt and rhyolite.
class TModelFluid_VolatileCalc : public TModelFluidStub {
 public:
  TModelFluid_VolatileCalc();
  double WtH2O = 0;   // melt H2O, wt%
  double PPMCO2 = 0;  // melt CO2, ppm
  double GH2O = 0;    // mole fraction of H2O in the fluid
  double GCO2 = 0;    // mole fraction of CO2 in the fluid
  bool basalt = false;
};

// Pure H2O fluid: hands the call to the Moore et al. 1998 saturation model.
class TModelFluid_pureH2O : public TModelFluidStub {
 public:
  TModelFluid_pureH2O();
};

// Iacono-Marziano et al. 2012: H2O–CO2 solubility with the NBO/O parameter set; the default model.
class TModelFluid_Iacono2012 : public TModelFluidStub {
 public:
  TModelFluid_Iacono2012();
  TAnalysis ElemLiq;
  int LoopCount = 0;
  double WtH2O = 0, PPMCO2 = 0, NBO_O = 0, x_AI = 0, sum_x = 0, p_ratio = 0;
};

}  // namespace magmarin
