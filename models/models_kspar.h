// K-feldspar–melt models (phase "Orthoclase"): the liquidus temperature of K-feldspar for a melt
// and the feldspar in equilibrium with it. T in kelvin, the melt in element form (gram-atoms per
// 100 g); the composition parameter is K/(K + Na) of the feldspar.
#pragma once

#include <string>

#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// Nathan & Van Kirk 1978, J. Petrol. 19: closed-form thermometer on the melt cation fractions
// with the activity product (X_Si^3 X_Al X_K)^(1/5) of KAlSi3O8; an (Na,K)AlSi3O8 feldspar whose
// K/Na follows the melt's; the default model. A melt without Si, Al or K has no such product:
// neither the liquidus nor the feldspar is given.
class TModelK_spar_Nathan1978 : public TMineralModel {
 public:
  TModelK_spar_Nathan1978();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Kn) override;

 private:
  const TAnalysisNumbers& MeltFractions(const TAnalysis& melt, bool temperature);
};

}  // namespace magmarin
