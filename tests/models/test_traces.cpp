// Trace-element models. The expected numbers come from tests/models/trace_reference.py, which
// evaluates each published equation separately from this code on the same fixture (gram-atoms per
// 100 g); the water fugacity coefficients come from the same script's own evaluation of the
// Zhang & Duan (2005) equation of state.
#include <gtest/gtest.h>

#include <cmath>

#include "core/library.h"
#include "models/models_traces.h"
#include "models/registry.h"

namespace magmarin {
namespace {

const int Ni = TraceIndex("Ni"), Co = TraceIndex("Co"), Sr = TraceIndex("Sr"), Ba = TraceIndex("Ba"),
          La = TraceIndex("La"), Lu = TraceIndex("Lu"), Y = TraceIndex(" Y");

double& Trc(TAnalysis& a, int t) { return a.Trace_elements[static_cast<size_t>(t)].value; }
double& Vol(TAnalysis& a, int v) { return a.Volatiles[static_cast<size_t>(v)].value; }

TAnalysis Phase(const char* name, TAnalysisNumbers val) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = name;
  a.Name = name;
  a.Val = val;
  return a;
}

// The fixture of trace_reference.py.
TAssemblage Fixture() {
  TAssemblage a = MakeEmptyAssemblage();
  a.Name = "fixture";
  TAnalysis melt = Phase("Melt", {0.8321, 0.0125, 0.2942, 0.0125, 0.1253, 0.0014, 0.2481, 0.2140, 0.0807, 0.0042,
                                  0.0014, 0.0013});
  Vol(melt, volH) = 0.05;
  Vol(melt, volCplus) = 0.0005;
  Vol(melt, volSminus) = 0.003;
  Vol(melt, volSplus) = 0.001;
  Vol(melt, volCl) = 0.0002;
  Vol(melt, volO) = 2.9;
  Trc(melt, Ni) = 0.0002;
  Trc(melt, Co) = 0.0000085;
  Trc(melt, Sr) = 0.0003;
  Trc(melt, Ba) = 0.0001;
  TAnalysis ol = Phase("Olivine", {0.68, 0, 0, 0, 0.136, 0.002, 1.224, 0.002, 0, 0, 0, 0});
  Vol(ol, volO) = 2.72;
  Trc(ol, Ni) = 0.0003;
  Trc(ol, Co) = 0.00002;
  TAnalysis pl = Phase("Plagioclase", {0.841, 0, 0.622, 0, 0, 0, 0, 0.256, 0.1097, 0, 0, 0});
  Trc(pl, Sr) = 0.0004;
  Trc(pl, Ba) = 0.00005;
  TAnalysis cpx = Phase("Clinopyroxene", {0.83, 0.01, 0.12, 0, 0.09, 0, 0.7, 0.36, 0.02, 0, 0, 0});
  Trc(cpx, La) = 0.00001;
  TAnalysis fluid = Phase("Fluid", {});
  Vol(fluid, volH) = 8.0;
  Vol(fluid, volCplus) = 0.5;
  Vol(fluid, volSminus) = 0.01;
  Vol(fluid, volSplus) = 0.005;
  Vol(fluid, volO) = 5.02;
  a.Data = {melt, ol, pl, cpx, fluid};
  return a;
}

TAnalysis Get(const TAssemblage& a, const char* phase) {
  TAnalysis x;
  GetPhase(a, x, phase);
  return x;
}

class TraceModels : public ::testing::Test {
 protected:
  std::unique_ptr<TRegistry> reg = BuildRegistry();
  TRunState& state = reg->State;
  TAssemblage a = Fixture();
  TModel& Model(const char* shortName) { return *reg->TraceModels.getByNameShort(shortName); }
  void UseMethod(int mineral, int position, const char* method) {
    state.MineralOptions[static_cast<size_t>(mineral - 1)].TraceCalcMethod[static_cast<size_t>(position)] = method;
  }
  // The calculation and, for a forward one, melt 0.8 and 0.05 of the mineral in the magma.
  void Calculation(const char* option, int mineral = 0) {
    state.TraceMassBalance.CalculationOption = option;
    state.TraceMassBalance.per_eq = {};
    state.TraceMassBalance.per_eq[0] = 0.8;
    state.TraceMassBalance.per_eq[static_cast<size_t>(mineral)] = 0.05;
  }
};

struct TCase {
  const char* option;
  double expected;
};

TEST_F(TraceModels, Beattie1991NiAndCoByCalculation) {
  const double meltNi = 0.0002, meltCo = 0.0000085;
  // D x bulk for the infinitesimal olivine of "Reverse" and "MLA"; the whole bulk for the inclusion
  // calculations; the mass balance of melt 0.79 and olivine 0.06 in a forward step of 0.01.
  const TCase ni[] = {{"MLA", 0.0024719458269337933},
                      {"Reverse", 0.0024719458269337933},
                      {"IronLoss", meltNi},
                      {"Profile_IC", meltNi},
                      {"Fractional", 0.0013718831605046419}};
  const TCase co[] = {{"MLA", 2.9234310170639249e-05},
                      {"Reverse", 2.9234310170639249e-05},
                      {"Profile_CR", meltCo},
                      {"Fractional", 2.4939949137620152e-05}};
  for (const TCase& c : ni) {
    a = Fixture();
    Calculation(c.option, phOlivine);
    double anion = 0.5;
    Model("Beatt91 ").get_Trace(a, meltNi, 1473.15, anion, "Ni", 0.01);
    const TAnalysis ol = Get(a, "Olivine");
    EXPECT_NEAR(ol.Trace_elements[Ni].value, c.expected, 1e-12 * c.expected) << c.option;
    EXPECT_NEAR(anion, 0.5 + c.expected, 1e-15) << c.option;  // NiO
    // The olivine's earlier Ni went back to Mg and Fe2+ in their ratio.
    EXPECT_NEAR(ol.Val[oxMgO], 1.22427, 1e-12);
    EXPECT_NEAR(ol.Val[oxFeO], 0.13603, 1e-12);
    EXPECT_EQ(ol.Trace_elements[Co].value, 0.00002) << "Co untouched";
  }
  for (const TCase& c : co) {
    a = Fixture();
    Calculation(c.option, phOlivine);
    double anion = 0;
    Model("Beatt91 ").get_Trace(a, meltCo, 1473.15, anion, "Co", 0.01);
    EXPECT_NEAR(Get(a, "Olivine").Trace_elements[Co].value, c.expected, 1e-12 * c.expected) << c.option;
    EXPECT_NEAR(Get(a, "Olivine").Val[oxMgO], 1.224018, 1e-12);
  }
}

TEST_F(TraceModels, Kinzler1990) {
  UseMethod(phOlivine, Ni, "Kinzl90 ");
  Calculation("MLA");
  double anion = 0;
  Model("Kinzl90 ").get_Trace(a, 0.0002, 1473.15, anion, "Ni", 0);
  EXPECT_NEAR(Get(a, "Olivine").Trace_elements[Ni].value, 0.0038170388983938021, 1e-15);
  EXPECT_NEAR(anion, 0.0038170388983938021, 1e-15);
  EXPECT_NEAR(Get(a, "Olivine").Val[oxMgO], 1.22427, 1e-12);

  a = Fixture();
  Calculation("IronLoss");
  Model("Kinzl90 ").get_Trace(a, 0.0002, 1473.15, anion, "Ni", 0);
  EXPECT_NEAR(Get(a, "Olivine").Trace_elements[Ni].value, 0.0002, 1e-18);
}

TEST_F(TraceModels, Kinzler1990LeavesTheOlivineAloneWithoutMeltNiOrItsMethod) {
  UseMethod(phOlivine, Ni, "Kinzl90 ");
  Calculation("MLA");
  const TAssemblage noNi = [] {
    TAssemblage x = Fixture();
    x.Data[0].Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value = 0;
    return x;
  }();
  a = noNi;
  double anion = 0;
  Model("Kinzl90 ").get_Trace(a, 0, 1473.15, anion, "Ni", 0);
  EXPECT_EQ(a, noNi);
  EXPECT_EQ(anion, 0);

  // Asked for Co it does not compute Ni from the Co bulk.
  a = Fixture();
  Model("Kinzl90 ").get_Trace(a, 0.0000085, 1473.15, anion, "Co", 0);
  EXPECT_EQ(a, Fixture());

  // Another method chosen for Ni.
  UseMethod(phOlivine, Ni, "Kd");
  Model("Kinzl90 ").get_Trace(a, 0.0002, 1473.15, anion, "Ni", 0);
  EXPECT_EQ(a, Fixture());
}

TEST_F(TraceModels, Koshlyakova2022ConvergesOrWarnsAfter21Evaluations) {
  Calculation("MLA");
  state.ThreadParameters.Fe3accuracy = 1e-7;
  double anion = 0;
  TModel& m = Model("Koshl22 ");
  m.get_Trace(a, 0.0002, 1473.15, anion, "Ni", 0);
  EXPECT_NEAR(Get(a, "Olivine").Trace_elements[Ni].value, 0.002411148184195625, 1e-14);
  EXPECT_EQ(m.SError_Message, "");

  // An accuracy that is never met runs all 21 evaluations and keeps the last value.
  a = Fixture();
  state.ThreadParameters.Fe3accuracy = -1;
  m.get_Trace(a, 0.0002, 1473.15, anion, "Ni", 0);
  EXPECT_NEAR(Get(a, "Olivine").Trace_elements[Ni].value, 0.0024111481708624732, 1e-14);
  EXPECT_EQ(m.SError_Message,
            "Could not determine the exact D_ol-melt for Ni (D_Ni) in 20 cycles. D_Ni value is approximated during "
            "this step. D_Ni uncertainty = 0.000 ppm");
}

TEST_F(TraceModels, BlundyWood1991SrAndBaInPlagioclase) {
  UseMethod(phPlagioclase, Sr, "Bl_Wo91 ");
  UseMethod(phPlagioclase, Ba, "Bl_Wo91 ");
  // Each element from the fixture's plagioclase; the inclusion calculations do not make the
  // plagioclase take the whole bulk.
  struct {
    const char* element;
    int t;
    double mla, fractional;
  } const cases[] = {{"Sr", Sr, 0.00058163708161283853, 0.00054548887131420038},
                     {"Ba", Ba, 2.5912139079732664e-05, 2.6377041400272589e-05}};  // Ba bulk from the phases
  for (const auto& c : cases) {
    for (const char* option : {"MLA", "Reverse", "IronLoss", "Fractional"}) {
      a = Fixture();
      Calculation(option, phPlagioclase);
      const double expected = std::string(option) == "Fractional" ? c.fractional : c.mla;
      double anion = 0;
      Model("Bl_Wo91 ").get_Trace(a, 0.0003, 1473.15, anion, c.element, 0.01);
      const TAnalysis pl = Get(a, "Plagioclase");
      EXPECT_NEAR(pl.Trace_elements[static_cast<size_t>(c.t)].value, expected, 1e-12 * expected) << option;
      EXPECT_NEAR(anion, expected, 1e-12 * expected) << option;
      // The element the plagioclase held went back to Ca.
      EXPECT_NEAR(pl.Val[oxCaO], 0.256 + (c.t == Sr ? 0.0004 : 0.00005), 1e-15) << option;
    }
  }
  double anion = 0;
  // Not chosen for Ba: Ba is not touched.
  a = Fixture();
  UseMethod(phPlagioclase, Ba, "Kd");
  Model("Bl_Wo91 ").get_Trace(a, 0.0001, 1473.15, anion, "Ba", 0);
  EXPECT_EQ(a, Fixture());
}

TEST_F(TraceModels, WoodBlundy1997RaisesTheTemperatureInGrowingSteps) {
  a.Parameters.pressure.value = 5000;  // bar
  auto& wb = dynamic_cast<TModelTrace_Wood_Blundy1997&>(Model("Wo_Bl97 "));
  struct {
    double T0, T, La, Lu, Y;
  } const cases[] = {
      {1500.15, 1500.15, 0.078013895293559399, 0.447992101331116, 0.50647313753605383},  // fits at once
      {1473.15, 1478.15, 0.10350981613671051, 0.46647732266340941, 0.56045549806206596},  // +5
      {1401.15, 1506.15, 0.07267558691794819, 0.44159583841629929, 0.49205884577606873},  // +5+10+...+30
  };
  UseMethod(phClinopyroxene, La, "Wo_Bl97 ");
  for (const auto& c : cases) {
    for (const char* option : {"MLA", "IronLoss"}) {
      TAssemblage x = Fixture();
      x.Parameters.pressure.value = 5000;
      Calculation(option);
      double anion = 0;
      wb.get_Trace(x, 0.00002, c.T0, anion, "La", 0);
      EXPECT_NEAR(wb.T_REE, c.T, 1e-9) << c.T0;
      EXPECT_NEAR(wb.D_REE[0], c.La, 1e-12) << c.T0;
      EXPECT_NEAR(wb.D_REE[13], c.Lu, 1e-12) << c.T0;
      EXPECT_NEAR(wb.D_REE[14], c.Y, 1e-12) << c.T0;
      EXPECT_GE(wb.TEST, wb.SUM);
      const TAnalysis cpx = Get(x, "Clinopyroxene");
      EXPECT_NEAR(cpx.Trace_elements[La].value, c.La * 0.00002, 1e-16) << option;  // D x bulk in both
      EXPECT_NEAR(cpx.Val[oxAl2O3], 0.12 + 0.00001, 1e-15);  // the earlier La went to Al
      EXPECT_NEAR(anion, 1.5 * c.La * 0.00002, 1e-16);
    }
  }
  EXPECT_EQ(wb.SError_Message, "");
}

TEST_F(TraceModels, WoodBlundy1997GivesUpOnAMeltItCannotDescribe) {
  // Without Ca the diopside component is negative at every temperature.
  a.Data[0].Val[oxCaO] = 0;
  UseMethod(phClinopyroxene, La, "Wo_Bl97 ");
  Calculation("MLA");
  auto& wb = dynamic_cast<TModelTrace_Wood_Blundy1997&>(Model("Wo_Bl97 "));
  double anion = 0;
  wb.get_Trace(a, 0.00002, 1473.15, anion, "La", 0);
  EXPECT_EQ(wb.SError_Message,
            "Cannot calculate D values for REE and Y in Cpx using Wood and Blundy (1997) modelfor the current melt "
            "composition. D values are set to 0.");
  for (double d : wb.D_REE) EXPECT_EQ(d, 0);
  EXPECT_EQ(Get(a, "Clinopyroxene").Trace_elements[La].value, 0);
}

TEST(FugacityCoefficients, ZhangDuan2005WaterAndTheSulfurGases) {
  struct {
    double P, T, SO2, H2S, H2O;
  } const cases[] = {
      {19, 1473.15, 1, 1, 1},
      {30, 1473.15, 0.98042475549987063, 0.91974286021167362, 1},
      {500, 1273.15, 0.91224900462505043, 0.79781206721341447, 0.96430447962177201},
      {1000, 1273.15, 1.0212027445700831, 0.89379992272336517, 0.93972846062309356},
      {2000, 1473.15, 1.5300973466608314, 1.4316070068478763, 1.0069087132315155},
      {5000, 1373.15, 3.0504768780389147, 2.9513464758449759, 1.1357069401912641},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(FugacityCoefficientSO2(c.P, c.T), c.SO2, 1e-12 * c.SO2) << c.P;
    EXPECT_NEAR(FugacityCoefficientH2S(c.P, c.T), c.H2S, 1e-12 * c.H2S) << c.P;
    // The program stops its volume search within 0.01 of the reduced pressure.
    EXPECT_NEAR(FugacityCoefficientH2O(c.P, c.T), c.H2O, 2e-5 * c.H2O) << c.P;
  }
  // Water at 600 C and 1 kbar: about 0.63 (steam tables); at 40 bar and 1000 C the vapour volume
  // lies outside the first bracket of the search and is still found.
  EXPECT_NEAR(FugacityCoefficientH2O(1000, 873.15), 0.626738839486626, 2e-5);
  EXPECT_NEAR(FugacityCoefficientH2O(40, 1273.15), 0.99676239145398415, 2e-5);
  EXPECT_EQ(FugacityCoefficientH2O(39.99, 1273.15), 1);
}

TEST_F(TraceModels, Ding2023SulfurBetweenMeltAndFluid) {
  struct {
    const char* element;
    double P, lgfO2, amount;
  } const cases[] = {
      {"S-", 1000, -8, 0.10028049827059612},
      {"S-", 30, -6, 0.13742294171096947},  // phi(H2O) = 1 below 40 bar
      {"S-", 15, -6, 0.18556469322214128},  // all three coefficients 1 below 20 bar
      {"S+", 1000, -8, 0.4516284170182579},
      {"S+", 30, -6, 1.5275147250742767},
  };
  TModel& ding = Model("Ding2023");
  for (const auto& c : cases) {
    a = Fixture();
    a.Parameters.pressure.value = c.P;
    state.CurrentLgfO2 = c.lgfO2;
    Calculation("IronLoss");  // the fluid never takes the whole bulk
    double anion = 0;
    const double bulk = c.element[1] == '-' ? 0.003 : 0.001;
    ding.get_Trace(a, bulk, 1473.15, anion, c.element, 0);
    TAnalysis fluid = Get(a, "Fluid");
    const double got = Vol(fluid, c.element[1] == '-' ? volSminus : volSplus);
    // 1e-6: above 40 bar the water fugacity coefficient enters, found to 0.01 of reduced pressure.
    EXPECT_NEAR(got, c.amount, 1e-6 * c.amount) << c.element << " " << c.P;
    EXPECT_NEAR(anion, 2 * got, 1e-15);
    EXPECT_EQ(ding.SError_Message, "") << c.P;
  }
  a = Fixture();
  a.Parameters.pressure.value = 1000;
  state.CurrentLgfO2 = -8;
  Calculation("Fractional", phFluid);
  double anion = 0;
  ding.get_Trace(a, 0.003, 1473.15, anion, "S-", 0.01);
  EXPECT_NEAR(Get(a, "Fluid").Volatiles[volSminus].value, 0.030490098613397652, 1e-6 * 0.03049);
}

TEST_F(TraceModels, Ding2023WarnsOfASulfateFluidAndKeepsItsFluidWithoutAPositiveD) {
  TModel& ding = Model("Ding2023");
  Calculation("MLA");
  state.CurrentLgfO2 = -6;
  a.Parameters.pressure.value = 15;
  double anion = 0;
  ding.get_Trace(a, 0.001, 1473.15, anion, "S+", 0);
  EXPECT_NEAR(Get(a, "Fluid").Volatiles[volSplus].value, 4.3758640928678663, 1e-9);
  EXPECT_EQ(ding.SError_Message,
            "Claculated Sulfate content in fluid > 100 wt%. Called from TModelTrace_Ding2023.Get_Trace.");
  ding.SError_Message.clear();

  // At 30 bar and log fO2 -8 the sulfate term outweighs everything: no positive D.
  for (const char* element : {"S-", "S+"}) {
    a = Fixture();
    a.Parameters.pressure.value = 30;
    state.CurrentLgfO2 = -8;
    anion = 0;
    ding.get_Trace(a, 0.001, 1473.15, anion, element, 0);
    EXPECT_EQ(Get(a, "Fluid"), Get(Fixture(), "Fluid")) << element;
    EXPECT_EQ(anion, 0);
  }
}

TEST_F(TraceModels, MissingPhasesAreNamed) {
  struct {
    const char* model;
    const char* element;
    const char* phase;
    const char* message;
  } const cases[] = {
      {"Beatt91 ", "Ni", "Olivine", "Melt or olivine does not exist in the assemblage"},
      {"Kinzl90 ", "Ni", "Olivine", "Melt or olivine does not exist in the assemblage"},
      {"Koshl22 ", "Ni", "Olivine", "Melt or olivine does not exist in the assemblage"},
      {"Bl_Wo91 ", "Sr", "Plagioclase", "Melt or plagioclase does not exist in the assemblage"},
      {"Wo_Bl97 ", "La", "Clinopyroxene", "Melt or clinopyroxene does not exist in the assemblage"},
      {"Ding2023", "S-", "Fluid", "Melt and/or fluid do not exist in the assemblage"},
      {"Ding2023", "S+", "Melt", "Melt and/or fluid do not exist in the assemblage"},
  };
  for (const auto& c : cases) {
    TAssemblage x = Fixture();
    std::erase_if(x.Data, [&](const TAnalysis& p) { return p.Phase == c.phase; });
    const TAssemblage before = x;
    TModel& m = Model(c.model);
    double anion = 0;
    m.get_Trace(x, 0.001, 1473.15, anion, c.element, 0);
    EXPECT_EQ(m.SError_Message, c.message) << c.model;
    EXPECT_EQ(x, before) << c.model;
    m.SError_Message.clear();
  }
}

}  // namespace
}  // namespace magmarin
