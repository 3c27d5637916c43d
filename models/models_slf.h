// Sulfide models: the composition of the sulfide liquid that forms when the melt saturates with
// reduced sulfur. T in kelvin, the melt and the sulfide in element form; the composition
// parameter is Fe/(Fe + Ni) of the sulfide.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every sulfide model makes the phase Sulfide (kind Sufide_Composition), whose sulfide holds FeO
// and reduced sulfur.
class TModelSulfideBase : public TModel {
 protected:
  TModelSulfideBase(const char* name, const char* shortName);
};

// A sulfide model whose equations are not in this build: its operations raise the model error
// naming it.
class TModelSulfideStub : public TModelNotAvailable {
 protected:
  TModelSulfideStub(const char* name, const char* shortName);
};

// O'Neill 2021: Fe–Ni–Cu sulfide from the melt FeO, Ni and Cu; the default model.
class TModelSulfide_ONeill2021 : public TModelSulfideStub {
 public:
  TModelSulfide_ONeill2021();
};

// Kiseeva & Wood 2015: Fe–Ni–Cu–O sulfide with Ni, Cu, Co, Zn, Pb and V partitioning.
class TModelSulfide_Kiseeva2015 : public TModelSulfideStub {
 public:
  TModelSulfide_Kiseeva2015();
};

// Pure FeS.
class TModelSulfide_FeS : public TModelSulfideStub {
 public:
  TModelSulfide_FeS();
};

}  // namespace magmarin
