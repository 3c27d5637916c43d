// Pigeonite–melt models: the liquidus temperature of pigeonite for a melt and the pigeonite in
// equilibrium with it. T in kelvin, P in bar, the melt in element form (gram-atoms per 100 g); the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the pigeonite, 0..1.
#pragma once

#include "models/models_opx.h"

namespace magmarin {

// Bolikhovskaya, Ariskin & Frenkel 1996 (COMAGMAT pigeonite); the default model.
class TModelPigeonite_Bolikhovskaya1996 : public TPyroxeneExchangeModel {
 public:
  TModelPigeonite_Bolikhovskaya1996();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993, Comput. Geosci. 19 (COMAGMAT).
class TModelPigeonite_Ariskin1993 : public TPyroxeneExchangeModel {
 public:
  TModelPigeonite_Ariskin1993();
};

// Nielsen 1988, Comput. Geosci. 14: pyroxene components (En, Fs, Di, Hd) with Al, Cr, Ti and Mn on
// a two-lattice melt.
class TModelPigeonite_Nielsen1988 : public TPyroxeneSearchModel {
 public:
  TModelPigeonite_Nielsen1988();

 protected:
  void Prepare(const TAnalysis& melt, double P) override;
  double Residual(double T) const override;
  TMineralFormula Mineral(double T) const override;

 private:
  struct TTerms {
    double Al, Cr, Ti, Mn, En, Fs, Di, Hd, z;
  };
  TTerms Terms(double T) const;
  TAnalysisNumbers X{};  // two-lattice melt fractions of the current call
};

// Ariskin, Barmina & Frenkel 1986: the Ariskin et al. 1993 pigeonite without its pressure term.
class TModelPigeonite_Ariskin1986 : public TPyroxeneExchangeModel {
 public:
  TModelPigeonite_Ariskin1986();
};

}  // namespace magmarin
