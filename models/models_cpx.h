// Clinopyroxene–melt models: the liquidus temperature of clinopyroxene for a melt and the
// clinopyroxene in equilibrium with it. T in kelvin, P in bar, the melt in element form (gram-atoms
// per 100 g); the composition parameter is the Mg number Mg/(Mg + Fe2+) of the clinopyroxene, 0..1.
//
// The searching models find the liquidus as the root of a site balance r(T) on [100 K, 2500 K];
// Danyushevsky 2001 corrects the Ariskin et al. 1986 liquidus, Nathan & Van Kirk 1978 is closed form.
// The clinopyroxene is written on a basis of one (Si 1/2 and M-site cations 1/2; Nathan & Van Kirk:
// Si 2 and M 2) and stored as 100 g.
#pragma once

#include <memory>
#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// The models that search: their parameter is the Mg number of the clinopyroxene. A clinopyroxene
// with a negative content is no mineral: the composition error names the model and the oxide.
// Every clinopyroxene holds Si: a melt without it cannot give one, whatever the equations say.
class TClinopyroxeneSearchModel : public TMineralSearchModel {
 public:
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

 protected:
  TClinopyroxeneSearchModel(const char* name, const char* shortName, double taccur);
  double Parameter(const TMineralFormula& cpx) const override;
  // Writes the clinopyroxene into the assemblage; Ariskin et al. 1993 adds pressure alumina.
  virtual void Write(TAssemblage& Assemblage, const TMineralFormula& cpx) const;
  TAnalysisNumbers X{};  // melt fractions of the current call
};

// Three exchange terms (Mg, Fe2+, Ca) and an alumina term on a two-lattice melt (Ariskin kind):
//   r(T) = 1/2 - (D_Mg X_Mg + D_Fe X_Fe + D_Ca X_Ca) X_Si / 2 - a_Al / 2.
// Every term falls with T, so r rises through a single root.
class TClinopyroxeneExchangeModel : public TClinopyroxeneSearchModel {
 protected:
  using TClinopyroxeneSearchModel::TClinopyroxeneSearchModel;
  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
  virtual double lnDMg(double T) const = 0;
  virtual double lnDFe(double T) const = 0;
  virtual double lnDCa(double T) const = 0;
  virtual double AlTerm(double T) const = 0;  // a_Al
  // The same terms as exponents ln D = a / T + b, and a_Al as AlFactor X_Al exp(a / T + b), for
  // the declared trend of the residual (TFallingSum).
  struct TExponent {
    double a, b;
  };
  struct TExchange {
    TExponent Mg, Fe, Ca, Al;
    double AlFactor;
  };
  virtual TExchange Exchange() const = 0;
  // The silica check reads the oxides, the conversion of Prepare the oxides and the sulfide sulfur;
  // the exchange and alumina terms read nothing of the melt but what Prepare made of them.
  bool ReadsOxidesAndSulfideOnly() const override { return true; }
  double P_ = 0;  // bar
};

// Five exchange terms (Mg, Fe, Na, Ti, Ca) and Al on the Weaver & Langmuir melt components:
//   r(T) = 1 - 2 (X_Mg E_Mg + X_Fe E_Fe + X_Na E_Na) - X_Ti E_Ti - X_Ca E_Ca - 1.33 X_Al E_Al.
// Every E falls with T. The Ca and Al components turn negative in a melt with Al > Na + 2 Ca or
// Na > Al; r then need not be monotonic, the search ends at the sign change its bisection meets
// first, and the clinopyroxene there, with a negative Ca or Al content, is refused.
class TClinopyroxeneWeaverLangmuirModel : public TClinopyroxeneSearchModel {
 protected:
  using TClinopyroxeneSearchModel::TClinopyroxeneSearchModel;
  struct TTerms {
    double Mg, Fe, Na, Ti, Ca, Al;  // E_i
  };
  virtual TTerms E(double T) const = 0;
  // The same as exponents ln E = a / T + b (E_Fe = FeFactor exp(a / T + b)), for the declared trend.
  struct TExponent {
    double a, b;
  };
  struct TExponents {
    TExponent Mg, Fe;
    double FeFactor;
    TExponent Na, Ti, Ca, Al;
  };
  virtual TExponents Exponents() const = 0;
  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
  double P_ = 0;  // bar
};

// Pyroxene components on a two-lattice melt (Nielsen 1985, 1988). The residual has a pole where the
// room left for enstatite, 1 - z - a_Al - a_Ti - a_Cr, vanishes (near 1200-1320 K in the basalts and
// picrites tried); below it lie a second sign change and a clinopyroxene with negative Mg. The search is the
// bisection of every model on [100 K, 2500 K]: its first midpoint, 1300 K, lies between the pole and the
// upper root for ordinary melts, so it finds the upper root; a melt whose pole lies above 1300 K (much Cr
// with Fe3+) sends it to the lower one, and the temperature then carries a warning.
class TClinopyroxeneNielsenModel : public TClinopyroxeneSearchModel {
 public:
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;

 protected:
  using TClinopyroxeneSearchModel::TClinopyroxeneSearchModel;
  struct TTerms {
    double Al, Cr, Ti, En, Fs, Di, Hd, Mn, Na, z;
  };
  TTerms Terms(double T) const;
  double Nielsen1985Residual(const TTerms& t) const;
  void Prepare(const TAnalysis& melt, double P) override;
  double c_ = 0;  // redox factor of the Cr term, from the melt's Fe2+/(Fe2+ + Fe3+)
};

class TModelClinoPyroxene_Ariskin1986;
class TModelOlivine_Ford1983;

// Danyushevsky 2001, J. Volcanol. Geotherm. Res. 110: the Ariskin et al. 1986 liquidus shifted by
// the Ford et al. 1983 olivine liquidus, pressure and H2O; Ti, Na, Mn and Cr in the clinopyroxene
// from its Mg number.
class TModelClinoPyroxene_Danyushevsky2001 : public TMineralModel {
 public:
  TModelClinoPyroxene_Danyushevsky2001();
  ~TModelClinoPyroxene_Danyushevsky2001() override;
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

 private:
  // The models it runs (one Ariskin et al. 1986 for both calls: the mineral is asked for the melt
  // whose liquidus was just found) and the assemblages it runs them on, one per call site.
  std::unique_ptr<TModelClinoPyroxene_Ariskin1986> ariskin_;
  std::unique_ptr<TModelOlivine_Ford1983> ford_;
  TAssemblage copy_, scratch_;
};

// Ariskin, Frenkel, Barmina & Nielsen 1993, Comput. Geosci. 19 (COMAGMAT); the default model.
class TModelClinoPyroxene_Ariskin1993 : public TClinopyroxeneExchangeModel {
 public:
  TModelClinoPyroxene_Ariskin1993();

 protected:
  double lnDMg(double T) const override;
  double lnDFe(double T) const override;
  double lnDCa(double T) const override;
  double AlTerm(double T) const override;
  TExchange Exchange() const override;
  void Write(TAssemblage& Assemblage, const TMineralFormula& cpx) const override;
};

// Langmuir, Klein & Plank 1992, AGU Geophys. Monogr. 71: Weaver & Langmuir 1990 with pressure.
class TModelClinoPyroxene_Langmuir1992 : public TClinopyroxeneWeaverLangmuirModel {
 public:
  TModelClinoPyroxene_Langmuir1992();

 protected:
  TTerms E(double T) const override;
  TExponents Exponents() const override;
};

// Weaver & Langmuir 1990, Comput. Geosci. 16.
class TModelClinoPyroxene_Weaver_Langmuir1990 : public TClinopyroxeneWeaverLangmuirModel {
 public:
  TModelClinoPyroxene_Weaver_Langmuir1990();

 protected:
  TTerms E(double T) const override;
  TExponents Exponents() const override;
};

// Nielsen 1988, Comput. Geosci. 14: Nielsen 1985 with Mn and Na.
class TModelClinoPyroxene_Nielsen1988 : public TClinopyroxeneNielsenModel {
 public:
  TModelClinoPyroxene_Nielsen1988();

 protected:
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
};

// Ariskin, Barmina & Frenkel 1986.
class TModelClinoPyroxene_Ariskin1986 : public TClinopyroxeneExchangeModel {
 public:
  TModelClinoPyroxene_Ariskin1986();

 protected:
  double lnDMg(double T) const override { return 8521 / T - 5.16; }
  double lnDFe(double T) const override { return 13535 / T - 9.87; }
  double lnDCa(double T) const override { return 2408 / T - 1.24; }
  double AlTerm(double) const override { return 0.2 * X[oxAl2O3]; }
  TExchange Exchange() const override { return {{8521, -5.16}, {13535, -9.87}, {2408, -1.24}, {0, 0}, 0.2}; }
};

// Nielsen 1985, Comput. Geosci. 11.
class TModelClinoPyroxene_Nielsen1985 : public TClinopyroxeneNielsenModel {
 public:
  TModelClinoPyroxene_Nielsen1985();

 protected:
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
};

// Nielsen & Drake 1979, Geochim. Cosmochim. Acta 43.
class TModelClinoPyroxene_Nielsen_Drake1979 : public TClinopyroxeneExchangeModel {
 public:
  TModelClinoPyroxene_Nielsen_Drake1979();

 protected:
  double lnDMg(double T) const override { return 6360 / T - 3.59; }
  double lnDFe(double T) const override { return 4709 / T - 3.904; }
  double lnDCa(double T) const override { return 4194 / T - 2.53; }
  double AlTerm(double T) const override;
  TExchange Exchange() const override;
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer; diopside–hedenbergite with an
// aegirine component.
class TModelClinoPyroxene_Nathan1978 : public TMineralModel {
 public:
  TModelClinoPyroxene_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;
};

}  // namespace magmarin
