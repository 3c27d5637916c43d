// The quartz, K-feldspar, nepheline and leucite models against numbers worked out independently
// from the published equations (tests/models/felsic_reference.py, which shares no code with the
// models), the minerals they write, the melts they refuse, and the water term of the Plechov et
// al. 2023 quartz with a stand-in fluid model of known solubility.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_qtz.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;

constexpr TOxides kRhyolite{74.0, 0.2, 13.5, 1.8, 0.05, 0.3, 1.2, 3.8, 4.6, 0.05, 0.0};
constexpr TOxides kPhonolite{56.0, 0.6, 20.5, 4.0, 0.15, 0.6, 2.0, 8.5, 6.0, 0.1, 0.0};
constexpr TOxides kArcBasalt{50.0, 0.9, 17.0, 9.5, 0.18, 6.0, 10.5, 2.8, 0.8, 0.2, 0.02};


TAssemblage WithMelt(const TOxides& ox, double pBar, double h2o = 0) {
  TAssemblage a;
  a.Name = "test";
  a.Data.push_back(WorkingMelt(ox, 0.1, h2o));
  a.Parameters.pressure.value = pBar;  // the engines hold bar while models run
  return a;
}

const TAnalysis* FindPhaseIn(const TAssemblage& a, const std::string& phase) {
  for (const auto& x : a.Data)
    if (x.Phase == phase) return &x;
  return nullptr;
}

// A fluid model whose melt holds s(P, T) = 0.15 sqrt(P) exp(1500 (1/T - 1/1073.15)) wt% H2O at
// saturation: degassing takes the water beyond s out of the melt (and renormalises it), and leaves
// an undersaturated melt as it is; both ways a phase "Fluid" is added, as fluid models do.
class TStandInFluid : public TModel {
 public:
  TStandInFluid() {
    SName = "Stand-in fluid";
    type_id = TModel_type::Fluid_Composition;
    BinUseDefault = true;
  }
  static double Saturation(double P, double T) {
    return 0.15 * std::sqrt(P) * std::exp(1500 * (1 / T - 1 / 1073.15));
  }
  void get_Melt_Volatiles_at_Sat(TAssemblage& a, double T, double&, double&, int mode) override {
    ++Calls;
    EXPECT_EQ(mode, 0);
    TAnalysis* melt = nullptr;
    for (auto& x : a.Data)
      if (x.Phase == "Melt") melt = &x;
    ASSERT_NE(melt, nullptr);
    const double s = !Erratic                                    ? Saturation(a.Parameters.pressure.value, T)
                     : static_cast<long long>(T * 1000) % 2 == 0 ? 2
                                                                 : 20;
    TMoleConversions conv;
    conv.atom_wt(*melt);
    double& h = melt->Volatiles[volH].value;
    double& o = melt->Volatiles[volO].value;
    const double water = 9 * h;  // g H2O in the 100 g of melt
    if (water > s) {
      const double out = 100 * (water - s) / (100 - s);
      h -= out / 9;
      o -= out * 8 / 9;
      conv.sum100(*melt, false, 0, "none");
    }
    conv.wt_atom(*melt);
    TAnalysis fluid;
    ClearAnalysis(fluid, "Fluid", "");
    SetPhase(a, fluid, "Fluid");
  }
  int Calls = 0;
  bool Erratic = false;  // a solubility that jumps between 2 and 20 wt% with the last digits of T
};

// A fluid model of the set whose equations are not in the build.
class TUnbuiltFluid : public TModelNotAvailable {
 public:
  TUnbuiltFluid() { SName = "Unbuilt fluid"; }
};

class FelsicModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TRegistry& Reg() { return ctx->Registry(); }
  TModel& Model(int phase, const std::string& name) {
    TModel* m = Reg().MineralSet(phase).getByName(name);
    if (m == nullptr) throw std::runtime_error("no model " + name);
    return *m;
  }
  TModel& Plechov() { return Model(phQuartz, "Plechov et al 2023"); }
  // Replaces the fluid set by the given model and chooses it for the run.
  template <typename F>
  F& UseFluid() {
    TSetOfModels& set = Reg().MineralSet(phFluid);
    set.OModels.clear();
    auto* f = static_cast<F*>(Reg().Add(set, std::make_unique<F>()));
    Reg().State.SelectedMineralModels[phFluid - 1] = TModelRef::Mineral(phFluid, 0);
    return *f;
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

// ---- Liquidus temperature and mineral of every model for two melts ----

struct TReference {
  int phase;
  const char* model;
  double T;                         // liquidus, K
  double parameter;                 // composition parameter of the mineral
  std::array<double, NOxides> val;  // the mineral, moles per 100 g
  double o;
};

// From felsic_reference.py: dry rhyolite at 1 bar and dry phonolite at 5000 bar. Without water the
// Plechov et al. 2023 quartz is its dry thermometer with the pressure term.
// clang-format off
const std::vector<TReference> kRhyoliteReference = {
    {phQuartz, "Plechov et al 2023", 1211.456593, 1.0, {1.6641704111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3.3283408221},
    {phQuartz, "Nathan & VanKirk 1978", 1269.462302, 1.0, {1.6641704111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3.3283408221},
    {phOrthoclase, "Nathan & VanKirk 1978", 1289.739223, 0.5476442928, {1.1067556197, 0, 0.3689185399, 0, 0, 0, 0, 0, 0.1668824070, 0.2020361329, 0, 0}, 2.9513483191},
    {phNepheline, "Nathan & VanKirk 1978", 935.915196, 0.8628291071, {0.6931456479, 0, 0.6931456479, 0, 0, 0, 0, 0, 0.5980662405, 0.0950794074, 0, 0}, 2.7725825918},
    {phLeucite, "Nathan & VanKirk 1978", 1233.138051, 1.0, {0.9163383121, 0, 0.4581691561, 0, 0, 0, 0, 0, 0, 0.4581691561, 0, 0}, 2.7490149363},
};
const std::vector<TReference> kPhonoliteReference = {
    {phQuartz, "Plechov et al 2023", 781.815768, 1.0, {1.6641704111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3.3283408221},
    {phQuartz, "Nathan & VanKirk 1978", 901.850183, 1.0, {1.6641704111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3.3283408221},
    {phOrthoclase, "Nathan & VanKirk 1978", 1339.465113, 0.4138178227, {1.1156289741, 0, 0.3718763247, 0, 0, 0, 0, 0, 0.2179872737, 0.1538890510, 0, 0}, 2.9750105976},
    {phNepheline, "Nathan & VanKirk 1978", 1314.054562, 0.9151614950, {0.6972200177, 0, 0.6972200177, 0, 0, 0, 0, 0, 0.6380689137, 0.0591511040, 0, 0}, 2.7888800708},
    {phLeucite, "Nathan & VanKirk 1978", 1312.349851, 1.0, {0.9163383121, 0, 0.4581691561, 0, 0, 0, 0, 0, 0, 0.4581691561, 0, 0}, 2.7490149363},
};
// clang-format on

TEST_F(FelsicModels, EveryModelMatchesThePublishedEquations) {
  struct TMelt {
    const char* label;
    TAssemblage melt;
    const std::vector<TReference>& refs;
  };
  for (const TMelt& m : {TMelt{"rhyolite, 1 bar", WithMelt(kRhyolite, 1), kRhyoliteReference},
                         TMelt{"phonolite, 5000 bar", WithMelt(kPhonolite, 5000), kPhonoliteReference}}) {
    for (const TReference& ref : m.refs) {
      SCOPED_TRACE(std::string(m.label) + ": " + PhaseNames[static_cast<size_t>(ref.phase)] + " " +
                   ref.model);
      TModel& model = Model(ref.phase, ref.model);
      TAssemblage a = m.melt;
      double T = 0;
      model.Get_Temperature(a, "MLA", T);
      EXPECT_NEAR(T, ref.T, 1e-6);
      EXPECT_EQ(model.SError_Message, "");
      double parameter = 0;
      model.Get_Mineral_Composition(a, T, parameter);
      EXPECT_NEAR(parameter, ref.parameter, 1e-8);
      const TAnalysis* mineral = FindPhaseIn(a, PhaseNames[static_cast<size_t>(ref.phase)]);
      ASSERT_NE(mineral, nullptr);
      for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(mineral->Val[i], ref.val[i], 1e-8) << OxideNames[i];
      EXPECT_NEAR(mineral->Volatiles[volO].value, ref.o, 1e-8);
      EXPECT_EQ(a.Data[0], m.melt.Data[0]) << "the melt is left as it was";
    }
  }
}

// ---- The minerals written ----

TEST_F(FelsicModels, EveryWrittenMineralIsOneHundredGramsWithItsOxygenAndUndFlags) {
  struct TCase {
    int phase;
    const char* model;
    std::vector<int> predicted;
  };
  const std::vector<TCase> cases = {
      {phQuartz, "Plechov et al 2023", {oxSiO2}},
      {phQuartz, "Nathan & VanKirk 1978", {oxSiO2}},
      {phOrthoclase, "Nathan & VanKirk 1978", {oxSiO2, oxAl2O3, oxNa2O, oxK2O}},
      {phNepheline, "Nathan & VanKirk 1978", {oxSiO2, oxAl2O3, oxNa2O, oxK2O}},
      {phLeucite, "Nathan & VanKirk 1978", {oxSiO2, oxAl2O3, oxK2O}},
  };
  for (const TCase& c : cases) {
    const std::string phase = PhaseNames[static_cast<size_t>(c.phase)];
    SCOPED_TRACE(phase + " " + c.model);
    TAssemblage a = WithMelt(kPhonolite, 1, 2);
    a.Data.push_back(a.Data[0]);
    a.Data[1].Phase = phase;  // a mineral already present is replaced, not duplicated
    double parameter = 0;
    Model(c.phase, c.model).Get_Mineral_Composition(a, 1300, parameter);
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& m = a.Data[1];
    EXPECT_EQ(m.Phase, phase);
    EXPECT_EQ(m.Name, "test_" + phase);
    EXPECT_EQ(m.Volatiles[volH].value, 0) << "nothing of the analysis it replaced is left";

    test::ExpectWrittenMineral(m, test::PredictedOnly(c.predicted));
    // No mineral here depends on the temperature passed.
    TAssemblage hot = WithMelt(kPhonolite, 1, 2);
    double hotParameter = 0;
    Model(c.phase, c.model).Get_Mineral_Composition(hot, 1800, hotParameter);
    EXPECT_EQ(hotParameter, parameter);
    EXPECT_EQ(hot.Data[1].Val, m.Val);
  }
}

// Quartz is pure SiO2, 100 / (28.09 + 2 x 16) moles per 100 g, and leucite KAlSi2O6 whatever the
// melt: the Si^2 of its thermometer's activity product, not the Si3 of the K-feldspar.
TEST_F(FelsicModels, QuartzIsSiO2AndLeuciteIsKAlSi2O6WhateverTheMelt) {
  for (const TOxides& ox : {kRhyolite, kPhonolite, kArcBasalt}) {
    TAssemblage a = WithMelt(ox, 1);
    double SiN = 0, Kn = 0;
    Model(phQuartz, "Nathan & VanKirk 1978").Get_Mineral_Composition(a, 1200, SiN);
    Model(phLeucite, "Nathan & VanKirk 1978").Get_Mineral_Composition(a, 1200, Kn);
    EXPECT_EQ(SiN, 1);
    EXPECT_EQ(Kn, 1);
    const TAnalysis& q = *FindPhaseIn(a, "Quartz");
    EXPECT_NEAR(q.Val[oxSiO2], 100 / (28.09 + 2 * 16), 1e-12);
    EXPECT_NEAR(q.Volatiles[volO].value, 2 * 100 / (28.09 + 2 * 16), 1e-12);
    const TAnalysis& lc = *FindPhaseIn(a, "Leucite");
    EXPECT_NEAR(lc.Val[oxSiO2] / lc.Val[oxK2O], 2, 1e-12);
    EXPECT_NEAR(lc.Val[oxAl2O3] / lc.Val[oxK2O], 1, 1e-12);
    EXPECT_NEAR(lc.Val[oxK2O], 100 / (39.1 + 8 + 26.98 + 24 + 2 * (28.09 + 32)), 1e-12);
  }
}

// Without the alkali the other one is absent from the feldspar or the nepheline.
TEST_F(FelsicModels, WithoutTheOtherAlkaliFeldsparIsAllKAndNephelineAllNa) {
  TOxides noNa = kPhonolite, noK = kPhonolite;
  noNa.Na2O = 0;
  noK.K2O = 0;
  TAssemblage a = WithMelt(noNa, 1), b = WithMelt(noK, 1);
  double Kn = 0, Nan = 0;
  Model(phOrthoclase, "Nathan & VanKirk 1978").Get_Mineral_Composition(a, 1300, Kn);
  Model(phNepheline, "Nathan & VanKirk 1978").Get_Mineral_Composition(b, 1300, Nan);
  EXPECT_EQ(Kn, 1);
  EXPECT_EQ(FindPhaseIn(a, "Orthoclase")->Val[oxNa2O], 0);
  EXPECT_EQ(Nan, 1);
  EXPECT_EQ(FindPhaseIn(b, "Nepheline")->Val[oxK2O], 0);
}

// ---- Melts the equations cannot take ----

// The Nathan & Van Kirk thermometers take the logarithm of an activity product of the mineral's
// cations, and quartz needs silica: without one of them there is no liquidus and no mineral,
// only the model's message, and the assemblage is left as it was.
TEST_F(FelsicModels, AMeltWithoutAComponentTheMineralNeedsGetsTheModelsMessage) {
  struct TCase {
    int phase;
    const char* model;
    double TOxides::*missing;
  };
  const std::vector<TCase> cases = {
      {phQuartz, "Plechov et al 2023", &TOxides::SiO2},
      {phQuartz, "Nathan & VanKirk 1978", &TOxides::SiO2},
      {phOrthoclase, "Nathan & VanKirk 1978", &TOxides::K2O},
      {phOrthoclase, "Nathan & VanKirk 1978", &TOxides::Al2O3},
      {phNepheline, "Nathan & VanKirk 1978", &TOxides::Na2O},
      {phNepheline, "Nathan & VanKirk 1978", &TOxides::SiO2},
      {phLeucite, "Nathan & VanKirk 1978", &TOxides::K2O},
      {phLeucite, "Nathan & VanKirk 1978", &TOxides::Al2O3},
  };
  for (const TCase& c : cases) {
    TModel& model = Model(c.phase, c.model);
    SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(c.phase)]) + " " + c.model);
    TOxides ox = kPhonolite;
    ox.*c.missing = 0;
    const TAssemblage melt = WithMelt(ox, 1000, 3);
    TAssemblage a = melt;
    double T = 1234, parameter = 0.5;
    EXPECT_THROW(model.Get_Temperature(a, "Fr", T), EModelError_GetT);
    EXPECT_EQ(model.SError_Message,
              "Model " + model.SName +
                  " cannot be applied to this melt: a component its equations need is missing.");
    EXPECT_THROW(model.Get_Mineral_Composition(a, 1300, parameter), EModelError_GetComposition);
    EXPECT_EQ(a, melt);
    EXPECT_FALSE(model.Flag_FindSolution);
    model.SError_Message.clear();
  }
}

// ---- Plechov et al. 2023: pressure and water ----

TEST_F(FelsicModels, Plechov2023IsHotterBy197point4464KPer10kbar) {
  double low = 0, high = 0;
  Plechov().Get_Temperature(WithMelt(kRhyolite, 0), "MLA", low);
  Plechov().Get_Temperature(WithMelt(kRhyolite, 10000), "MLA", high);
  EXPECT_NEAR(high - low, 197.4464, 1e-9);
}

// The water factor is the melt's water over the water it holds at saturation at the liquidus
// (at most 1), from the chosen fluid model: a function of the melt's water, not a switch that
// gives every melt with more than a trace of water the full 342.73 K drop. Reference: the fixed
// point T = T_dry - 342.73031 min(1, H2O / s(P, T)) of felsic_reference.py.
TEST_F(FelsicModels, Plechov2023LowersTheLiquidusByTheMeltsShareOfWaterSaturation) {
  auto& fluid = UseFluid<TStandInFluid>();
  struct TCase {
    const char* label;
    TOxides melt;
    double h2o, pBar, T;
  };
  const std::vector<TCase> cases = {
      {"rhyolite 1 wt% H2O, 2 kbar", kRhyolite, 1.0, 2000, 1192.469441},
      {"rhyolite 3 wt% H2O, 2 kbar", kRhyolite, 3.0, 2000, 1096.838146},
      {"rhyolite 8 wt% H2O, 2 kbar", kRhyolite, 8.0, 2000, 939.388949},
      {"phonolite 3 wt% H2O, 5 kbar", kPhonolite, 3.0, 5000, 732.022417},
      {"arc basalt 4 wt% H2O, 3 kbar", kArcBasalt, 4.0, 3000, 974.572622},
      {"arc basalt 4 wt% H2O, 1 bar: beyond saturation", kArcBasalt, 4.0, 1, 714.643218},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TAssemblage melt = WithMelt(c.melt, c.pBar, c.h2o);
    TAssemblage a = melt;
    double T = 0;
    Plechov().Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, c.T, Plechov().Taccur);
    EXPECT_EQ(Plechov().SError_Message, "");
    EXPECT_EQ(a, melt) << "the fluid model works on a copy: no water lost, no fluid added";
  }
  EXPECT_GT(fluid.Calls, 0);
}

// With the run's "Fluid saturated" the full drop applies and no fluid model is needed; a dry melt
// takes none.
TEST_F(FelsicModels, Plechov2023FluidSaturatedTakesTheFullDropAndADryMeltNone) {
  auto& fluid = UseFluid<TUnbuiltFluid>();
  const TAssemblage dry = WithMelt(kRhyolite, 2000), wet = WithMelt(kRhyolite, 2000, 3);
  double Tdry = 0, T = 0;
  Plechov().Get_Temperature(dry, "MLA", Tdry);
  EXPECT_NEAR(Tdry, 1250.926128, 1e-6);  // felsic_reference.py
  Reg().State.ThreadParameters.H2Osaturated = true;
  Plechov().Get_Temperature(wet, "MLA", T);
  EXPECT_DOUBLE_EQ(T, Tdry - 342.73031);
  EXPECT_EQ(Plechov().SError_Message, "");
  EXPECT_EQ(fluid.SError_Message, "");
}

// The fluid model gives no saturation (its equations are not in the build, say): the model
// refuses with its own message rather than giving the dry liquidus of a wet melt.
TEST_F(FelsicModels, Plechov2023WithoutAWorkingFluidModelRefusesAWetMelt) {
  auto& fluid = UseFluid<TUnbuiltFluid>();
  double T = 0;
  EXPECT_THROW(Plechov().Get_Temperature(WithMelt(kRhyolite, 2000, 3), "MLA", T), EModelError_GetT);
  EXPECT_EQ(
      Plechov().SError_Message,
      "Model Plechov et al 2023 is not available with this setting: its water term needs the water content "
      "of "
      "the melt at fluid saturation, and the fluid model Unbuilt fluid gave none: Model Unbuilt fluid is not "
      "yet available in this version of Magmarin.");
  EXPECT_EQ(fluid.SError_Message, "") << "the fluid model's text is carried by the quartz model";
}

// No fluid model chosen for the run: the default of the fluid set gives the saturation.
TEST_F(FelsicModels, Plechov2023UsesTheDefaultFluidModelWhenNoneIsChosen) {
  auto& fluid = UseFluid<TStandInFluid>();
  Reg().State.SelectedMineralModels[phFluid - 1] = TModelRef{};
  double T = 0;
  Plechov().Get_Temperature(WithMelt(kRhyolite, 2000, 3), "MLA", T);
  EXPECT_NEAR(T, 1096.838146, Plechov().Taccur);
  EXPECT_GT(fluid.Calls, 0);
}

// A saturation that never settles: after ten cycles the melt is taken as saturated and the model
// says so.
TEST_F(FelsicModels, Plechov2023WarnsWhenItsIterationEndsByTheNumberOfCycles) {
  UseFluid<TStandInFluid>().Erratic = true;
  double T = 0;
  Plechov().Get_Temperature(WithMelt(kRhyolite, 2000, 5), "MLA", T);
  EXPECT_NEAR(T, 1250.926128 - 342.73031, 1e-6);
  EXPECT_TRUE(
      std::regex_match(Plechov().SError_Message,
                       std::regex("Exit from TModelQuartz_Plechov2023\\.Get_Temperature by the number of "
                                  "cycles 1[0-9]\\.")))
      << Plechov().SError_Message << " T " << T;
}

}  // namespace
}  // namespace magmarin
