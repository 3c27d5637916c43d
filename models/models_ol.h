// Olivine–melt models: the liquidus temperature of olivine for a melt and the olivine in
// equilibrium with it at a given temperature. T in kelvin, P in bar, the melt in element form
// (gram-atoms per 100 g); the composition parameter is the forsterite fraction Mg/(Mg + Fe2+), 0..1.
//
// Most models solve for the liquidus as the root of the olivine site balance
//   r(T) = (capacity of the site) - (sum of the predicted cation contents of the site)
// on [100 K, 2500 K]; Beattie 1993, Nathan & Van Kirk 1978, Herzberg & O'Hara 2002 and
// Danyushevsky 2001 give it in closed form or by their own iteration.
#pragma once

#include "chemistry/conversions.h"
#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// Name, short label, search tolerance and the descriptors every olivine model shares: a
// Mineral_Melt model of phase Olivine whose olivine holds SiO2, FeO, MgO and oxygen.
void DescribeOlivineModel(TModel& model, const char* name, const char* shortName, double taccur);

// An olivine of 1/3 Si with Mg and Fe2+ sharing the M site by the forsterite fraction fo.
TMineralFormula StandardOlivine(double fo);

class TModelOlivineBase : public TMineralModel {
 protected:
  TModelOlivineBase(const char* name, const char* shortName, double taccur);
  void CheckOlivine(const TMineralFormula& olivine, double fo) { CheckMineral(olivine, fo); }
};

// The olivine models that search: their parameter is the forsterite fraction of the olivine.
class TOlivineSearchModel : public TMineralSearchModel {
 protected:
  TOlivineSearchModel(const char* name, const char* shortName, double taccur);
  double Parameter(const TMineralFormula& olivine) const override {
    return olivine.p[oxMgO] / (olivine.p[oxMgO] + olivine.p[oxFeO]);
  }
};

// Models whose olivine follows from two exchange coefficients, ln D = f(T), for Mg and Fe2+
// between olivine and the melt fractions X (each model its own fraction scheme):
//   r(T) = 2/3 - D_Fe X_Fe - D_Mg X_Mg,  fo = D_Mg X_Mg / (D_Mg X_Mg + D_Fe X_Fe).
class TOlivineTwoCoefficientModel : public TOlivineSearchModel {
 protected:
  using TOlivineSearchModel::TOlivineSearchModel;
  virtual double lnDMg(double T) const = 0;
  virtual double lnDFe(double T) const = 0;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
  double Forsterite(double T) const;
  TAnalysisNumbers X{};  // melt fractions of the current call
};

// Ford, Russell, Craven & Fisk 1983, J. Petrol. 24: Mg and Fe olivine/melt partitioning with
// melt-composition terms; the default model.
class TModelOlivine_Ford1983 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Ford1983();
  // ln D = a / T + b for Mg and Fe, and the melt cation fractions, of the current call.
  double aMgOl = 0, bMgOl = 0, aFeOl = 0, bFeOl = 0;
  TAnalysisNumbers ElemLiq{};

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return aMgOl / T + bMgOl; }
  double lnDFe(double T) const override { return aFeOl / T + bFeOl; }
  bool ResidualAndSlope(double T, double& r, double& slope) const override;
  bool ResidualSurelyFinite(double T) const override;
  bool ReadsOxidesAndSulfideOnly() const override { return true; }

 public:
  int ResidualTrend() const override;

 private:
  // What the terms above were last worked out from (the oxides, the sulfide S and P).
  TAnalysisNumbers preparedVal_{};
  double preparedS_ = 0, preparedP_ = 0;
  bool prepared_ = false;
};

// Herzberg & O'Hara 2002, J. Petrol. 43: fixed-point iteration on the olivine composition with
// the Beattie 1993 thermometer at 1 bar and their pressure term; predicts Ni.
class TModelOlivine_Herzberg_OHara2002 : public TModelOlivineBase {
 public:
  TModelOlivine_Herzberg_OHara2002();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) override;

 private:
  struct TResult {
    double T = 0;      // 1-bar temperature, K
    double Delta = 0;  // last change of T between cycles, K
    double fo = 0;     // forsterite fraction from the D_Mg of the last cycle
    TMineralFormula olivine;
  };
  TResult Iterate(const TAnalysis& melt) const;
};

// Danyushevsky 2001, J. Volcanol. Geotherm. Res. 110: Ford et al. 1983 with the liquidus lowered
// by melt H2O and Mn, Ca and Cr in the olivine.
class TModelOlivine_Danyushevsky2001 : public TModelOlivineBase {
 public:
  TModelOlivine_Danyushevsky2001();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) override;
  // The olivine for a forsterite fraction and the melt's MnO, CaO and Cr2O3 (present or not).
  static TMineralFormula Olivine(const TAnalysis& melt, double fo);

 private:
  std::unique_ptr<TModelOlivine_Ford1983> ford_;  // the Ford et al. 1983 model it runs
};

// Ariskin, Frenkel, Barmina & Nielsen 1993, Comput. Geosci. 19 (COMAGMAT), two-lattice melt.
class TModelOlivine_Ariskin1993 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Ariskin1993();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override;
  double lnDFe(double T) const override;
  double Residual(double T) const override;

 private:
  double P_ = 0, lnAlSi_ = 0;
};

// Beattie 1993, Contrib. Mineral. Petrol. 115: closed-form thermometer with partition
// coefficients tied to D(Mg); predicts Ni.
class TModelOlivine_Beattie1993 : public TModelOlivineBase {
 public:
  TModelOlivine_Beattie1993();
  int Ni_number = 0;  // 1-based position of "Ni" in the trace table
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) override;

 private:
  struct TTerms {
    TAnalysisNumbers X{};
    double XNi = 0;
    double DMg = 0;
  };
  TTerms Terms(const TAnalysis& melt) const;
};

// Langmuir, Klein & Plank 1992, AGU Geophys. Monogr. 71.
class TModelOlivine_Langmuir1992 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Langmuir1992();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override;
  double lnDFe(double T) const override { return lnDMg(T) - 1.204; }

 private:
  double P_ = 0, XNa_ = 0, XK_ = 0;
};

// Weaver & Langmuir 1990, Comput. Geosci. 16.
class TModelOlivine_Weaver_Langmuir1990 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Weaver_Langmuir1990();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 6252 / T - 2.666; }
  double lnDFe(double T) const override { return 9740 / T - 6.311; }
};

// Gaetani & Watson 2002, Am. Mineral. 87: Mg and Fe partitioning with Margules-type melt terms.
class TModelOlivine_Gaetani_Watson2002 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Gaetani_Watson2002();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override;
  double lnDFe(double T) const override;

 private:
  double WMg_ = 0, WFe_ = 0;
};

// Putirka 2005, Am. Mineral. 90, equations C and D (with melt H2O). Putirka's equations take t in
// degrees Celsius: the search runs on t = 100..2500 degrees C, i.e. T = 373.15..2773.15 K, so that
// a temperature in its messages is t itself. The composition terms are oxide wt% (SiO2,
// Na2O + K2O, H2O).
class TModelOlivine_Putirka2005cd : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Putirka2005cd();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 3063.2 / (T - 273.15) + BMg_; }
  double lnDFe(double T) const override { return 2556.4 / (T - 273.15) + BFe_; }

 private:
  double BMg_ = 0, BFe_ = 0;
};

// Putirka 2005, Am. Mineral. 90, equations A and B; searches t in degrees Celsius as (C-D) does.
class TModelOlivine_Putirka2005ab : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Putirka2005ab();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 4490.5 / (T - 273.15) - 2.02; }
  double lnDFe(double T) const override { return 3793.3 / (T - 273.15) - 2.66; }
};

// Ariskin, Barmina & Frenkel 1986, two-lattice melt.
class TModelOlivine_Ariskin1986 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Ariskin1986();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 5945 / T - 2.56; }
  double lnDFe(double T) const override { return 7139 / T - 4.5; }
  double Residual(double T) const override;

 private:
  double AlSi4_ = 0;  // (Al/Si)^(1/4) of the melt atoms
};

// Nielsen 1988, Comput. Geosci. 14: two-lattice melt with Mn, Cr, Ti and Ca in the olivine.
class TModelOlivine_Nielsen1988 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Nielsen1988();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 5511 / T - 2.96; }
  double lnDFe(double T) const override { return 5609 / T - 4.22; }
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;

 private:
  double c_ = 0;  // divisor of the Cr term, from the melt's Fe2+/(Fe2+ + Fe3+)
};

// Nielsen 1985, Comput. Geosci. 11: two-lattice melt with Mn in the olivine.
class TModelOlivine_Nielsen1985 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Nielsen1985();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 6700 / T - 3.73; }
  double lnDFe(double T) const override { return 6874 / T - 4.97; }
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
};

// Sobolev & Slutsky 1984, Sov. Geol. Geophys. 25.
class TModelOlivine_Sobolev_Slutsky1984 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Sobolev_Slutsky1984();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 7348 / T - 3.464 + 0.0132 * P_ / 1000; }
  double lnDFe(double T) const override { return 5150 / T - 3.158 + 0.0062 * P_ / 1000; }

 private:
  double P_ = 0;
};

// Roeder & Emslie 1970, Contrib. Mineral. Petrol. 29, on oxide mole fractions.
class TModelOlivine_Roedder_Emslie1970 : public TOlivineTwoCoefficientModel {
 public:
  TModelOlivine_Roedder_Emslie1970();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double lnDMg(double T) const override { return 8612 / T - 4.306; }
  double lnDFe(double T) const override { return 9005 / T - 5.756; }
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer.
class TModelOlivine_Nathan1978 : public TModelOlivineBase {
 public:
  TModelOlivine_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) override;
};

// Not part of the olivine set: the engines create it to compute the olivine from a user-chosen
// Fe–Mg exchange coefficient (constant, Sobolev & Danyushevsky 1994, user function or Toplis
// 2005), read from the run's ThreadParameters.OlivModels; the Kd used is written back there.
// It gives no temperature: Get_Temperature keeps the base behaviour.
class TModelOlivine_Kd : public TModelOlivineBase {
 public:
  TModelOlivine_Kd();
  // Created for one call by an engine, sharing the run state of that engine's registry.
  explicit TModelOlivine_Kd(TRegistry& owner);
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& fo) override;
  // Toplis 2005, J. Petrol. 46: the Fe–Mg exchange coefficient of olivine with the melt at T (K)
  // and P (bar), solved from its implicit equation by bisection on [0.0001, 0.9999].
  double ToplisKd(const TAnalysis& melt, double T, double P);
};

}  // namespace magmarin
