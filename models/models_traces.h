// Trace-element models: the partitioning of one trace or volatile element between the melt and a
// crystallising phase, chosen per mineral and element by the model's short name. T in kelvin,
// amounts in element form (gram-atoms per 100 g), pressures of the assemblage in bar.
//
// get_Trace writes the element's amount into the phase (the melt is left to the caller), adds the
// anions the element carries to `anion` and leaves a problem in SError_Message. How much of the
// element the phase takes depends on the running calculation (State().TraceMassBalance): in a
// forward calculation the melt and the phase share the element by mass balance; in a reverse
// calculation and the liquidus association the phase is an infinitesimal amount (D x bulk); in the
// olivine-hosted inclusion calculations the olivine models give the olivine the whole bulk.
#pragma once

#include <array>
#include <string>

#include "chemistry/conversions.h"
#include "core/model.h"

namespace magmarin {

// Fugacity coefficients of SO2 and H2S (Shi & Saxena 1992 form with the constants used by Ding et
// al. 2023): 1 below 20 bar. P in bar, T in kelvin.
double FugacityCoefficientSO2(double P, double T);
double FugacityCoefficientH2S(double P, double T);
// Fugacity coefficient of H2O from the equation of state of Zhang & Duan (2005, Phys. Earth Planet.
// Inter. 149) in the reduced form of Duan, Moller & Weare (1992): 1 below 40 bar. P in bar, T in K.
double FugacityCoefficientH2O(double P, double T);

// The share of the element that goes to the phase: weights of the melt and of the phase in the
// mass balance b (w_p + w_m) / (w_p + w_m / D).
struct TTraceWeights {
  double melt = 1;
  double phase = 0;
};

class TModelTraceBase : public TModel {
 protected:
  TModelTraceBase(const char* name, const char* shortName);

  // Weights for the phase of mineral number `mineral` (1..15). hostTakesAll: in the inclusion
  // calculations ("IronLoss", "Profile_IC", "Profile_CR") the phase takes the whole bulk.
  TTraceWeights Weights(int mineral, bool hostTakesAll, double calc_step) const;
  // The phase's amount for a partition coefficient D (0 when D is not a positive number).
  static double MassBalance(double bulk, double D, const TTraceWeights& w);
  // The method the user chose for the element at 50-element position p (0-based) in mineral m.
  const std::string& Method(int mineral, int p) const;
  // True when the phase and the melt are both present; else SError_Message := message.
  bool PhasesPresent(const TAssemblage& Assemblage, const char* phase, const char* message);

  TMoleConversions conv_;
};

// Blundy & Wood 1991 (Geochim. Cosmochim. Acta 55): Sr and Ba in plagioclase from its anorthite
// content.
class TModelTrace_Blundy_Wood1991 : public TModelTraceBase {
 public:
  TModelTrace_Blundy_Wood1991();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
  int Sr_number = 0, Ba_number = 0;  // 1-based trace positions
};

// Kinzler, Grove & Recca 1990 (Geochim. Cosmochim. Acta 54): Ni in olivine from nine melt
// components.
class TModelTrace_Kinzler1990 : public TModelTraceBase {
 public:
  TModelTrace_Kinzler1990();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
  int Ni_number = 0;
};

// Beattie, Ford & Russell 1991 (Contrib. Mineral. Petrol. 109): Ni and Co in olivine from D(Mg).
class TModelTrace_Beattie1991 : public TModelTraceBase {
 public:
  TModelTrace_Beattie1991();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
  int Ni_number = 0, Co_number = 0;
};

// Ding, Plank, Wallace & Rasmussen 2023 (Geochem. Geophys. Geosyst. 24, Sulfur_X): reduced sulfur
// (as H2S) and oxidised sulfur (as SO2) between melt and fluid, from the sulfide capacity, the
// sulfate equilibrium and the fugacity coefficients of the three gases.
class TModelTrace_Ding2023 : public TModelTraceBase {
 public:
  TModelTrace_Ding2023();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
};

// Koshlyakova et al. 2022: Ni in olivine, solved iteratively with the olivine's
// own Ni on its octahedral sites.
class TModelTrace_Koshlyakova2022 : public TModelTraceBase {
 public:
  TModelTrace_Koshlyakova2022();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
  int Ni_number = 0;
};

// Wood & Blundy 1997 (Contrib. Mineral. Petrol. 129): REE and Y in clinopyroxene by lattice strain
// on the M2 site, at the lowest temperature (from the given one, in rising steps) at which the
// predicted M2 occupancy is possible.
class TModelTrace_Wood_Blundy1997 : public TModelTraceBase {
 public:
  static constexpr int NElements = 15;
  // Ionic radii of La ... Lu and Y on the M2 site (units of r0).
  static constexpr std::array<double, NElements> Radii = {1.16,  1.143, 1.126, 1.109, 1.079, 1.066, 1.053, 1.04,
                                                          1.027, 1.015, 1.004, 0.994, 0.985, 0.977, 1.019};
  TModelTrace_Wood_Blundy1997();
  void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion, const std::string& element,
                 double calc_step) override;
  // 1-based trace positions of La, Ce, Pr, Nd, Sm, Eu, Gd, Tb, Dy, Ho, Er, Tm, Yb, Lu and Y, and
  // their D values, kept from one call to the next.
  std::array<int, NElements> REE_numbers{};
  std::array<double, NElements> D_REE{};
  // Lattice-strain working values of the last call; T_REE is the temperature (K) at which the D
  // values were found.
  double JD = 0, KT = 0, CT = 0, CATS = 0, DI = 0, OL = 0, QZ = 0;
  double X_JD = 0, X_Ti = 0, X_Cr = 0, MgN_Melt = 0, MgN_Cpx = 0, aCATS = 0, aDI = 0;
  double XCaM2 = 0, SUM = 0, TEST = 0, r0 = 0, KREE = 0, XMgM1 = 0, Do3 = 0, E3_M2 = 0;
  double T_REE = 0;

 private:
  void ComputeD(const TAnalysis& melt, double T, double P);
};

}  // namespace magmarin
