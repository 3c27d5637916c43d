// Fluid models: the pressure at which a melt saturates with an H2O–CO2 fluid, the melt volatiles
// left at saturation and the fluid that coexists. T in kelvin, P in bar, the melt and the fluid in
// element form (gram-atoms per 100 g); melt H2O in wt%, melt CO2 in ppm where a field says so.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/model.h"

namespace magmarin {

// ---- Pieces the fluid and saturation models share ----

// Molar masses of the fluid species, g/mol, from the element masses of the program.
inline constexpr double MassH2O = 2 * 1.0 + 16;
inline constexpr double MassCO2 = 12.01 + 2 * 16;
// Upper end of every saturation-pressure search, bar.
inline constexpr double MaxSaturationPressure = 100000;
// Cations per oxide formula, oxides SiO2..Cr2O3.
inline constexpr std::array<double, NOxides> CationsPerOxide = {1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2};

// Grams of an analysis held in gram-atoms (cations, volatiles with all oxygen, traces).
double AnalysisMass(const TAnalysis& a);
// Every amount of an analysis times f.
void ScaleAnalysis(TAnalysis& a, double f);

// Moles of the 12 oxides of a melt in gram-atoms, ferric iron counted as FeO (one per Fe), and
// their sum.
struct TMeltOxides {
  std::array<double, NOxides> n{};
  double sum = 0;
};
TMeltOxides MeltOxides(const TAnalysis& melt);

// Scans lo, lo * factor, ... up to hi for the first interval over which f changes sign.
std::optional<std::pair<double, double>> FirstSignChange(const std::function<double(double)>& f, double lo,
                                                         double hi, double factor);
// Bisection of f on [lo, hi], where f changes sign, to a relative width relTol (at most 200 halvings).
double BisectRoot(const std::function<double(double)>& f, double lo, double hi, double relTol);
// The root of f on [lo, hi], where f changes sign (flo = f(lo), fhi = f(hi)), to about relTol
// relative: Brent's method (inverse quadratic and secant steps kept inside the bracket, bisection
// where they stall), so it converges like the secant method and never slower than bisection.
double BrentRoot(const std::function<double(double)>& f, double lo, double hi, double flo, double fhi,
                 double relTol);

// Raises EModelError_GetComposition with the model's SError_Message := "Model <SName> cannot be
// applied to this melt: <why>" (why ends with a full stop).
[[noreturn]] void RefuseMelt(TModel& model, const std::string& why);
// The text of that model error: "Model NAME cannot be applied to this melt: WHY".
std::string RefusalText(const TModel& model, const std::string& why);

// An empty analysis of phase "Fluid": no oxide, no volatile.
const TAnalysis& EmptyFluid();
// The descriptors every fluid model shares: kind Fluid_Composition, phase Fluid, pressure and
// melt H2O in its equations.
void DescribeFluidModel(TModel& m, const char* name, const char* shortName);

// Molar CO2 / (CO2 + H2O) of a fluid analysis: its C+ over C+ plus half its H. 0 for an empty fluid.
double FluidCO2Number(const TAnalysis& fluid);

// The largest real root of z^3 + a2 z^2 + a1 z + a0 (Cardano), as cubic equations of state need.
double LargestCubicRoot(double a2, double a1, double a0);

// Runs call(instance) on a fresh instance of model class M owned by the same registry as `self`,
// as the models that hand their work to another model do. The instance speaks under self's name,
// and its message comes back into self.SError_Message, also when the call raises.
template <class M, class F>
void OnFreshInstance(TModel& self, F&& call) {
  M instance;
  instance.Owner = self.Owner;
  instance.SName = self.SName;
  instance.Calibration = self.Calibration;
  try {
    call(instance);
  } catch (...) {
    self.SError_Message = instance.SError_Message;
    throw;
  }
  self.SError_Message = instance.SError_Message;
}

// Base of every model that knows how much H2O and CO2 a melt dissolves. A model gives two relations:
// the pressure at which its melt saturates (with the H2O mole fraction of the first fluid), and the
// H2O and CO2 that stay dissolved at a pressure under a fluid of a given H2O mole fraction. From them
// this base answers both operations of the fluid models, conserving the mass of every element:
//
//  Get_Sat_Pressure: the saturation pressure of the melt (bar); 0 for a melt too dry to saturate.
//  get_Melt_Volatiles_at_Sat, at the assemblage pressure (bar):
//    a phase "Fluid" exists afterwards; an empty one is added when per_fluid is 0 or none exists.
//    fluid_requested 0: the melt is degassed to its solubility; the H2O and CO2 it loses are exactly
//      what the new fluid holds, and the fluid and the melt are in equilibrium. A fluid already
//      present (per_fluid > 0) takes the new fluid in. Nothing changes when the melt's saturation
//      pressure is within Pressure_Calc_Precision of the pressure or below it.
//    fluid_requested 1: the fluid present (mass fraction per_fluid beside the melt's per_melt) and
//      the melt exchange H2O and CO2 until they are in equilibrium; all of it dissolves into an
//      undersaturated melt.
//    Both analyses come back normalised to 100 g. When per_melt > 0, per_melt and per_fluid come
//    back as the new mass fractions of melt and fluid (their sum kept).
// A melt the relations cannot take raises EModelError_GetComposition with SError_Message naming the
// model; a search that stops at its round limit leaves its message in SError_Message.
class TFluidSolubilityModel : public TModel {
 public:
  void Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) override;
  void get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt, double& per_fluid,
                                 int fluid_requested) override;

 protected:
  // The melt whose volatiles are solved for: its amounts (gram-atoms in 100 g of the melt as it
  // stands) and the grams of those 100 g that are neither H2O nor CO2.
  struct TDryMelt {
    const TAnalysis& melt;
    double dryMass;
  };

  // Saturation pressure (bar) of the melt; XH2O receives the H2O mole fraction of the fluid there.
  // +infinity for a melt that holds more than dissolves at any pressure up to MaxSaturationPressure:
  // Get_Sat_Pressure refuses it, get_Melt_Volatiles_at_Sat degasses it to its solubility.
  virtual double SaturationPressure(const TAnalysis& melt, double T, double& XH2O) = 0;
  // Moles of H2O (h) and CO2 (c) the melt holds, on the amounts of `dry`, at P and T under a fluid
  // of H2O mole fraction XH2O.
  virtual void Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h, double& c) = 0;
  // False for a model of water alone: the melt keeps its CO2 and a fluid's CO2 stays in the fluid.
  bool CO2Soluble = true;

  // The moles of dissolved water: the first root of residual(h) above 0, h up to 20 times the dry
  // melt's mass of water; refuses a melt that would hold more. hBelow, when positive, is an amount
  // the model knows to lie below that root (its residual is negative from 0 up to it): the search
  // starts there.
  double FirstWaterRoot(const std::function<double(double)>& residual, double dryMass, double hBelow = 0);
  // Raises EModelError_GetComposition: "Model <SName> cannot be applied to this melt: <why>".
  [[noreturn]] void Refuse(const std::string& why);
  // The melt of an assemblage with at least one oxide, at a finite positive T; else Refuse.
  const TAnalysis& CheckedMelt(const TAssemblage& Assemblage, double T);

 private:
  struct TEquilibrium {
    double XH2O = 1;      // H2O mole fraction of the fluid
    double h = 0, c = 0;  // moles of H2O and CO2 left in the melt
  };
  // The split of h0 moles of H2O and c0 of CO2 between the melt and a fluid in equilibrium at P and
  // T; for a model of water alone the fluid also holds cInert moles of CO2 that never dissolve.
  TEquilibrium Equilibrate(const TDryMelt& dry, double h0, double c0, double cInert, double P, double T);
};

// VolatileCalc (Newman & Lowenstern 2002, Computers & Geosciences 28, 597–604): H2O–CO2 solubility
// in basalt (Dixon 1997) and rhyolite, fugacities by the modified Redlich–Kwong equation (Holloway
// 1977). Holds from 100 bar up and for at least 10 ppm melt CO2 at saturation.
class TModelFluid_VolatileCalc : public TFluidSolubilityModel {
 public:
  TModelFluid_VolatileCalc();
  double WtH2O = 0;   // melt H2O, wt%, of the last saturation pressure
  double PPMCO2 = 0;  // melt CO2, ppm
  double GH2O = 0;    // mole fraction of H2O in the fluid
  double GCO2 = 0;    // mole fraction of CO2 in the fluid
  bool basalt = false;

 protected:
  double SaturationPressure(const TAnalysis& melt, double T, double& XH2O) override;
  void Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h, double& c) override;
};

// Pure H2O fluid: the Moore et al. 1998 water solubility, by a fresh instance of that saturation model.
class TModelFluid_pureH2O : public TModel {
 public:
  TModelFluid_pureH2O();
  void Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) override;
  void get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt, double& per_fluid,
                                 int fluid_requested) override;
};

// Iacono-Marziano et al. 2012 (Geochimica et Cosmochimica Acta 97, 1–23), the NBO/O parameter set:
// H2O and CO2 solubility in basaltic melts, ideal mixing of the fluid. The default fluid model.
class TModelFluid_Iacono2012 : public TFluidSolubilityModel {
 public:
  TModelFluid_Iacono2012();
  TAnalysis ElemLiq;
  int LoopCount = 0;
  double WtH2O = 0, PPMCO2 = 0, NBO_O = 0, x_AI = 0, sum_x = 0, p_ratio = 0;

 protected:
  double SaturationPressure(const TAnalysis& melt, double T, double& XH2O) override;
  void Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h, double& c) override;
};

}  // namespace magmarin
