// Sulfide models: the composition of the sulfide liquid that forms when the melt saturates with
// reduced sulfur. T in kelvin, the melt and the sulfide in element form; the composition
// parameter is Fe/(Fe + Ni) of the sulfide.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every sulfide model makes the phase Sulfide (kind Sufide_Composition), whose sulfide holds FeO
// and reduced sulfur. A model whose equations are not in this build keeps the operations of
// TModelNotAvailable, which raise the model error naming it.
class TModelSulfideBase : public TModelNotAvailable {
 protected:
  TModelSulfideBase(const char* name, const char* shortName);
};

// O'Neill 2021: Fe–Ni–Cu sulfide from the melt FeO, Ni and Cu; the default model.
class TModelSulfide_ONeill2021 : public TModelSulfideBase {
 public:
  TModelSulfide_ONeill2021();
};

// Kiseeva & Wood 2015: Fe–Ni–Cu–O sulfide with Ni, Cu, Co, Zn, Pb and V partitioning.
class TModelSulfide_Kiseeva2015 : public TModelSulfideBase {
 public:
  TModelSulfide_Kiseeva2015();
};

// Pure FeS.
class TModelSulfide_FeS : public TModelSulfideBase {
 public:
  TModelSulfide_FeS();
};

}  // namespace magmarin
