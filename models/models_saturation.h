// Saturation models: the pressure at which a melt saturates with an H2O–CO2 fluid, and the melt
// sulfur content at sulfide (SCSS) or sulfate (SCAS) saturation. T in kelvin; pressures in bar for
// the fluid models and in kbar for getMeltS; sulfur in moles of S per 100 g of melt.
#pragma once

#include <string>

#include "chemistry/conversions.h"
#include "core/model.h"
#include "models/models_fluid.h"

namespace magmarin {

// ---- Fluid saturation ----

// Moore et al. 1998 (American Mineralogist 83, 36–42): H2O solubility in silicate melts; the melt is
// saturated with water alone (its CO2 is left where it is). Water fugacity from the Redlich–Kwong
// equation of state.
class TModelSaturation_Moore1998 : public TFluidSolubilityModel {
 public:
  TModelSaturation_Moore1998();

 protected:
  double SaturationPressure(const TAnalysis& melt, double T, double& XH2O) override;
  void Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h, double& c) override;
};

// VolatileCalc (Newman & Lowenstern 2002) as a saturation model: every operation goes to a fresh
// TModelFluid_VolatileCalc, and the fields keep what its last saturation pressure read and found.
class TModelSaturation_Newman2002 : public TModel {
 public:
  TModelSaturation_Newman2002();
  // Four VolatileCalc answers for the melt of a copy of Assemblage at T (degrees C), chosen by the
  // integer part of H2O, which receives the answer: 1 the saturation pressure (bar); 2 the melt H2O
  // (wt%) and 3 the melt CO2 (ppm) left at the assemblage pressure (bar); 4 the H2O mole fraction
  // of the fluid at saturation. Any other choice leaves H2O as it is, with a message.
  void getMeltH2O(const TAssemblage& Assemblage, double T, double& H2O) override;
  void get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt, double& per_fluid,
                                 int fluid_requested) override;
  void Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) override;

  TAnalysis ElemLiq;
  double K = 0, M = 0;
  int LoopCount = 0;
  double CO2coeff = 0, H2Ocoeff = 0, fCO2o = 0, fH2Oo = 0, SiO2 = 0;
  double WtH2O = 0, PPMCO2 = 0, WtH2Om = 0, WtOHm = 0, press = 0, GH2O = 0, GCO2 = 0;
  bool basalt = false;
  bool solubility = false;
};

// Iacono-Marziano et al. 2012 as a saturation model: every operation goes to a fresh
// TModelFluid_Iacono2012, and the fields keep what its last saturation pressure found.
class TModelSaturation_Iacono2012 : public TModel {
 public:
  TModelSaturation_Iacono2012();
  void get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt, double& per_fluid,
                                 int fluid_requested) override;
  void Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) override;

  TAnalysis ElemLiq;
  int LoopCount = 0;
  double WtH2O = 0, PPMCO2 = 0, NBO_O = 0, x_AI = 0, sum_x = 0, p_ratio = 0;
};

// ---- Sulfur saturation ----

// Base of the sulfur saturation models: getMeltS(Assemblage, T K, P kbar, S) returns in S the melt
// sulfur at saturation, moles of S per 100 g of melt, to compare with the melt S- (SCSS) or S+
// (SCAS). The assemblage is not changed. A melt that lacks what the equations need, or a result
// that is not a number, raises EModelError_GetComposition with SError_Message naming the model.
class TModelSulfurSaturation : public TModel {
 public:
  void getMeltS(const TAssemblage& Assemblage, double T, double P, double& S) override;
  // Why getMeltS refuses the melt before it works out any equation (its first checks, in its
  // order), or nullptr: a caller that only reports the refusal (RefusalText) spares the exception.
  const char* EarlyRefusal(const TAssemblage& Assemblage, double T, double P);

 protected:
  // What the model needs of the run before its equations (a known log fO2, ...), or nullptr.
  virtual const char* Precondition(const TAssemblage&) { return nullptr; }
  TModelSulfurSaturation(const char* name, const char* shortName, TModel_type kind);
  // S at saturation (moles per 100 g) for the melt of Assemblage at T (K) and P (kbar).
  virtual double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) = 0;
  [[noreturn]] void Refuse(const std::string& why) { RefuseMelt(*this, why); }

  // Cation fractions over the 12 cations, ferrous iron bound in FeS left out (atom_frac).
  TAnalysisNumbers CationFractions(const TAnalysis& melt);
  // The sulfide that coexists with the melt: the sulfide model chosen for the calculation (the
  // registry default when none is chosen, which then becomes the choice), or the default when
  // `needsMetals` and the chosen model gives no Ni and Cu. Computed at T on a copy of Assemblage;
  // false when the model wrote no sulfide.
  bool CoexistingSulfide(const TAssemblage& Assemblage, double T, bool needsMetals, TAnalysis& sulfide);

  TMoleConversions Conv;

 private:
  TAssemblage sulfideScratch_;
  TSulfideAnswer sulfideAnswer_;
};

// O'Neill 2021 (in Magma Redox Geochemistry, AGU Geophysical Monograph 266, 177–213): sulfide
// capacity, FeO activity and the sulfide's FeS.
class TModelSaturation_ONeill2021 : public TModelSulfurSaturation {
 public:
  TModelSaturation_ONeill2021();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Li & Ripley 2009 (Economic Geology 104, 405–412).
class TModelSaturation_Li2009 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Li2009();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Fortin et al. 2015 (Geochimica et Cosmochimica Acta 160, 100–116): SCSS with melt H2O.
class TModelSaturation_Fortin2015 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Fortin2015();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Li & Ripley 2005 (Mineralium Deposita 40, 218–230).
class TModelSaturation_Li2005 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Li2005();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Smythe et al. 2017 (American Mineralogist 102, 795–803): SCSS with the FeS of the coexisting
// sulfide; the default sulfide saturation model.
class TModelSaturation_Smythe2017 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Smythe2017();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Zajacz & Tsay 2019 (Geochimica et Cosmochimica Acta 261, 288–304): sulfur at anhydrite saturation
// (SCAS); the default sulfate saturation model.
class TModelSaturation_Zajacz2019 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Zajacz2019();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Ding et al. 2018: SCSS with a correction for a Ni-rich sulfide.
class TModelSaturation_Ding2018 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Ding2018();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// Wallace & Carmichael 1992 (Geochimica et Cosmochimica Acta 56, 1863–1874): SCSS from the melt
// log fO2 (the run's CurrentLgfO2) and the sulfide's FeS; pressure does not enter.
class TModelSaturation_Wallace1992 : public TModelSulfurSaturation {
 public:
  TModelSaturation_Wallace1992();

 protected:
  const char* Precondition(const TAssemblage& Assemblage) override;
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

// A sulfur content no melt reaches (100 wt% S): no sulfide saturation.
class TModelSaturation_No_S_Saturation : public TModelSulfurSaturation {
 public:
  TModelSaturation_No_S_Saturation();

 protected:
  double SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T, double P) override;
};

}  // namespace magmarin
