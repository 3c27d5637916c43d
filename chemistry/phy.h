// Physical properties of a silicate melt: density (Lange & Carmichael 1987; Nelson & Carmichael
// 1979, which also gives the thermal expansion) and viscosity (Bottinga & Weill 1972; Giordano &
// Dingwell 2003, both for dry melts; Giordano, Russell & Dingwell 2008 for melts holding H2O).
//
// Every routine takes the melt in element form (gram-atoms of each element per 100 g) and the
// temperature in kelvin, and works on its own copy of the melt. They check nothing: a melt
// without cations gives an undefined result.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// Density in g/cm3.
void Density_Calc_Lange(const TAnalysis& Melt, double T, double& Density);
// Density in g/cm3 and thermal expansion in 1/K.
void Density_Calc_Nelson(const TAnalysis& Melt, double T, double& Density, double& Expansion);
// Natural logarithm of the viscosity in poise.
void Viscosity_Calc_Bottinga(const TAnalysis& Melt, double T, double& LnVisc);
void Viscosity_Calc_Giordano(const TAnalysis& Melt, double T, double& LnVisc);
// Giordano, Russell & Dingwell 2008 (Earth Planet. Sci. Lett. 271, 123-134), with the melt's H2O.
void Viscosity_Calc_GRD2008(const TAnalysis& Melt, double T, double& LnVisc);

// The GRD 2008 equation itself: log10 of the viscosity (Pa s) at T (K) of a melt given in mol% of
// its oxides with all iron as FeO(T) and of H2O and F2O-1 (the fluorine the model counts as its
// oxide F2O-1), the whole summing to 100; the order of the array is that of the oxides of the
// program (Fe2O3 unused), then H2O, then F2O-1.
double GRD2008Log10Viscosity(const std::array<double, NOxides + 2>& molPct, double T);

// The model behind a melt's viscosity: the chosen dry model, or Giordano, Russell & Dingwell 2008
// for a melt holding H2O (the dry models have no term for it).
bool ViscosityTakesWater(const TAnalysis& Melt);
// The report's line of the viscosity model.
std::string ViscosityModelLine(TModelForViscosity model);

// What an engine calls when it reports a step: the density by ThreadParameters.ModForDens into
// MeltDensity (and, for Nelson, MeltThermalExpansion; Lange leaves it as it was), then the
// viscosity by ThreadParameters.ModForVisc into MeltLnViscosity, all in the run's state.
void CalcMeltProperties(TRunState& State, const TAnalysis& Melt, double T);

// The names the report gives the models ("Lange & Carmichael 1987", ...).
const char* DensityModelName(TModelForDensity model);
const char* ViscosityModelName(TModelForViscosity model);

}  // namespace magmarin
