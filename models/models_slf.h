// Sulfide models: the composition of the sulfide liquid that forms when the melt saturates with
// reduced sulfur. T in kelvin, the melt and the sulfide in element form (gram-atoms per 100 g):
// the sulfide's Fe at the FeO position, its sulfur as S-, the oxygen it dissolves as O, its Ni, Cu
// and other metals as trace elements. The composition parameter is Fe/(Fe + Ni) of the sulfide.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every sulfide model makes the phase Sulfide (kind Sulfide_Composition), whose sulfide holds FeO and
// reduced sulfur. A melt that lacks what a model needs raises EModelError_GetComposition with
// SError_Message naming the model.
class TModelSulfideBase : public TModel {
 protected:
  TModelSulfideBase(const char* name, const char* shortName);
};

// O'Neill 2021 (in Magma Redox Geochemistry, AGU Geophysical Monograph 266): Fe–Ni–Cu sulfide from
// the melt FeO, Ni and Cu; the default model.
class TModelSulfide_ONeill2021 : public TModelSulfideBase {
 public:
  TModelSulfide_ONeill2021();
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal) override;
};

// Kiseeva & Wood 2015 (Earth and Planetary Science Letters 424, 280–294): Fe–Ni–Cu–O sulfide with Ni,
// Cu, Co, Zn, Pb and V partitioned from the melt. The iteration on the sulfide Fe stops after 100
// cycles with its message in SError_Message and the composition reached.
class TModelSulfide_Kiseeva2015 : public TModelSulfideBase {
 public:
  TModelSulfide_Kiseeva2015();
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal) override;
};

// Pure FeS.
class TModelSulfide_FeS : public TModelSulfideBase {
 public:
  TModelSulfide_FeS();
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal) override;
};

}  // namespace magmarin
