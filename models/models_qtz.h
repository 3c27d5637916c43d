// Quartz–melt models: the liquidus temperature of quartz for a melt; the quartz is pure SiO2 and
// its composition parameter is 1. T in kelvin, P in bar, the melt in element form (gram-atoms per
// 100 g).
#pragma once

#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// Every quartz model is a Mineral_Melt model of phase Quartz whose quartz holds SiO2 and oxygen.
class TModelQuartzBase : public TMineralModel {
 public:
  // Pure SiO2, whatever the melt and the temperature; a melt without silica gets no quartz.
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& SiN) override;

 protected:
  TModelQuartzBase(const char* name, const char* shortName, double taccur);
  // Cation fractions (atom_frac) of the melt; refuses a melt without silica, whose quartz
  // liquidus the equations below would still give as a number.
  const TAnalysisNumbers& MeltFractions(const TAnalysis& melt, bool temperature);
};

// Plechov et al. 2023: a dry quartz thermometer with a pressure term, lowered by melt water in
// proportion to how close the melt is to water saturation at the liquidus; the default model.
//   T = T_dry(X, P) - 342.73031 w,  w = min(1, H / H_sat(T, P))
// H is the melt's water, H_sat the water the same melt holds at fluid saturation at T and P,
// found with the chosen fluid model; w = 1 throughout when the run assumes fluid saturation.
class TModelQuartz_Plechov2023 : public TModelQuartzBase {
 public:
  TModelQuartz_Plechov2023();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;

  // The water drop of a melt at full water saturation, K.
  static constexpr double WaterDrop = 342.73031;

 private:
  // The fluid model the water factor is found with: the run's choice, else the default of the
  // fluid set.
  TModel& FluidModel();
  // H (gram-atoms per 100 g) that the melt of the assemblage holds at fluid saturation at T and
  // the assemblage's pressure. charge: H of the first water-charged melt tried, kept between
  // calls of one search because saturation moves little with T.
  double SaturationH(TModel& fluid, const TAssemblage& Assemblage, double T, double& charge);
  [[noreturn]] void NoWaterSaturation(const std::string& why);
};

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer.
class TModelQuartz_Nathan1978 : public TModelQuartzBase {
 public:
  TModelQuartz_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
};

}  // namespace magmarin
