// Olivine–melt models: the liquidus temperature of olivine for a melt and the olivine in
// equilibrium with it at a given temperature. T in kelvin, P in bar, the melt in element form
// (moles per 100 g); the composition parameter is the forsterite fraction Mg/(Mg + Fe2+), 0..1.
#pragma once

#include "core/model.h"
#include "models/models_bychkov2023.h"

namespace magmarin {

// Every olivine model is a Mineral_Melt model of phase Olivine whose olivine holds SiO2, FeO,
// MgO and oxygen. A model whose equations are not in this build keeps the operations of
// TModelNotAvailable, which raise the model error naming it.
class TModelOlivineBase : public TModelNotAvailable {
 protected:
  TModelOlivineBase(const char* name, const char* shortName, double taccur);
};

// Ford, Russell, Craven & Fisk 1983: Mg and Fe olivine/melt partitioning; the default model.
class TModelOlivine_Ford1983 : public TModelOlivineBase {
 public:
  TModelOlivine_Ford1983();
  // ln D = a / T + b for Mg and Fe, and the melt cation fractions, of the current call.
  double aMgOl = 0, bMgOl = 0, aFeOl = 0, bFeOl = 0;
  TAnalysisNumbers ElemLiq{};
};

// Herzberg & O'Hara 2002: fixed-point iteration on the olivine with the Beattie 1993
// thermometer; computes Ni itself.
class TModelOlivine_Herzberg_OHara2002 : public TModelOlivineBase {
 public:
  TModelOlivine_Herzberg_OHara2002();
};

// Danyushevsky 2001: Ford et al. 1983 corrected for melt H2O.
class TModelOlivine_Danyushevsky2001 : public TModelOlivineBase {
 public:
  TModelOlivine_Danyushevsky2001();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993 (COMAGMAT), two-lattice melt.
class TModelOlivine_Ariskin1993 : public TModelOlivineBase {
 public:
  TModelOlivine_Ariskin1993();
};

// Beattie 1993: closed-form thermometer with partition coefficients tied to D(Mg); computes Ni.
class TModelOlivine_Beattie1993 : public TModelOlivineBase {
 public:
  TModelOlivine_Beattie1993();
  int Ni_number = 0;  // 1-based position of "Ni" in the trace table
};

// Langmuir, Klein & Plank 1992.
class TModelOlivine_Langmuir1992 : public TModelOlivineBase {
 public:
  TModelOlivine_Langmuir1992();
};

// Weaver & Langmuir 1990.
class TModelOlivine_Weaver_Langmuir1990 : public TModelOlivineBase {
 public:
  TModelOlivine_Weaver_Langmuir1990();
};

// Gaetani & Watson 2002.
class TModelOlivine_Gaetani_Watson2002 : public TModelOlivineBase {
 public:
  TModelOlivine_Gaetani_Watson2002();
};

// Putirka 2005, equations C and D (with melt H2O); searches in degrees Celsius.
class TModelOlivine_Putirka2005cd : public TModelOlivineBase {
 public:
  TModelOlivine_Putirka2005cd();
};

// Putirka 2005, equations A and B; searches in degrees Celsius.
class TModelOlivine_Putirka2005ab : public TModelOlivineBase {
 public:
  TModelOlivine_Putirka2005ab();
};

// Ariskin et al. 1986, two-lattice melt.
class TModelOlivine_Ariskin1986 : public TModelOlivineBase {
 public:
  TModelOlivine_Ariskin1986();
};

// Nielsen 1988.
class TModelOlivine_Nielsen1988 : public TModelOlivineBase {
 public:
  TModelOlivine_Nielsen1988();
};

// Nielsen 1985.
class TModelOlivine_Nielsen1985 : public TModelOlivineBase {
 public:
  TModelOlivine_Nielsen1985();
};

// Sobolev & Slutsky 1984.
class TModelOlivine_Sobolev_Slutsky1984 : public TModelOlivineBase {
 public:
  TModelOlivine_Sobolev_Slutsky1984();
};

// Roeder & Emslie 1970.
class TModelOlivine_Roedder_Emslie1970 : public TModelOlivineBase {
 public:
  TModelOlivine_Roedder_Emslie1970();
};

// Bychkov et al. 2023: exchange terms that depend on the melt's oxygen fugacity.
class TModelOlivine_Bychkov2023 : public TModelOlivineBase, public TBychkov2023Context {
 public:
  TModelOlivine_Bychkov2023();
  // a / T + b terms of the Mg, Fe, Mn, Ca and Cr components.
  double aMgOl = 0, bMgOl = 0, aFeOl = 0, bFeOl = 0, aMnOl = 0, bMnOl = 0;
  double aCaOl = 0, bCaOl = 0, aCrOl = 0, bCrOl = 0;
};

// Nathan & Van Kirk 1978: closed-form thermometer.
class TModelOlivine_Nathan1978 : public TModelOlivineBase {
 public:
  TModelOlivine_Nathan1978();
};

// Not part of the olivine set: the engines create it to compute the olivine from a user-chosen
// Fe–Mg exchange coefficient (constant, Sobolev & Danyushevsky 1994, user function or Toplis
// 2005). It gives no temperature: Get_Temperature keeps the base behaviour.
class TModelOlivine_Kd : public TModelOlivineBase {
 public:
  TModelOlivine_Kd();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
};

}  // namespace magmarin
