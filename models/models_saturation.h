// Saturation models: the pressure at which a melt saturates with an H2O–CO2 fluid, and the melt
// sulfur content at sulfide (SCSS) or sulfate (SCAS) saturation. T in kelvin; pressures in bar
// for the fluid models and in kbar for getMeltS; sulfur in moles of S per 100 g of melt.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every saturation model accounts for pressure itself; its kind (Fluid_Saturation, S_Saturation
// or SO3_Saturation) says which saturation it answers.
class TModelSaturationBase : public TModel {
 protected:
  TModelSaturationBase(const char* name, const char* shortName, TModel_type kind);
};

// A saturation model whose equations are not in this build: its operations raise the model error
// naming it.
class TModelSaturationStub : public TModelNotAvailable {
 protected:
  TModelSaturationStub(const char* name, const char* shortName, TModel_type kind);
};

// O'Neill 2021: sulfide capacity and FeO activity.
class TModelSaturation_ONeill2021 : public TModelSaturationStub {
 public:
  TModelSaturation_ONeill2021();
};

// Li & Ripley 2009.
class TModelSaturation_Li2009 : public TModelSaturationStub {
 public:
  TModelSaturation_Li2009();
};

// Fortin et al. 2015: SCSS with melt H2O.
class TModelSaturation_Fortin2015 : public TModelSaturationStub {
 public:
  TModelSaturation_Fortin2015();
};

// Li & Ripley 2005.
class TModelSaturation_Li2005 : public TModelSaturationStub {
 public:
  TModelSaturation_Li2005();
};

// Moore et al. 1998: H2O solubility; the melt is saturated with pure water.
class TModelSaturation_Moore1998 : public TModelSaturationStub {
 public:
  TModelSaturation_Moore1998();
};

// VolatileCalc (Newman & Lowenstern 2002) as a saturation model.
class TModelSaturation_Newman2002 : public TModelSaturationStub {
 public:
  TModelSaturation_Newman2002();
  TAnalysis ElemLiq;
  double K = 0, M = 0;
  int LoopCount = 0;
  double CO2coeff = 0, H2Ocoeff = 0, fCO2o = 0, fH2Oo = 0, SiO2 = 0;
  double WtH2O = 0, PPMCO2 = 0, WtH2Om = 0, WtOHm = 0, press = 0, GH2O = 0, GCO2 = 0;
  bool basalt = false;
  bool solubility = false;
};

// Iacono-Marziano et al. 2012 as a saturation model.
class TModelSaturation_Iacono2012 : public TModelSaturationStub {
 public:
  TModelSaturation_Iacono2012();
  TAnalysis ElemLiq;
  int LoopCount = 0;
  double WtH2O = 0, PPMCO2 = 0, NBO_O = 0, x_AI = 0, sum_x = 0, p_ratio = 0;
};

// Smythe et al. 2017: SCSS with the composition of the coexisting sulfide; the default
// sulfide saturation model.
class TModelSaturation_Smythe2017 : public TModelSaturationStub {
 public:
  TModelSaturation_Smythe2017();
};

// Zajacz & Tsay 2019: sulfur content at anhydrite saturation (SCAS); the default sulfate model.
class TModelSaturation_Zajacz2019 : public TModelSaturationStub {
 public:
  TModelSaturation_Zajacz2019();
};

// Ding et al. 2018: SCSS with a correction for Ni-rich sulfide.
class TModelSaturation_Ding2018 : public TModelSaturationStub {
 public:
  TModelSaturation_Ding2018();
};

// Wallace & Carmichael 1992: SCSS from the melt fO2 and the sulfide FeS fraction.
class TModelSaturation_Wallace1992 : public TModelSaturationStub {
 public:
  TModelSaturation_Wallace1992();
};

// A sulfur content the melt never reaches: no sulfide saturation.
class TModelSaturation_No_S_Saturation : public TModelSaturationStub {
 public:
  TModelSaturation_No_S_Saturation();
};

}  // namespace magmarin
