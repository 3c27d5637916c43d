// Physical properties of a silicate melt: density (Lange & Carmichael 1987; Nelson & Carmichael
// 1979, which also gives the thermal expansion) and viscosity (Bottinga & Weill 1972; Giordano &
// Dingwell 2003).
//
// Every routine takes the melt in element form (gram-atoms of each element per 100 g) and the
// temperature in kelvin, and works on its own copy of the melt. They check nothing: a melt
// without cations gives an undefined result.
#pragma once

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

// What an engine calls when it reports a step: the density by ThreadParameters.ModForDens into
// MeltDensity (and, for Nelson, MeltThermalExpansion; Lange leaves it as it was), then the
// viscosity by ThreadParameters.ModForVisc into MeltLnViscosity, all in the run's state.
void CalcMeltProperties(TRunState& State, const TAnalysis& Melt, double T);

// The names the report gives the models ("Lange & Carmichael 1987", ...).
const char* DensityModelName(TModelForDensity model);
const char* ViscosityModelName(TModelForViscosity model);

}  // namespace magmarin
