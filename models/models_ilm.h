// Ilmenite–melt models: the liquidus temperature of ilmenite for a melt and the ilmenite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form (gram-atoms per 100 g); the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the ilmenite.
//
// Both models search the root of a site balance with FindTemperature on [800 K, 1800 K]. A melt
// without TiO2 has no ilmenite: both refuse it with the model error.
//
// This unit also holds the five-term exchange model of Ariskin & Barmina 1999, which gives the
// magnetite of the same authors as well.
#pragma once

#include <array>

#include "models/mineral_common.h"
#include "models/models_spl.h"

namespace magmarin {

// Ariskin & Barmina 1999, Contrib. Mineral. Petrol. 134: Fe3+, Fe2+, Al, Mg and Ti exchange
// between an oxide and the melt cation fractions X with the melt log fO2 λ,
//   K_i = exp(a/T + b λ + c + d_Na X_Na + d_K X_K + d_P X_P),
//   p_Fe3 = K_Fe3 (X_Fe2 + X_Fe3), p_Fe2 = K_Fe2 (X_Fe2 + X_Fe3), p_Al = K_Al X_Al, p_Mg = K_Mg X_Mg,
//   p_Ti = K_Ti X_Ti, and r(T) = 1 - sum p.
// λ follows from the melt's Fe3+/Fe2+ at each trial T with the run's Fe oxidation model and is
// left in CurrentLgfO2; a melt without Fe3+ or without Fe2+ takes local_lgFo2_low or _high.
class TAriskinBarmina1999Model : public TMineralSearchModel {
 public:
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

  // log fO2 assumed when the melt holds no Fe3+ (low) or no Fe2+ (high).
  double local_lgFo2_low = 0;
  double local_lgFo2_high = 0;

  struct TExchangeTerm {
    double a, b, c, dNa, dK, dP;
  };
  using TExchangeTerms = std::array<TExchangeTerm, 5>;  // Fe3+, Fe2+, Al, Mg, Ti

 protected:
  // The oxide of phase `phase`, described by `oxides`, searched on [tmin, 1800 K].
  TAriskinBarmina1999Model(int phase, std::initializer_list<int> oxides, const TExchangeTerms& terms,
                           double tmin);
  // The melt holds what the oxide is made of.
  virtual bool Applicable(const TAnalysis& melt) const = 0;

  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
  double Parameter(const TMineralFormula& oxide) const override { return MgNumber(oxide); }
  // λ comes from the run's Fe oxidation model and is left in the run state at every trial T.
  bool SearchDependsOnMeltOnly() const override { return false; }

 private:
  // λ of the melt at T: a default for a melt with one iron species, else its Fe3+/Fe2+.
  double MeltLgfO2(double T) const;
  TMineralFormula Proportions(double T, double lambda) const;

  const TExchangeTerms& terms_;
  TAnalysisNumbers X{};      // melt cation fractions
  TAnalysisNumbers melt_{};  // melt amounts, atoms
  double P_ = 0;             // bar
  TOxideRedox redox_;
  const TOxidationState* ox_ = nullptr;  // holds the composition terms of the current melt
};

// Ariskin & Barmina 1999 ilmenite; the default model.
class TModelIlmenite_Ariskin_Barmina_1999 : public TAriskinBarmina1999Model {
 public:
  TModelIlmenite_Ariskin_Barmina_1999();

 protected:
  bool Applicable(const TAnalysis& melt) const override;
};

// Nielsen 1985, Comput. Geosci. 11: ilmenite of half Ti, the rest Fe2+, Mg and Cr, on the
// two-lattice melt; its composition does not depend on T.
class TModelIlmenite_Nielsen1985 : public TMineralSearchModel {
 public:
  TModelIlmenite_Nielsen1985();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& mgn) override;

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;
  double Parameter(const TMineralFormula& oxide) const override { return MgNumber(oxide); }

 private:
  TAnalysisNumbers X{};  // two-lattice melt fractions
};

}  // namespace magmarin
