// The magma state of the crystallisation engines: the component-wise arithmetic, mass balance
// that undoes itself, and the snapshot that puts a failed step back.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

#include "core/library.h"
#include "engines/magma_state.h"

namespace magmarin {
namespace {

// A melt in element form with a distinct, non-round value in every oxide, volatile and trace, so
// that a component mixed with the wrong partner or left out shows.
TAnalysis Numbered(double scale) {
  TAnalysis a;
  ClearAnalysis(a, "Melt", "numbered");
  for (size_t i = 0; i < NOxides; ++i) a.Val[i] = scale * (1.3 + 0.17 * static_cast<double>(i));
  for (size_t i = 0; i < NVolatiles; ++i) a.Volatiles[i].value = scale * (0.011 + 0.003 * static_cast<double>(i));
  for (size_t i = 0; i < NTraces; ++i) a.Trace_elements[i].value = scale * (2e-5 + 1e-6 * static_cast<double>(i));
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
TEST(MagmaState, MixThenSubtractReturnsTheMelt) {
  TMagmaState magma;
  magma.Components = TComponentSet{{volH, volO, volSminus}, {0, 7, NTraces - 1}};
  const TAnalysis melt = Numbered(1), phase = Numbered(2.7);
  for (double x : {1e-4, 0.05, 0.6}) {
    SCOPED_TRACE(x);
    TAnalysis system = melt;
    magma.Mix(system, 0.8, phase, x);
    TAnalysis rest = Numbered(5);  // what SubtractFromBulk overwrites, and keeps outside the set
    std::string names;
    ASSERT_TRUE(magma.SubtractFromBulk(system, phase, rest, 0.8 + x, x, 0, names)) << names;
    ForEachComponent(magma.Components, [&](TComponent c) { EXPECT_NEAR(c.Of(rest), c.Of(melt), 1e-12 * c.Of(melt)); });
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
  TMagmaState magma;
  TAssemblage current;
  void SetUp() override {
    TAnalysis melt = Numbered(1), olivine = Numbered(3);
    olivine.Phase = PhaseNames[phOlivine];
    current.Data = {melt, olivine};
    magma.per_eq[0] = 0.9;
    magma.per_eq[phOlivine] = 0.1;
    magma.Temperature[phOlivine] = 1500;
    magma.MinCompParam[phOlivine] = 0.9;
  }
  // A step: moves mass, changes the melt (and which oxides it determines) and the olivine of the
  // assemblage, adds a phase.
  void Step() {
    magma.per_eq[0] -= 0.05;
    magma.per_eq[phOlivine] += 0.05;
    magma.Temperature[phOlivine] = 1490;
    magma.MinCompParam[phOlivine] = 0.88;
    current.Data[0].Val[oxMgO] *= 0.5;
    current.Data[0].Und[oxCr2O3] = true;
    TAnalysis plag = Numbered(4);
    SetPhase(current, plag, PhaseNames[phPlagioclase]);  // may move the assemblage's analyses
    current.Data[1].Val[oxFeO] = 99;
  }
};

TEST_F(TSnapshotCase, RestoresWhenTheStepRaises) {
  const TAssemblage before = current;
  const TMagmaState was = magma;
  EXPECT_THROW(
      {
        TMagmaSnapshot snapshot(magma, current, 0, phOlivine);
        Step();
        throw std::runtime_error("the step failed");
      },
      std::runtime_error);
  EXPECT_EQ(magma.per_eq, was.per_eq);
  EXPECT_EQ(magma.Temperature, was.Temperature);
  EXPECT_EQ(magma.MinCompParam, was.MinCompParam);
  EXPECT_EQ(AllNumbers(current.Data[0]), AllNumbers(before.Data[0]));
  EXPECT_EQ(current.Data[0].Und, before.Data[0].Und);
  EXPECT_EQ(AllNumbers(current.Data[1]), AllNumbers(before.Data[1]));
}

TEST_F(TSnapshotCase, KeepsTheStepThatSucceeded) {
  {
    TMagmaSnapshot snapshot(magma, current, 0, phOlivine);
    Step();
    snapshot.Keep();
  }
  EXPECT_EQ(magma.per_eq[0], 0.85);
  EXPECT_EQ(magma.Temperature[phOlivine], 1490);
  EXPECT_EQ(current.Data[0].Val[oxMgO], Numbered(1).Val[oxMgO] * 0.5);
  EXPECT_EQ(current.Data[1].Val[oxFeO], 99);
}

// A restore the caller asks for happens once: what the caller then does stays.
TEST_F(TSnapshotCase, ExplicitRestoreIsNotRepeated) {
  {
    TMagmaSnapshot snapshot(magma, current, 0, phOlivine);
    Step();
    snapshot.Restore();
    EXPECT_EQ(magma.per_eq[0], 0.9);
    magma.per_eq[0] = 0.7;  // the failure's own bookkeeping
  }
  EXPECT_EQ(magma.per_eq[0], 0.7);
}

}  // namespace
}  // namespace magmarin
