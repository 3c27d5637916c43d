// The magma of the crystallisation engines: the component-wise arithmetic, the mass moves by the
// lever rule, mass balance that undoes itself, and the snapshot that puts a failed step back.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

#include "core/library.h"
#include "engines/magma.h"

namespace magmarin {
namespace {

// A melt in element form with a distinct, non-round value in every oxide, volatile and trace, so
// that a component mixed with the wrong partner or left out shows.
TAnalysis Numbered(double scale) {
  TAnalysis a;
  ClearAnalysis(a, "Melt", "numbered");
  for (size_t i = 0; i < NOxides; ++i) a.Val[i] = scale * (1.3 + 0.17 * static_cast<double>(i));
  for (size_t i = 0; i < NVolatiles; ++i)
    a.Volatiles[i].value = scale * (0.011 + 0.003 * static_cast<double>(i));
  for (size_t i = 0; i < NTraces; ++i)
    a.Trace_elements[i].value = scale * (2e-5 + 1e-6 * static_cast<double>(i));
  return a;
}

// Every number of an analysis by its place in the 62-component list.
std::vector<double> AllNumbers(const TAnalysis& a) {
  std::vector<double> v(a.Val.begin(), a.Val.end());
  for (const auto& t : a.Trace_elements) v.push_back(t.value);
  for (const auto& x : a.Volatiles) v.push_back(x.value);
  return v;
}

// Every oxide, volatile and trace is visited once, and its list positions and its number are its
// own: marking each component through TComponent reaches each field of the analysis and each place
// of the 62- and 50-element lists exactly once.
TEST(Components, EveryOxideVolatileAndTraceExactlyOnce) {
  TAnalysis a;
  ClearAnalysis(a, "Melt", "marks");
  std::set<std::pair<int, int>> seen;
  std::set<size_t> component, dElement;
  int visits = 0;
  ForEachComponent(AllComponents(), [&](TComponent c) {
    ++visits;
    seen.insert({c.Kind, c.Index});
    component.insert(c.ComponentIndex());
    if (c.Kind != TComponent::Oxide) dElement.insert(c.DElementIndex());
    c.Of(a) += static_cast<double>(c.ComponentIndex()) + 1;
  });
  EXPECT_EQ(visits, NComponents);
  EXPECT_EQ(seen.size(), static_cast<size_t>(NComponents));
  EXPECT_EQ(component.size(), static_cast<size_t>(NComponents));
  EXPECT_EQ(*component.rbegin(), static_cast<size_t>(NComponents - 1));
  EXPECT_EQ(dElement.size(), static_cast<size_t>(NDElements));
  EXPECT_EQ(*dElement.rbegin(), static_cast<size_t>(NDElements - 1));
  // Oxides 1..12, traces 13..55, volatiles 56..62: each field holds its own position.
  const std::vector<double> numbers = AllNumbers(a);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<double>(i + 1)) << i;
  // The 50-element list is traces then volatiles.
  EXPECT_EQ((TComponent{TComponent::Trace, 0}.DElementIndex()), 0u);
  EXPECT_EQ((TComponent{TComponent::Volatile, volO}.DElementIndex()), static_cast<size_t>(NTraces + volO));
}

// Mixing a phase into a melt and taking the same amount out again returns the melt, in every
// component the set carries; the components it does not carry are left alone by both.
TEST(Magma, MixThenSubtractReturnsTheMelt) {
  TMagma magma;
  magma.Components = TComponentSet{{volH, volO, volSminus}, {0, 7, NTraces - 1}};
  const TAnalysis melt = Numbered(1), phase = Numbered(2.7);
  for (double x : {1e-4, 0.05, 0.6}) {
    SCOPED_TRACE(x);
    TAnalysis system = melt;
    magma.Mix(system, 0.8, phase, x);
    TAnalysis rest = Numbered(5);  // what SubtractFromBulk overwrites, and keeps outside the set
    std::string names;
    ASSERT_TRUE(magma.SubtractFromBulk(system, phase, rest, 0.8 + x, x, 0, names)) << names;
    ForEachComponent(magma.Components,
                     [&](TComponent c) { EXPECT_NEAR(c.Of(rest), c.Of(melt), 1e-12 * c.Of(melt)); });
    EXPECT_EQ(system.Volatiles[volCplus].value, melt.Volatiles[volCplus].value);
    EXPECT_EQ(system.Trace_elements[3].value, melt.Trace_elements[3].value);
    EXPECT_EQ(rest.Trace_elements[3].value, Numbered(5).Trace_elements[3].value);
  }
  // More of the phase than the system holds of an element: refused, named, rest unchanged.
  TAnalysis system = melt;
  TAnalysis rest = melt;
  std::string names;
  EXPECT_FALSE(magma.SubtractFromBulk(system, phase, rest, 1, 0.5, 0, names));
  EXPECT_EQ(AllNumbers(rest), AllNumbers(melt));
  EXPECT_NE(names.find(CationNames[oxSiO2]), std::string::npos) << names;
}

struct TSnapshotCase : testing::Test {
  TMagma magma;
  void SetUp() override {
    TAnalysis melt = Numbered(1), olivine = Numbered(3);
    olivine.Phase = PhaseNames[phOlivine];
    magma.Current.Data = {melt, olivine};
    magma.MeltIndex = 0;
    magma.Start();
    magma.Exchange(phOlivine, 0.1);
    magma.Temperature[phOlivine] = 1500;
    magma.MinCompParam[phOlivine] = 0.9;
  }
  // A step: moves mass, changes the melt (and which oxides it determines) and the olivine of the
  // assemblage, adds a phase.
  void Step() {
    magma.Exchange(phOlivine, 0.05);
    magma.Temperature[phOlivine] = 1490;
    magma.MinCompParam[phOlivine] = 0.88;
    magma.Current.Data[0].Val[oxMgO] *= 0.5;
    magma.Current.Data[0].Und[oxCr2O3] = true;
    TAnalysis plag = Numbered(4);
    SetPhase(magma.Current, plag, PhaseNames[phPlagioclase]);  // may move the assemblage's analyses
    magma.Current.Data[1].Val[oxFeO] = 99;
  }
};

TEST_F(TSnapshotCase, RestoresWhenTheStepRaises) {
  const TAssemblage before = magma.Current;
  const TMagma was = magma;
  EXPECT_THROW(
      {
        TMagma::TSnapshot snapshot(magma, phOlivine);
        Step();
        throw std::runtime_error("the step failed");
      },
      std::runtime_error);
  EXPECT_EQ(magma.InMagma(), was.InMagma());
  EXPECT_EQ(magma.Temperature, was.Temperature);
  EXPECT_EQ(magma.MinCompParam, was.MinCompParam);
  EXPECT_EQ(AllNumbers(magma.Current.Data[0]), AllNumbers(before.Data[0]));
  EXPECT_EQ(magma.Current.Data[0].Und, before.Data[0].Und);
  EXPECT_EQ(AllNumbers(magma.Current.Data[1]), AllNumbers(before.Data[1]));
}

TEST_F(TSnapshotCase, KeepsTheStepThatSucceeded) {
  {
    TMagma::TSnapshot snapshot(magma, phOlivine);
    Step();
    snapshot.Keep();
  }
  EXPECT_EQ(magma.per_eq(0), 0.85);
  EXPECT_EQ(magma.Temperature[phOlivine], 1490);
  EXPECT_EQ(magma.Current.Data[0].Val[oxMgO], Numbered(1).Val[oxMgO] * 0.5);
  EXPECT_EQ(magma.Current.Data[1].Val[oxFeO], 99);
}

// A restore the caller asks for happens once: what the caller then does stays.
TEST_F(TSnapshotCase, ExplicitRestoreIsNotRepeated) {
  {
    TMagma::TSnapshot snapshot(magma, phOlivine);
    Step();
    snapshot.Restore();
    EXPECT_EQ(magma.per_eq(0), 0.9);
    magma.Exchange(phOlivine, 0.2);  // the failure's own bookkeeping
  }
  EXPECT_NEAR(magma.per_eq(0), 0.7, 1e-15);
}

// ---- The mass moves, each against the lever rule worked by hand ----

// A magma of 0.9 melt and 0.1 olivine in the magma, no cumulate.
TMagma MeltAndOlivine() {
  TMagma m;
  m.Components = AllComponents();
  TAnalysis melt = Numbered(1);
  m.Current.Data = {melt};
  m.MeltIndex = 0;
  m.Start();
  m.Exchange(phOlivine, 0.1);
  return m;
}

TEST(Magma, MovesKeepTheSystemAndTheirOwnAmounts) {
  TMagma m = MeltAndOlivine();
  EXPECT_EQ(m.per_eq(0), 0.9);
  EXPECT_EQ(m.per_eq(phOlivine), 0.1);

  // 0.04 of the olivine goes to the cumulate; 1e-17 left of a fluid of 0.02 is dust that goes too.
  TAnalysis olivine = Numbered(3);
  olivine.Phase = PhaseNames[phOlivine];
  m.ToCumulate(phOlivine, 0.04, olivine, 0.9);
  EXPECT_NEAR(m.per_eq(phOlivine), 0.06, 1e-15);
  EXPECT_EQ(m.per(phOlivine), 0.04);
  EXPECT_EQ(m.MinCompParam_Cumulate[phOlivine], 0.9);
  // Its cumulate with 0.04 more of a second olivine: the mean of the two by amount.
  const TAnalysis cumulate = m.CumulateWith(phOlivine, Numbered(5), 0.04);
  EXPECT_NEAR(cumulate.Val[oxMgO], (3 + 5) / 2.0 * Numbered(1).Val[oxMgO], 1e-12);
  m.Replace(phFluid, 0.02);
  EXPECT_NEAR(m.per_eq(0), 0.88, 1e-15);
  m.ToCumulate(phFluid, 0.02 - 1e-17, Numbered(2), 0, true);
  EXPECT_EQ(m.per_eq(phFluid), 0);

  // The olivine left in the magma goes back to the melt.
  m.Dissolve(phOlivine);
  EXPECT_EQ(m.per_eq(phOlivine), 0);
  EXPECT_NEAR(m.per_eq(0), 0.94, 1e-15);
  EXPECT_EQ(m.Curr_Sys(), 1);
}

// Eruption of 10 % of the melt and recharge of 30 % of it by the parental melt: the melt is the
// mix of 0.9 of itself and 0.3 of the parent, the system loses 0.1 and gains 0.3 of the melt.
TEST(Magma, EruptionAndRechargeByTheLeverRule) {
  TMagma m = MeltAndOlivine();
  const double melt = m.per_eq(0);
  const TAnalysis before = m.Melt(), parent = Numbered(2);
  EXPECT_NEAR(m.EruptAndRecharge(0.1, 0.3, parent), 0.09, 1e-15);
  EXPECT_NEAR(m.per_eq(0), melt * (1 - 0.1 + 0.3), 1e-15);
  EXPECT_NEAR(m.Curr_Sys(), 1 - 0.09 + 0.27, 1e-15);
  EXPECT_NEAR(m.Total_Sys(), 1.27, 1e-15);
  EXPECT_EQ(m.RechargeCount(), 1);
  EXPECT_NEAR(m.EruptedMass().Val[oxSiO2], 0.09 * before.Val[oxSiO2], 1e-15);
  EXPECT_NEAR(m.Melt().Val[oxSiO2], (0.81 * before.Val[oxSiO2] + 0.27 * parent.Val[oxSiO2]) / 1.08, 1e-12);
}

// Reverse: a mix of two minerals added at once gives the melt (p melt + x1 m1 + x2 m2) / (p + x1 +
// x2), counts each mineral's amount and the melt's, and the elements added.
TEST(Magma, AMixIsAddedBackAtOnce) {
  TMagma m;
  m.Components = AllComponents();
  m.Current.Data = {Numbered(1)};
  m.MeltIndex = 0;
  m.Start();
  const TAnalysis olivine = Numbered(3), plagioclase = Numbered(6);
  m.AddBack({{phOlivine, &olivine, 0.02}, {phPlagioclase, &plagioclase, 0.03}});
  EXPECT_NEAR(m.per_eq(0), 1.05, 1e-15);
  EXPECT_EQ(m.per(phOlivine), 0.02);
  EXPECT_EQ(m.per(phPlagioclase), 0.03);
  const double si = Numbered(1).Val[oxSiO2];
  EXPECT_NEAR(m.Melt().Val[oxSiO2], (si + 0.02 * 3 * si + 0.03 * 6 * si) / 1.05, 1e-14);
  EXPECT_NEAR(m.Added().Val[oxSiO2], 0.06 * si + 0.18 * si, 1e-14);
  // One mineral alone is the mix of its own.
  TMagma one;
  one.Components = AllComponents();
  one.Current.Data = {Numbered(1)};
  one.MeltIndex = 0;
  one.Start();
  one.AddBack({{phOlivine, &olivine, 0.02}});
  EXPECT_NEAR(one.Melt().Val[oxSiO2], (si + 0.02 * 3 * si) / 1.02, 1e-14);
}

}  // namespace
}  // namespace magmarin
