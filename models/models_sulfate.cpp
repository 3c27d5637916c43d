/*
 * Builds the pure anhydrite model. The constructor fills the shared sulfate description: the
 * phase, CaO as the one major oxide, and oxidised sulfur and oxygen as volatiles.
 * Get_Mineral_Composition ignores T and writes a fixed CaSO4 analysis into the assemblage.
 */
#include "models/models_sulfate.h"

#include "core/library.h"
#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeSulfate(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Sulfate_Composition;
  m.Phases[phSulfate] = true;
  SetMajorOxides(m, {oxCaO});
  SetMajorVolatiles(m, {volSplus, volO});
}

}  // namespace

TModelSulfateBase::TModelSulfateBase(const char* name, const char* shortName) {
  DescribeSulfate(*this, name, shortName);
}

// The set has no default model: a sulfate is chosen explicitly.
TModelSulfate_CaSO4::TModelSulfate_CaSO4() : TModelSulfateBase("Ca sulphate", "CaSO4   ") {}

void TModelSulfate_CaSO4::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& minal) {
  // One Ca, one S6+ and four O: 136.14 g.
  const double unit = CationMasses[oxCaO] + VolatileMasses[volSplus] + 4 * VolatileMasses[volO];
  TAnalysis sulfate;
  ClearAnalysis(sulfate, PhaseNames[phSulfate], "");
  // Every oxide is marked undetermined except CaO, so the analysis carries Ca and the two
  // volatiles only.
  sulfate.Und.fill(true);
  sulfate.Und[oxCaO] = false;
  // Ca, S and 4 O are each 100/unit gram-atoms, about 0.7345, so the analysis weighs exactly 100
  // g.
  sulfate.Val[oxCaO] = 100 / unit;
  sulfate.Volatiles[volSplus].value = 100 / unit;
  sulfate.Volatiles[volO].value = 4 * 100 / unit;
  SetPhase(Assemblage, std::move(sulfate), PhaseNames[phSulfate]);
  minal = 1;
}

}  // namespace magmarin
