// Leucite–melt models: the liquidus temperature of leucite for a melt; the leucite is KAlSi2O6
// and its composition parameter is 1. T in kelvin, the melt in element form (gram-atoms per 100 g).
#pragma once

#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer on the melt cation fractions
// with the activity product (X_Si^2 X_Al X_K)^(1/4) of KAlSi2O6; the default model. A melt
// without Si, Al or K has no such product: neither the liquidus nor the leucite is given.
class TModelLeucite_Nathan1978 : public TMineralModel {
 public:
  TModelLeucite_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Kn) override;

 private:
  const TAnalysisNumbers& MeltFractions(const TAnalysis& melt, bool temperature);
};

}  // namespace magmarin
