// Melts for the mineral-model tests, in the working form the engines hand to the models.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/library.h"

namespace magmarin::test {

// Oxide wt% with the total iron as FeO*.
struct TOxides {
  double SiO2, TiO2, Al2O3, FeOtotal, MnO, MgO, CaO, Na2O, K2O, P2O5, Cr2O3;
};

// A melt in the working form of the engines (elements, normalised to 100 g, gram-atoms), with the
// total iron split by mass of Fe: fe3Share as Fe2O3, the rest as FeO; H2O in wt%, Ni and sulfide S
// in ppm.
inline TAnalysis WorkingMelt(const TOxides& ox, double fe3Share = 0.1, double h2o = 0, double niPpm = 0,
                             double sPpm = 0) {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", "test melt");
  const double fe = ox.FeOtotal * CationMasses[oxFeO] / (CationMasses[oxFeO] + 16);
  melt.Val = {ox.SiO2, ox.TiO2, ox.Al2O3,
              fe3Share * fe * (CationMasses[oxFe2O3] + 24) / CationMasses[oxFe2O3],
              (1 - fe3Share) * fe * (CationMasses[oxFeO] + 16) / CationMasses[oxFeO],
              ox.MnO, ox.MgO, ox.CaO, ox.Na2O, ox.K2O, ox.P2O5, ox.Cr2O3};
  melt.Volatiles[volH].value = h2o;
  melt.Volatiles[volSminus].value = sPpm;
  melt.Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value = niPpm;
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  return melt;
}

inline TAssemblage WithMelt(const TAnalysis& melt, double pBar) {
  TAssemblage a;
  a.Name = "test";
  a.Data.push_back(melt);
  a.Parameters.pressure.value = pBar;  // the engines hold bar while models run
  return a;
}

inline const TAnalysis& PhaseOf(const TAssemblage& a, const std::string& phase) {
  for (const auto& x : a.Data)
    if (x.Phase == phase) return x;
  throw std::runtime_error("no phase " + phase);
}

inline const TAnalysis& PhaseOf(const TAssemblage& a, int phase) {
  return PhaseOf(a, std::string(PhaseNames[static_cast<size_t>(phase)]));
}

// Und flags of a mineral that holds exactly the given oxides.
inline TUndetermined PredictedOnly(const std::vector<int>& oxides) {
  TUndetermined und;
  und.fill(true);
  for (int o : oxides) und[static_cast<size_t>(o)] = false;
  return und;
}

// What every written mineral must meet: Und flags as given and nothing in an undetermined
// position, no negative amount, 100 g, and the oxygen its cations and traces carry.
inline void ExpectWrittenMineral(const TAnalysis& m, const TUndetermined& und) {
  EXPECT_EQ(m.Und, und);
  double mass = 0, oxygen = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    EXPECT_GE(m.Val[i], 0) << OxideNames[i];
    if (und[i]) {
      EXPECT_EQ(m.Val[i], 0) << OxideNames[i];
    }
    mass += m.Val[i] * (CationMasses[i] + 16 * OxygenPerCation[i]);
    oxygen += m.Val[i] * OxygenPerCation[i];
  }
  for (size_t t = 0; t < NTraces; ++t) {
    const double v = m.Trace_elements[t].value;
    mass += v * (TraceMasses[t] + 16 * TraceOxygenPerCation[t]);
    oxygen += v * TraceOxygenPerCation[t];
  }
  EXPECT_NEAR(mass, 100, 1e-10);
  EXPECT_NEAR(m.Volatiles[volO].value, oxygen, 1e-12);
}

}  // namespace magmarin::test
