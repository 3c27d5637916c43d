// Nepheline–melt models: the liquidus temperature of nepheline for a melt and the nepheline in
// equilibrium with it. T in kelvin, the melt in element form (gram-atoms per 100 g); the
// composition parameter is Na/(Na + K) of the nepheline.
#pragma once

#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer on the melt cation fractions
// with the activity product (X_Si X_Al X_Na)^(1/3) of NaAlSiO4; an (Na,K)AlSiO4 nepheline whose
// K/Na follows the melt's; the default model. A melt without Si, Al or Na has no such product:
// neither the liquidus nor the nepheline is given.
class TModelNepheline_Nathan1978 : public TMineralModel {
 public:
  TModelNepheline_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Nan) override;

 private:
  const TAnalysisNumbers& MeltFractions(const TAnalysis& melt, bool temperature);
};

}  // namespace magmarin
