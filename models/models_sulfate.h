// Sulfate models: the composition of the sulfate (anhydrite) that forms when the melt saturates
// with oxidised sulfur. The sulfate is in element form (gram-atoms per 100 g); its composition
// parameter is the Ca number, 1 for pure CaSO4.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every sulfate model makes the phase Sulfate (kind Sulfate_Composition), whose sulfate holds CaO,
// oxidised sulfur and oxygen.
class TModelSulfateBase : public TModel {
 protected:
  TModelSulfateBase(const char* name, const char* shortName);
};

// Pure anhydrite, CaSO4. Not offered for the melt liquidus association.
class TModelSulfate_CaSO4 : public TModelSulfateBase {
 public:
  TModelSulfate_CaSO4();
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal) override;
};

}  // namespace magmarin
