// Plagioclase–melt models: the liquidus temperature of plagioclase for a melt and the plagioclase
// in equilibrium with it, reduced to the albite–anorthite series. T in kelvin, P in bar, the melt
// in element form (gram-atoms per 100 g); the composition parameter is the anorthite fraction, 0..1.
//
// Most models solve for the liquidus as the root of the feldspar site balance
//   r(T) = c - (anorthite term) - (albite term),  c = 1 (0.2 for Nielsen's two-lattice models)
// on [100 K, 2500 K], and write the plagioclase of the albite term at T. Nathan & Van Kirk 1978 is
// a closed form; Danyushevsky 2001 and Pletchov & Gerya 1998 build on other models.
#pragma once

#include <memory>
#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// ---- The plagioclase written back ----

// Albite–anorthite plagioclase on 5 cations: Na Ab, Ca 1 - Ab, Al 2 - Ab, Si 2 + Ab.
TMineralFormula PlagioclaseFormula(double Ab);

// Lundgaard & Tegner 2004, Contrib. Mineral. Petrol. 147: plagioclase/melt partition coefficients
// of Fe3+ and Fe2+ (weight ratios). The melt in element wt%, each value at its oxide's position.
void PlagioclaseFeD(const TAnalysis& meltWt, double& D3, double& D2);

// The Fe3+ and Fe2+ (proportions on 5 cations) of a plagioclase of formula p in equilibrium with
// the melt (gram-atoms per 100 g) after Lundgaard & Tegner 2004: the weight fractions D x melt Fe
// (the ferrous iron of sulfide left out) take the place of part of p's weight, and the whole is
// read back as cation fractions. p's own iron is replaced.
struct TPlagioclaseIron {
  double Fe3 = 0, Fe2 = 0;
};
TPlagioclaseIron LundgaardTegner2004Iron(const TAnalysis& melt, const TAnalysisNumbers& p);

// Writes the phase Plagioclase of albite fraction Ab for the melt (gram-atoms per 100 g; it may be
// the assemblage's own) and returns its anorthite fraction 1 - Ab. With withIron (the option
// use_LT2004_forFe_in_Plag), Fe3+ and Fe2+ after Lundgaard & Tegner 2004 take a share of the Na and
// Ca sites and of Al, and the anorthite fraction is unchanged. An Ab outside 0..1 (a temperature
// away from the model's liquidus) is held at the nearer bound.
double StorePlagioclase(TAssemblage& Assemblage, const TAnalysis& melt, double Ab, bool withIron);

// ---- The models ----

// The plagioclase models that search for their liquidus; their parameter is the anorthite
// fraction. Every one refuses a melt that cannot make a plagioclase (no SiO2, no Al2O3, or neither
// CaO nor Na2O) with the model error naming it.
class TPlagioclaseSearchModel : public TMineralSearchModel {
 public:
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) override;

 protected:
  TPlagioclaseSearchModel(const char* name, const char* shortName, double taccur);
  // Why the model's equations cannot take the melt, or an empty text.
  virtual std::string Refusal(const TAnalysis& melt) const;
  // Albite fraction of the plagioclase at T (K), from the terms of Prepare.
  virtual double Albite(double T) const = 0;
  TMineralFormula Mineral(double T) const override { return PlagioclaseFormula(Albite(T)); }
  double Parameter(const TMineralFormula& plagioclase) const override;
};

// Models whose residual is c - D_An (anorthite activity) - D_Ab (albite activity), the albite
// fraction written being the albite term divided by c.
class TPlagioclaseTwoTermModel : public TPlagioclaseSearchModel {
 protected:
  TPlagioclaseTwoTermModel(const char* name, const char* shortName, double taccur, double capacity = 1)
      : TPlagioclaseSearchModel(name, shortName, taccur), Capacity(capacity) {}
  virtual double AnorthiteTerm(double T) const = 0;
  virtual double AlbiteTerm(double T) const = 0;
  double Residual(double T) const override { return Capacity - AnorthiteTerm(T) - AlbiteTerm(T); }
  double Albite(double T) const override { return AlbiteTerm(T) / Capacity; }
  double Capacity;
  TAnalysisNumbers X{};  // melt fractions of the current call
};

// Ariskin & Barmina 1990 and Ariskin et al. 1993 (COMAGMAT): anorthite CaAl2Si2O8 and albite
// NaAlSi3O8 on the plagioclase scheme of Ariskin (formers Si + Al, Ca among the modifiers), with
// lambda = ln(Al (Na + K) / Si^2) of the melt atoms; the 1993 version adds molar-volume pressure
// terms (P in bar, 0.0239 cal/(bar cm3), R = 1.986 cal/(mol K)).
class TAriskinPlagioclaseModel : public TPlagioclaseTwoTermModel {
 protected:
  TAriskinPlagioclaseModel(const char* name, const char* shortName, bool pressureTerms)
      : TPlagioclaseTwoTermModel(name, shortName, 0.001), PressureTerms(pressureTerms) {}
  std::string Refusal(const TAnalysis& melt) const override;
  void Prepare(const TAnalysis& melt, double P) override;
  double AnorthiteTerm(double T) const override;
  double AlbiteTerm(double T) const override;
  // The refusal reads the oxides, the conversion of Prepare the oxides and the sulfide sulfur.
  bool ReadsOxidesAndSulfideOnly() const override { return true; }

 private:
  bool PressureTerms;
  double lambda_ = 0, pAn_ = 0, pAb_ = 0;
};

// Ariskin, Frenkel, Barmina & Nielsen 1993, Comput. Geosci. 19 (COMAGMAT); the default model.
class TModelPlagioclase_Ariskin1993 : public TAriskinPlagioclaseModel {
 public:
  TModelPlagioclase_Ariskin1993();
};

// Ariskin & Barmina 1990, Geochem. Int.
class TModelPlagioclase_Ariskin_Barmina1990 : public TAriskinPlagioclaseModel {
 public:
  TModelPlagioclase_Ariskin_Barmina1990();
};

// Pletchov & Gerya 1998, Petrology 6: the liquidus of Ariskin et al. 1993 lowered by 50 K per wt%
// of melt H2O, and An from a regular-solution plagioclase (Margules terms in cal/mol) with the
// water activity of the melt.
class TModelPlagioclase_Pletchov1998 : public TAriskinPlagioclaseModel {
 public:
  TModelPlagioclase_Pletchov1998();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) override;
  // Anorthite fraction at T (K) and P (bar) for the melt's atomic Ca/Na and water activity c,
  // before the cap of 0.99.
  static double Anorthite(double T, double P, double caNa, double c);

 protected:
  // H (gram-atoms) of the melt saturated with pure H2O at the assemblage's P and at T (K), on the
  // melt's own oxides: a copy given more water than a basaltic melt dissolves at crustal pressures
  // is degassed by the pure-H2O fluid model.
  virtual double SaturatedMeltH(const TAssemblage& Assemblage, double T);
};

// Weaver & Langmuir 1990, Comput. Geosci. 16, and Langmuir, Klein & Plank 1992, AGU Geophys.
// Monogr. 71 (with a pressure term): the Weaver & Langmuir melt components, with R = X_Al /
// (X_Al + 1.5 X_Na). Their anorthite term is the melt's Al beyond Na, so they need CaO and Na no
// greater than Al.
class TWeaverLangmuirPlagioclaseModel : public TPlagioclaseTwoTermModel {
 public:
  // Why these equations cannot take the melt, or an empty text.
  static std::string Refuses(const TAnalysis& melt);

 protected:
  TWeaverLangmuirPlagioclaseModel(const char* name, const char* shortName, bool langmuir)
      : TPlagioclaseTwoTermModel(name, shortName, 0.001), Langmuir(langmuir) {}
  std::string Refusal(const TAnalysis& melt) const override { return Refuses(melt); }
  void Prepare(const TAnalysis& melt, double P) override;
  double AnorthiteTerm(double T) const override;
  double AlbiteTerm(double T) const override;

 private:
  bool Langmuir;
  double R_ = 0, P_ = 0;
};

class TModelPlagioclase_Weaver_Langmuir1990 : public TWeaverLangmuirPlagioclaseModel {
 public:
  TModelPlagioclase_Weaver_Langmuir1990();
};

class TModelPlagioclase_Langmuir1992 : public TWeaverLangmuirPlagioclaseModel {
 public:
  TModelPlagioclase_Langmuir1992();
};

// Nielsen & Dungan 1983, Contrib. Mineral. Petrol. 84, and Nielsen 1985, Comput. Geosci. 11: the
// two-lattice melt, the feldspar site holding 0.2 of the formula's cations.
class TNielsenPlagioclaseModel : public TPlagioclaseTwoTermModel {
 protected:
  // ln D = a / T - b for anorthite and albite.
  struct TCoefficients {
    double aAn, bAn, aAb, bAb;
  };
  TNielsenPlagioclaseModel(const char* name, const char* shortName, double taccur, TCoefficients k)
      : TPlagioclaseTwoTermModel(name, shortName, taccur, 0.2), K(k) {}
  void Prepare(const TAnalysis& melt, double P) override;
  double AnorthiteTerm(double T) const override;
  double AlbiteTerm(double T) const override;

 private:
  TCoefficients K;
};

class TModelPlagioclase_Nielsen1985 : public TNielsenPlagioclaseModel {
 public:
  TModelPlagioclase_Nielsen1985();
};

class TModelPlagioclase_Nielsen_Dungan1983 : public TNielsenPlagioclaseModel {
 public:
  TModelPlagioclase_Nielsen_Dungan1983();
};

// Drake 1976, Geochim. Cosmochim. Acta 40: anorthite on the melt's cation fractions, albite on the
// feldspar-former fractions Si and Na over Si + (Al + Na + K) / 2.
class TModelPlagioclase_Drake1976 : public TPlagioclaseTwoTermModel {
 public:
  TModelPlagioclase_Drake1976();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double AnorthiteTerm(double T) const override;
  double AlbiteTerm(double T) const override;

 private:
  double XNa_ = 0, XSi_ = 0;  // albite fractions
};

class TModelOlivine_Ford1983;

// Danyushevsky 2001, J. Volcanol. Geotherm. Res. 110: the Weaver & Langmuir 1990 plagioclase
// corrected against the Ford et al. 1983 olivine liquidus (calibrated on MORB and back-arc
// basalts), lowered by melt H2O faster than the olivine one, with Mg and Fe3+ in the plagioclase.
class TModelPlagioclase_Danyushevsky2001 : public TMineralModel {
 public:
  TModelPlagioclase_Danyushevsky2001();
  ~TModelPlagioclase_Danyushevsky2001() override;
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) override;
  // The correction (K) of the Weaver & Langmuir temperature for an olivine liquidus of tOl degrees C.
  static double OlivineCorrection(double tOl);
  // The plagioclase of anorthite fraction an for the melt (gram-atoms per 100 g): Mg when the
  // melt holds MgO, and Fe3+ by Danyushevsky's fit or, withIron, Fe3+ and Fe2+ after Lundgaard &
  // Tegner 2004.
  static TMineralFormula Plagioclase(const TAnalysis& melt, double an, bool withIron);
  // A correction larger than this (K) warns that the melt lies far outside the calibration.
  static constexpr double LargeCorrection = 100;

 private:
  // The models it runs (one Weaver & Langmuir for both calls: the plagioclase is asked for the melt
  // whose liquidus was just found) and the assemblages it runs them on, one per call site.
  std::unique_ptr<TModelPlagioclase_Weaver_Langmuir1990> weaver_;
  std::unique_ptr<TModelOlivine_Ford1983> ford_;
  TAssemblage atOneBar_, copy_;
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer; Ab from the melt's Ca, Al, Si, Na.
class TModelPlagioclase_Nathan1978 : public TMineralModel {
 public:
  TModelPlagioclase_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) override;
};

}  // namespace magmarin
