// Conventions every mineral–melt model of the registry must meet, whatever its equations: walked
// over every model of every mineral set, so a family added later is covered without a hand list.
// A model either refuses a melt with its own message, or gives a liquidus inside its search bracket
// and, at that temperature, a mineral of 100 g whose oxygen balances its cations, whose Und flags
// mark only empty positions, and whose parameter lies in 0..1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/registry.h"

namespace magmarin {
namespace {

struct TOxides {
  double SiO2, TiO2, Al2O3, Fe2O3, FeO, MnO, MgO, CaO, Na2O, K2O, P2O5, Cr2O3, H2O;
};

struct TMeltCase {
  const char* name;
  TOxides oxides;
  double pBar;
};

// Basalt (the program's default melt), a wet basaltic andesite at 2 kbar, a rhyolite and a
// nephelinite: between them every mineral family meets a melt it is calibrated for.
const TMeltCase kMelts[] = {
    {"basalt", {50, 1, 15, 1, 8.1, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1, 0}, 1},
    {"basaltic andesite", {55.5, 1.4, 16.0, 1.0, 8.6, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01, 1.5}, 2000},
    {"rhyolite", {75, 0.2, 12.5, 0.5, 1.0, 0.05, 0.2, 0.9, 3.8, 4.8, 0.05, 0, 0}, 1},
    {"nephelinite", {41, 2.8, 13.5, 3, 8.5, 0.2, 6.5, 12, 5.5, 2.8, 0.9, 0.03, 0}, 1},
};

TAssemblage MeltAssemblage(const TMeltCase& c) {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", c.name);
  const TOxides& o = c.oxides;
  melt.Val = {o.SiO2, o.TiO2, o.Al2O3, o.Fe2O3, o.FeO, o.MnO, o.MgO, o.CaO, o.Na2O, o.K2O, o.P2O5, o.Cr2O3};
  melt.Volatiles[volH].value = o.H2O;
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  TAssemblage a;
  a.Name = c.name;
  a.Data.push_back(melt);
  a.Parameters.pressure.value = c.pBar;  // the engines hold bar while models run
  return a;
}

const TAnalysis* FindPhase(const TAssemblage& a, int phase) {
  for (const TAnalysis& x : a.Data)
    if (x.Phase == PhaseNames[static_cast<size_t>(phase)]) return &x;
  return nullptr;
}

void ExpectMineralConventions(const TAnalysis& m) {
  double mass = 0, oxygen = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    EXPECT_GE(m.Val[i], 0) << "oxide position " << i;
    if (m.Und[i]) {
      EXPECT_EQ(m.Val[i], 0) << "undetermined position " << i << " holds an amount";
    }
    mass += m.Val[i] * CationMasses[i];
    oxygen += m.Val[i] * OxygenPerCation[i];
  }
  for (size_t t = 0; t < NTraces; ++t) {
    const double v = m.Trace_elements[t].value;
    mass += v * TraceMasses[t];
    oxygen += v * TraceOxygenPerCation[t];
  }
  for (size_t v = 0; v < NVolatiles; ++v) mass += m.Volatiles[v].value * VolatileMasses[v];
  EXPECT_NEAR(m.Volatiles[volO].value, oxygen, 1e-9 * std::max(1.0, oxygen)) << "oxygen does not balance the cations";
  EXPECT_NEAR(mass, 100, 1e-7) << "the mineral is not written per 100 g";
}

class EveryMineralModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

TEST_F(EveryMineralModel, RefusesWithItsMessageOrGivesASoundLiquidusAndMineral) {
  int answered = 0;
  for (int mineral = 1; mineral <= NMinerals; ++mineral) {
    if (IsSaturationPhase(mineral)) continue;
    TSetOfModels& set = ctx->Registry().MineralSet(mineral);
    for (int i = 0; i < set.Count(); ++i) {
      TModel& model = *set.At(i);
      for (const TMeltCase& c : kMelts) {
        SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(mineral)]) + " / " + model.SName + " / " + c.name);
        TAssemblage a = MeltAssemblage(c);
        double T = 0;
        try {
          model.Get_Temperature(a, "test", T);
        } catch (const EMagmarinError&) {
          EXPECT_FALSE(model.SError_Message.empty()) << "refused without a message";
          EXPECT_FALSE(model.Flag_FindSolution) << "left in residual mode";
          continue;
        }
        EXPECT_FALSE(model.Flag_FindSolution) << "left in residual mode";
        ASSERT_TRUE(std::isfinite(T));
        // The widest bracket of any model: 100..2500 degrees C searched as kelvin.
        EXPECT_GE(T, 100);
        EXPECT_LE(T, 2773.15);
        double parameter = -1;
        try {
          model.Get_Mineral_Composition(a, T, parameter);
        } catch (const EMagmarinError&) {
          EXPECT_FALSE(model.SError_Message.empty()) << "refused without a message";
          continue;
        }
        ++answered;
        EXPECT_GE(parameter, 0);
        EXPECT_LE(parameter, 1);
        const TAnalysis* written = FindPhase(a, mineral);
        ASSERT_NE(written, nullptr) << "no phase written";
        ExpectMineralConventions(*written);
        ASSERT_NE(FindPhase(a, phMelt), nullptr) << "the melt was removed";
      }
    }
  }
  EXPECT_GT(answered, 0);
}

}  // namespace
}  // namespace magmarin
