// Orthopyroxene–melt models: the liquidus temperature of orthopyroxene for a melt and the
// orthopyroxene in equilibrium with it. T in kelvin, P in bar, the melt in element form (gram-atoms
// per 100 g); the composition parameter is the Mg number Mg/(Mg + Fe2+) of the orthopyroxene, 0..1.
//
// This unit also holds what the low-Ca pyroxenes share with pigeonite (models_pig): the pyroxene
// search base and the two-lattice exchange kind of Ariskin and Nielsen. Clinopyroxene has models of
// the same kind; the pieces are to move to a unit of their own once both families use them.
#pragma once

#include <optional>
#include <string>

#include "chemistry/conversions.h"
#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// A pyroxene with a negative content is no pyroxene: far below the liquidus the Al, Cr and Ti terms
// of some models outgrow their sites and the Si or Mg the balance leaves comes out negative. Raises
// EModelError_GetComposition naming the model, the oxide and, for a model whose pyroxene depends on
// it, the temperature (K); proportions are expected finite (CheckMineral) before.
void RefuseNegativeContents(TModel& model, int phase, const TMineralFormula& pyroxene,
                            std::optional<double> T = std::nullopt);

// The pyroxene models that search for their liquidus; the parameter is the Mg number.
class TPyroxeneSearchModel : public TMineralSearchModel {
 public:
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

 protected:
  using TMineralSearchModel::TMineralSearchModel;
  double Parameter(const TMineralFormula& pyroxene) const override {
    return pyroxene.p[oxMgO] / (pyroxene.p[oxMgO] + pyroxene.p[oxFeO]);
  }
};

// ln D = (A + k × 0.0239 P / 1.986) / T + B: an exchange coefficient with its pressure term, P in
// bar and k a volume change in cm3/mol (0.0239 cal per bar cm3, R = 1.986 cal/(mol K)).
struct TExchangeTerm {
  double A, B, k;
  double lnD(double T, double P) const { return (A + k * 0.0239 * P / 1.986) / T + B; }
};

// The Al of the pyroxene, a_Al = c × exp(A/T + B) × X_Al.
struct TAluminaTerm {
  double c, A, B;
};

struct TPyroxeneExchange {
  TExchangeTerm Mg, Fe, Ca;
  TAluminaTerm Al;
  bool PressureAlumina;  // 0.7 wt% Al2O3 per kbar added to the written pyroxene
};

// The Ariskin kind: Mg, Fe2+ and Ca exchange between the pyroxene and a two-lattice melt
// (network formers Si, Na, K; modifiers the rest, Al less Na + K), with Al entering as a_Al:
//   r(T) = 0.5 - (D_Mg X_Mg + D_Fe X_Fe + D_Ca X_Ca) X_Si / 2 - a_Al / 2,
// each D rising as T falls, so r has one root. At its root the pyroxene has M = (Mg, Fe, Ca) and
// Al filling one site of two, Si the other less half the Al.
class TPyroxeneExchangeModel : public TPyroxeneSearchModel {
 protected:
  TPyroxeneExchangeModel(int phase, const char* name, const char* shortName, double taccur,
                         std::initializer_list<int> oxides, const TPyroxeneExchange& constants);
  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;

 private:
  double aAl(double T) const;
  TPyroxeneExchange K;
  TAnalysisNumbers X{};  // two-lattice melt fractions of the current call
  double P_ = 0;
};

// Bolikhovskaya, Ariskin & Frenkel 1996 (COMAGMAT orthopyroxene); the default model.
class TModelOrthopyroxene_Bolikhovskaya1996 : public TPyroxeneExchangeModel {
 public:
  TModelOrthopyroxene_Bolikhovskaya1996();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993, Comput. Geosci. 19 (COMAGMAT).
class TModelOrthopyroxene_Ariskin1993 : public TPyroxeneExchangeModel {
 public:
  TModelOrthopyroxene_Ariskin1993();
};

// Beattie 1993, Contrib. Mineral. Petrol. 115: closed-form thermometer with partition coefficients
// tied to D(Mg) (shown to the user as "Beattie 1983").
class TModelOrthopyroxene_Beattie1993 : public TMineralModel {
 public:
  TModelOrthopyroxene_Beattie1993();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

 private:
  struct TTerms {
    TAnalysisNumbers X{};  // melt cation fractions
    double DMg = 0;
  };
  TTerms Terms(const TAnalysis& melt);
};

// Nielsen & Drake 1979, Geochim. Cosmochim. Acta 43: the Ariskin kind with a temperature-dependent
// Al term and no pressure term.
class TModelOrthopyroxene_Nielsen_Drake1979 : public TPyroxeneExchangeModel {
 public:
  TModelOrthopyroxene_Nielsen_Drake1979();
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer (its name is spelt "Natan" here,
// unlike in the other sets; stored files rely on it).
class TModelOrthopyroxene_Nathan1978 : public TMineralModel {
 public:
  TModelOrthopyroxene_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;
};

}  // namespace magmarin
