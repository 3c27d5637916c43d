// Sulfate models: the composition of the sulfate (anhydrite) that forms when the melt saturates
// with oxidised sulfur. The sulfate is in element form; its composition parameter is the Ca
// number, 1 for pure CaSO4.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every sulfate model makes the phase Sulfate (kind Sulfate_Composition), whose sulfate holds CaO,
// oxidised sulfur and oxygen.
class TModelSulfateBase : public TModel {
 protected:
  TModelSulfateBase(const char* name, const char* shortName);
};

// A sulfate model whose equations are not in this build: its operations raise the model error
// naming it.
class TModelSulfateStub : public TModelNotAvailable {
 protected:
  TModelSulfateStub(const char* name, const char* shortName);
};

// Pure anhydrite, CaSO4. Not offered for the melt liquidus association.
class TModelSulfate_CaSO4 : public TModelSulfateStub {
 public:
  TModelSulfate_CaSO4();
};

}  // namespace magmarin
