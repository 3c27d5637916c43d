// The fluid, sulfur saturation, sulfide and sulfate models against numbers worked out independently
// from the published equations (tests/models/saturation_reference.py, which shares no code with the
// models), and the conventions every fluid and sulfur model must keep: element mass conserved, a
// degassed melt saturated at the pressure it was degassed at, an answer or a message from every search.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_fluid.h"
#include "models/models_saturation.h"
#include "models/registry.h"

namespace magmarin {
namespace {

// A melt given as its 12 oxides (wt%), H2O (wt%), CO2 (ppm) and trace elements (ppm), brought to the
// working form of the engines: normalised to 100 g with its volatiles, gram-atoms.
TAnalysis WorkingMelt(const std::array<double, NOxides>& oxides, double h2o = 0, double co2 = 0,
                      const std::map<std::string, double>& traces = {}) {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", "test melt");
  melt.Val = oxides;
  melt.Volatiles[volH].value = h2o;
  melt.Volatiles[volCplus].value = co2;
  for (const auto& [symbol, ppm] : traces) melt.Trace_elements[static_cast<size_t>(TraceIndex(symbol))].value = ppm;
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  return melt;
}

TAssemblage WithMelt(const TAnalysis& melt, double pBar) {
  TAssemblage a;
  a.Name = "test";
  a.Data.push_back(melt);
  a.Parameters.pressure.value = pBar;  // the engines hold bar while models run
  return a;
}

const TAnalysis& PhaseOf(const TAssemblage& a, const std::string& phase) {
  for (const auto& x : a.Data)
    if (x.Phase == phase) return x;
  throw std::runtime_error("no phase " + phase);
}

constexpr std::array<double, NOxides> kDefault{50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr std::array<double, NOxides> kRhyolite{76, 0.1, 12.5, 0, 1.0, 0.05, 0.1, 0.6, 3.8, 4.8, 0.02, 0};
constexpr std::array<double, NOxides> kAndesite{55.5, 1.4, 16.0, 1.0557, 8.55, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01};
constexpr std::array<double, NOxides> kSilicaPoor{38, 2, 14, 0, 13, 0.2, 12, 14, 3.5, 1.5, 0.8, 0};

// The program's default melt with 3 wt% H2O and 1000 ppm CO2, and a wet rhyolite.
TAnalysis WetDefault() { return WorkingMelt(kDefault, 3, 1000); }
TAnalysis WetRhyolite() { return WorkingMelt(kRhyolite, 5, 500); }

constexpr double T1200 = 1473.15, T850 = 1123.15, T1100 = 1373.15;

double WtH2O(const TAnalysis& a) { return a.Volatiles[volH].value * 9; }
double PpmCO2(const TAnalysis& a) { return a.Volatiles[volCplus].value * 44.01 * 10000; }
double Ppm(double sMoles) { return sMoles * 32.06 * 10000; }

class SaturationModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext();
    ctx->SyncRunState();
  }
  TRegistry& Reg() { return ctx->Registry(); }
  TRunState& State() { return Reg().State; }
  TModel& Sat(const std::string& name) {
    TModel* m = Reg().SaturationModels.getByName(name);
    if (m == nullptr) throw std::runtime_error("no saturation model " + name);
    return *m;
  }
  TModel& InSet(int phase, const std::string& name) {
    TModel* m = Reg().MineralSet(phase).getByName(name);
    if (m == nullptr) throw std::runtime_error("no model " + name);
    return *m;
  }
  TModel& Fluid(const std::string& name) { return InSet(phFluid, name); }
  double Psat(TModel& m, const TAnalysis& melt, double T) {
    double P = -1;
    m.Get_Sat_Pressure(WithMelt(melt, 1), T, P);
    return P;
  }
  std::unique_ptr<TContext> ctx;
};

// ---- Fluid saturation pressures ----

struct TPsatCase {
  const char* model;
  bool fluidSet;  // the model of the Fluid set, else of the saturation set
  const char* melt;
  double T, P;    // K, bar (saturation_reference.py)
  double tol;     // bar
};

TAnalysis NamedMelt(const std::string& name) {
  if (name == "wet default") return WetDefault();
  if (name == "wet rhyolite") return WetRhyolite();
  if (name == "0.5 wt% H2O") return WorkingMelt(kDefault, 0.5, 0);
  if (name == "3 wt% H2O") return WorkingMelt(kDefault, 3, 0);
  if (name == "20 wt% H2O") return WorkingMelt(kDefault, 20, 0);
  if (name == "30 wt% H2O") return WorkingMelt(kDefault, 30, 0);
  if (name == "1 wt% CO2") return WorkingMelt(kDefault, 0.5, 10000);
  if (name == "38 wt% SiO2") return WorkingMelt(kSilicaPoor, 2, 2000);
  if (name == "nearly dry rhyolite") return WorkingMelt(kRhyolite, 0.13, 0);
  throw std::runtime_error("no melt " + name);
}

// VolatileCalc's own search steps to within its precision (3 bar) / 30; the others bisect tightly.
const std::vector<TPsatCase> kPsat = {
    {"Moore et al. 1998", false, "wet default", T1200, 801.344215, 1e-4},
    {"Pure H2O", true, "wet default", T1200, 801.344215, 1e-4},
    {"Newman & Lowenstern 2002", false, "wet default", T1200, 2483.474410, 0.15},
    {"VolatileCalc 2002", true, "wet default", T1200, 2483.474410, 0.15},
    {"Iacono-Marziano et al 2012", false, "wet default", T1200, 1866.812493, 1e-4},
    {"Iacono-Marziano et al 2012", true, "wet default", T1200, 1866.812493, 1e-4},
    {"Moore et al. 1998", false, "wet rhyolite", T850, 1363.130293, 1e-4},
    {"Newman & Lowenstern 2002", false, "wet rhyolite", T850, 2190.965499, 0.15},
    {"Iacono-Marziano et al 2012", false, "wet rhyolite", T850, 6615.672260, 1e-3},
    // A start below 50 bar, which a search stepping by 1 % of its start from the start cannot leave.
    {"Moore et al. 1998", false, "0.5 wt% H2O", T1200, 39.458298, 1e-5},
    // Far more water than a magma holds (the water activity of Pletchov & Gerya 1998 asks for it): a
    // search started near the usual root would start where the equations give no melt.
    {"Moore et al. 1998", false, "20 wt% H2O", T1200, 13903.379289, 1e-3},
    {"Moore et al. 1998", false, "30 wt% H2O", T1200, 19943.735003, 1e-3},
    // CO2-rich: the plain fixed-point iteration diverges, and VolatileCalc's steps from the rhyolite
    // start do not reach the root in 100 rounds.
    {"Newman & Lowenstern 2002", false, "1 wt% CO2", T1200, 12025.448109, 0.15},
    {"Iacono-Marziano et al 2012", false, "1 wt% CO2", T1200, 9298.347573, 1e-3},
    // VolatileCalc's steps (at most 1 % of the start, halved at each turn) use up their 100 rounds:
    // the root is bracketed instead.
    {"Newman & Lowenstern 2002", false, "nearly dry rhyolite", 973.15, 1.1109035317, 1e-7},
    // Basalt branch with SiO2 taken as 40 in the composition terms.
    {"Newman & Lowenstern 2002", false, "38 wt% SiO2", T1200, 1472.188722, 0.15},
    // Water alone: the equation of state's a terms taken from atm to bar. Left in atm, these came out
    // 0.22 % (1100 C) and 0.16 % (1200 C) low, as against VolatileCalc itself.
    {"Newman & Lowenstern 2002", false, "3 wt% H2O", T1100, 870.957278, 0.15},
    {"Newman & Lowenstern 2002", false, "3 wt% H2O", T1200, 844.787624, 0.15},
};

// Water alone, no CO2: VolatileCalc's pure-H2O case. A rhyolite with 6 wt% H2O (its oxides 94 wt%,
// so that nothing is renormalised) saturates at 1.9-2.0 kbar at 800 degrees C, as the figures of
// Newman & Lowenstern (2002) give it; the fluid model degasses it at 1 kbar to a pure-water fluid,
// leaving the melt the H2O that saturates it there.
TEST_F(SaturationModels, VolatileCalcTakesAMeltOfWaterAlone) {
  std::array<double, NOxides> oxides = kRhyolite;
  double sum = 0;
  for (double v : oxides) sum += v;
  for (double& v : oxides) v *= 94 / sum;
  const TAnalysis melt = WorkingMelt(oxides, 6, 0);
  ASSERT_NEAR(WtH2O(melt), 6, 1e-9);
  const double T800 = 1073.15;
  for (TModel* m : {&Sat("Newman & Lowenstern 2002"), &Fluid("VolatileCalc 2002")}) {
    SCOPED_TRACE(m->SName);
    const double P = Psat(*m, melt, T800);
    EXPECT_GE(P, 1900);
    EXPECT_LE(P, 2000);
  }
  TAssemblage a = WithMelt(melt, 1000);
  double perMelt = 1, perFluid = 0;
  Fluid("VolatileCalc 2002").get_Melt_Volatiles_at_Sat(a, T800, perMelt, perFluid, 0);
  const TAnalysis& degassed = PhaseOf(a, "Melt");
  EXPECT_LT(WtH2O(degassed), 6);
  EXPECT_EQ(PpmCO2(degassed), 0);
  EXPECT_NEAR(Psat(Fluid("VolatileCalc 2002"), degassed, T800), 1000, 3);
  EXPECT_GT(perFluid, 0);
  EXPECT_EQ(PhaseOf(a, "Fluid").Volatiles[volCplus].value, 0);
}

// A melt that holds more water than dissolves at any pressure (the P/T term of Moore et al. 1998
// turns the solubility of a high-alumina basalt down below 25 wt% at many kbar) has no saturation
// pressure, but degassing it at a pressure leaves it its solubility there (3.212 wt% at 1 kbar and
// 1150 degrees C, the published equation worked out independently).
TEST_F(SaturationModels, MooreDegassesAMeltOversaturatedAtEveryPressure) {
  const std::array<double, NOxides> arc{50.5, 0.9, 18.5, 0, 8.5, 0.17, 6.0, 10.5, 2.8, 0.7, 0.15, 0};
  const TAnalysis melt = WorkingMelt(arc, 30, 0);
  for (TModel* m : {&Sat("Moore et al. 1998"), &Fluid("Pure H2O")}) {
    SCOPED_TRACE(m->SName);
    try {
      Psat(*m, melt, 1423.15);
      ADD_FAILURE() << "a saturation pressure for a melt oversaturated at every pressure";
    } catch (const EModelError_GetComposition& e) {
      EXPECT_NE(std::string(e.what()).find("holds more H2O than dissolves at any pressure up to 100000 bar"),
                std::string::npos)
          << e.what();
    }
    TAssemblage a = WithMelt(melt, 1000);
    double perMelt = 1, perFluid = 0;
    m->get_Melt_Volatiles_at_Sat(a, 1423.15, perMelt, perFluid, 0);
    EXPECT_NEAR(WtH2O(PhaseOf(a, "Melt")), 3.212178, 2e-5);
  }
}

TEST_F(SaturationModels, SaturationPressuresMatchThePublishedEquations) {
  for (const TPsatCase& c : kPsat) {
    SCOPED_TRACE(std::string(c.model) + (c.fluidSet ? " (fluid)" : "") + ", " + c.melt);
    TModel& m = c.fluidSet ? Fluid(c.model) : Sat(c.model);
    EXPECT_NEAR(Psat(m, NamedMelt(c.melt), c.T), c.P, c.tol);
    EXPECT_EQ(m.SError_Message, "");
  }
}

// The default melt with 3 wt% H2O and 1000 ppm CO2 at 1200 degrees C, checked against published
// implementations of the same models: 1863 bar (Iacono-Marziano), 2482 bar (VolatileCalc, basalt),
// 800 bar (Moore, water only). Ours lie within 0.5 %: 1866.8, 2483.5 and 801.3 bar.
TEST_F(SaturationModels, SaturationPressuresAgreeWithPublishedImplementationsWithinHalfAPercent) {
  const TAnalysis melt = WetDefault();
  EXPECT_NEAR(Psat(Sat("Iacono-Marziano et al 2012"), melt, T1200), 1863, 1863 * 0.005);
  EXPECT_NEAR(Psat(Sat("Newman & Lowenstern 2002"), melt, T1200), 2482, 2482 * 0.005);
  EXPECT_NEAR(Psat(Sat("Moore et al. 1998"), melt, T1200), 800, 800 * 0.005);
}

// A water-rich basalt (4.65 wt% H2O, 258 ppm CO2, a tenth of the Fe as Fe2O3, 1200 C), for which a
// public implementation of Iacono-Marziano et al. 2012 gives 1476 bar. The H2O relation alone
// gives 1469.6 bar here, within 0.5 % of it; the published CO2 relation, whose water term
// (-16.4 X(H2O)) lowers the CO2 solubility of a wet melt ninefold, adds 217 bar of CO2. The 14 %
// between the two answers is the CO2 the other implementation barely counts.
TEST_F(SaturationModels, IaconoMarzianoSaturationOfAWaterRichBasaltIsItsWaterAndItsCO2) {
  const std::array<double, NOxides> basalt{
      48.05, 0.69, 15.24, 0.878 * 159.69 / (2 * 71.85), 7.902, 0.17, 9.86, 9.14, 2.59, 0.64, 0.17, 0.02};
  TModel& m = Sat("Iacono-Marziano et al 2012");
  EXPECT_NEAR(Psat(m, WorkingMelt(basalt, 4.65, 258), T1200), 1686.431430, 1e-4);  // saturation_reference.py
  const double waterOnly = Psat(m, WorkingMelt(basalt, 4.65, 0), T1200);
  EXPECT_NEAR(waterOnly, 1469.626319, 1e-4);
  EXPECT_NEAR(waterOnly, 1476, 1476 * 0.005);
}

TEST_F(SaturationModels, VolatileCalcFluidFractionsAddUpToOne) {
  auto& newman = static_cast<TModelSaturation_Newman2002&>(Sat("Newman & Lowenstern 2002"));
  Psat(newman, WetDefault(), T1200);
  EXPECT_NEAR(newman.GH2O, 0.382579402, 1e-4);  // saturation_reference.py
  EXPECT_DOUBLE_EQ(newman.GH2O + newman.GCO2, 1);
  EXPECT_TRUE(newman.basalt);
  Psat(newman, WetRhyolite(), T850);
  EXPECT_FALSE(newman.basalt);
  EXPECT_NEAR(newman.GH2O, 0.697714586, 1e-4);
}

TEST_F(SaturationModels, ADryMeltSaturatesAtNoPressure) {
  const TAnalysis dry = WorkingMelt(kDefault);
  for (const char* name : {"Moore et al. 1998", "Newman & Lowenstern 2002", "Iacono-Marziano et al 2012"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Psat(Sat(name), dry, T1200), 0);
  }
}

// ---- Degassing and re-equilibration ----

struct TDegasCase {
  const char* model;  // of the Fluid set
  const char* melt;
  double T;
  double h2o, co2, xh2o;  // melt H2O wt%, CO2 ppm and fluid H2O mole fraction at 500 bar
};

const std::vector<TDegasCase> kDegas = {
    {"Pure H2O", "wet default", T1200, 2.215222323, 976.870906, 1},
    {"VolatileCalc 2002", "wet default", T1200, 2.172701598, 12.124012, 0.950704831},
    {"Iacono-Marziano et al 2012", "wet default", T1200, 2.348196260, 21.225921, 0.937020283},
    {"Pure H2O", "wet rhyolite", T850, 2.745871855, 491.083257, 1},
    {"VolatileCalc 2002", "wet rhyolite", T850, 2.588381863, 3.141933, 0.991500036},
    {"Iacono-Marziano et al 2012", "wet rhyolite", T850, 1.090890617, 2.895762, 0.994824994},
};

// Element amounts of a melt and a fluid weighted by their mass fractions.
double Bulk(const TAnalysis& melt, double m, const TAnalysis& fluid, double f, int volatile_) {
  return melt.Volatiles[static_cast<size_t>(volatile_)].value * m + fluid.Volatiles[static_cast<size_t>(volatile_)].value * f;
}

TEST_F(SaturationModels, DegassingMatchesThePublishedEquationsAndConservesEveryElement) {
  for (const TDegasCase& c : kDegas) {
    SCOPED_TRACE(std::string(c.model) + ", " + c.melt);
    TModel& m = Fluid(c.model);
    const TAnalysis start = NamedMelt(c.melt);
    TAssemblage a = WithMelt(start, 500);
    double per_melt = 1, per_fluid = 0;
    m.get_Melt_Volatiles_at_Sat(a, c.T, per_melt, per_fluid, 0);
    const TAnalysis& melt = PhaseOf(a, "Melt");
    const TAnalysis& fluid = PhaseOf(a, "Fluid");
    EXPECT_NEAR(WtH2O(melt), c.h2o, 1e-6);
    EXPECT_NEAR(PpmCO2(melt), c.co2, 1e-4);
    EXPECT_NEAR(1 - FluidCO2Number(fluid), c.xh2o, 1e-7);
    EXPECT_EQ(m.SError_Message, "");

    // What the melt lost, the fluid holds: H, C, O and every cation, per unit of the system.
    EXPECT_NEAR(per_melt + per_fluid, 1, 1e-12);
    EXPECT_GT(per_fluid, 0);
    for (int v : {volH, volCplus, volO})
      EXPECT_NEAR(Bulk(melt, per_melt, fluid, per_fluid, v), start.Volatiles[static_cast<size_t>(v)].value, 1e-10)
          << VolatileNames[static_cast<size_t>(v)];
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(melt.Val[i] * per_melt, start.Val[i], 1e-12) << OxideNames[i];
    for (size_t i = 0; i < NOxides; ++i) EXPECT_EQ(fluid.Val[i], 0);
    EXPECT_NEAR(AnalysisMass(fluid), 100, 1e-9);
    EXPECT_NEAR(AnalysisMass(melt), 100, 1e-9);

    // The degassed melt saturates at the pressure it was degassed at.
    double P = 0;
    m.Get_Sat_Pressure(a, c.T, P);
    EXPECT_NEAR(P, 500, m.SName == "VolatileCalc 2002" ? 0.15 : 1e-5);
  }
}

TEST_F(SaturationModels, AMeltBelowSaturationKeepsItsVolatilesBesideAnEmptyFluid) {
  for (const char* name : {"VolatileCalc 2002", "Pure H2O", "Iacono-Marziano et al 2012"}) {
    SCOPED_TRACE(name);
    const TAnalysis start = WetDefault();
    TAssemblage a = WithMelt(start, 5000);
    double per_melt = 0.7, per_fluid = 0;
    Fluid(name).get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 0);
    EXPECT_EQ(PhaseOf(a, "Melt"), start);
    const TAnalysis& fluid = PhaseOf(a, "Fluid");
    EXPECT_EQ(fluid.Name, "test_Fluid");
    EXPECT_EQ(AnalysisMass(fluid), 0);
    EXPECT_EQ(per_melt, 0.7);
    EXPECT_EQ(per_fluid, 0);
  }
}

// A melt degassed at 500 bar beside its fluid, then brought to 300 bar and to 5000 bar with the fluid
// present: at 300 bar more fluid forms, at 5000 bar all of it dissolves again, and the system keeps
// its H, C and O throughout.
TEST_F(SaturationModels, AFluidPresentIsEquilibratedWithTheMeltAndDissolvesIntoAnUndersaturatedOne) {
  for (const char* name : {"VolatileCalc 2002", "Pure H2O", "Iacono-Marziano et al 2012"}) {
    SCOPED_TRACE(name);
    TModel& m = Fluid(name);
    const TAnalysis start = WetDefault();
    TAssemblage a = WithMelt(start, 500);
    double per_melt = 0.8, per_fluid = 0;
    m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 0);
    const double fluidAt500 = per_fluid;

    // Already in equilibrium: nothing moves.
    const TAssemblage at500 = a;
    m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 1);
    EXPECT_NEAR(per_fluid, fluidAt500, 1e-9);
    EXPECT_NEAR(WtH2O(PhaseOf(a, "Melt")), WtH2O(PhaseOf(at500, "Melt")), 1e-7);

    a.Parameters.pressure.value = 300;
    m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 1);
    EXPECT_GT(per_fluid, fluidAt500);
    double P = 0;
    m.Get_Sat_Pressure(a, T1200, P);
    EXPECT_NEAR(P, 300, std::string(name) == "VolatileCalc 2002" ? 0.15 : 1e-5);
    for (int v : {volH, volCplus, volO})
      EXPECT_NEAR(Bulk(PhaseOf(a, "Melt"), per_melt, PhaseOf(a, "Fluid"), per_fluid, v),
                  0.8 * start.Volatiles[static_cast<size_t>(v)].value, 1e-10);

    a.Parameters.pressure.value = 5000;
    m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 1);
    EXPECT_EQ(per_fluid, 0);
    EXPECT_NEAR(per_melt, 0.8, 1e-12);
    const TAnalysis& melt = PhaseOf(a, "Melt");
    for (int v : {volH, volCplus, volO})
      EXPECT_NEAR(melt.Volatiles[static_cast<size_t>(v)].value, start.Volatiles[static_cast<size_t>(v)].value, 1e-10);
    EXPECT_EQ(AnalysisMass(PhaseOf(a, "Fluid")), 0);
  }
}

// The water-only model leaves the melt CO2 alone and a fluid's CO2 stays in the fluid, diluting it.
TEST_F(SaturationModels, PureH2OKeepsTheCO2OfAFluidPresent) {
  TModel& m = Fluid("Pure H2O");
  TAssemblage a = WithMelt(WetDefault(), 500);
  TAnalysis fluid = EmptyFluid();
  fluid.Volatiles[volCplus].value = 100 / 44.01;  // pure CO2
  fluid.Volatiles[volO].value = 2 * 100 / 44.01;
  SetPhase(a, fluid, "Fluid");
  double per_melt = 0.9, per_fluid = 0.1;
  const double c = 0.9 * PhaseOf(a, "Melt").Volatiles[volCplus].value + 0.1 * fluid.Volatiles[volCplus].value;
  m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 1);
  const TAnalysis& f = PhaseOf(a, "Fluid");
  EXPECT_GT(FluidCO2Number(f), 0);
  EXPECT_LT(FluidCO2Number(f), 1);
  EXPECT_NEAR(Bulk(PhaseOf(a, "Melt"), per_melt, f, per_fluid, volCplus), c, 1e-12);
  EXPECT_NEAR(per_melt + per_fluid, 1, 1e-12);
}

// 20 wt% H2O at 50 bar: every search ends, with a number or with its message.
TEST_F(SaturationModels, AVeryWetMeltEndsEverySearchWithAnAnswerOrItsMessage) {
  const TAnalysis wet = WorkingMelt(kDefault, 20, 500);
  for (const char* name : {"VolatileCalc 2002", "Pure H2O", "Iacono-Marziano et al 2012"}) {
    SCOPED_TRACE(name);
    TModel& m = Fluid(name);
    try {
      const double P = Psat(m, wet, T1200);
      EXPECT_TRUE(std::isfinite(P));
      EXPECT_GT(P, 0);
    } catch (const EModelError_GetComposition& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be applied"), std::string::npos) << e.what();
      EXPECT_EQ(m.SError_Message, e.what());
    }
    m.SError_Message.clear();
    TAssemblage a = WithMelt(wet, 50);
    double per_melt = 1, per_fluid = 0;
    m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 0);
    EXPECT_LT(WtH2O(PhaseOf(a, "Melt")), 2);
    EXPECT_GT(per_fluid, 0.15);  // of 16.7 wt% H2O once normalised with the CO2
  }
}

TEST_F(SaturationModels, MeltsAndConditionsTheEquationsCannotTakeAreRefusedWithTheModelsName) {
  TAnalysis empty;
  ClearAnalysis(empty, "Melt", "empty");
  for (const char* name : {"VolatileCalc 2002", "Pure H2O", "Iacono-Marziano et al 2012"}) {
    SCOPED_TRACE(name);
    TModel& m = Fluid(name);
    EXPECT_THROW(Psat(m, empty, T1200), EModelError_GetComposition);
    EXPECT_EQ(m.SError_Message.rfind("Model " + std::string(name) + " cannot be applied to this melt: ", 0), 0u)
        << m.SError_Message;
    TAssemblage a = WithMelt(WetDefault(), 0);
    double per_melt = 1, per_fluid = 0;
    EXPECT_THROW(m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 0), EModelError_GetComposition);
    a.Parameters.pressure.value = 500;
    EXPECT_THROW(m.get_Melt_Volatiles_at_Sat(a, NAN, per_melt, per_fluid, 0), EModelError_GetComposition);
    per_melt = 0;
    EXPECT_THROW(m.get_Melt_Volatiles_at_Sat(a, T1200, per_melt, per_fluid, 1), EModelError_GetComposition);
  }
  // Iacono-Marziano's x(AI) needs CaO, Na2O or K2O.
  std::array<double, NOxides> noAlkali = kDefault;
  noAlkali[oxCaO] = noAlkali[oxNa2O] = noAlkali[oxK2O] = 0;
  TModel& im = Sat("Iacono-Marziano et al 2012");
  EXPECT_THROW(Psat(im, WorkingMelt(noAlkali, 3, 1000), T1200), EModelError_GetComposition);
  EXPECT_NE(im.SError_Message.find("Iacono-Marziano et al 2012 cannot be applied"), std::string::npos);
}

TEST_F(SaturationModels, NewmanAndLowensternAnswersItsFourCalculations) {
  auto& newman = Sat("Newman & Lowenstern 2002");
  const TAssemblage a = WithMelt(WetDefault(), 500);
  double v = 1;
  newman.getMeltH2O(a, 1200, v);
  EXPECT_NEAR(v, 2483.474410, 0.15);
  v = 2;
  newman.getMeltH2O(a, 1200, v);
  EXPECT_NEAR(v, 2.172701598, 1e-6);
  v = 3;
  newman.getMeltH2O(a, 1200, v);
  EXPECT_NEAR(v, 12.124012, 1e-4);
  v = 4;
  newman.getMeltH2O(a, 1200, v);
  EXPECT_NEAR(v, 0.382579402, 1e-4);
  v = 7;
  newman.getMeltH2O(a, 1200, v);
  EXPECT_EQ(v, 7);
  EXPECT_NE(newman.SError_Message.find("choose 1 to 4"), std::string::npos);
}

TEST_F(SaturationModels, OnlyVolatileCalcAsksForItsPressureAndCO2Floor) {
  Reg().ForEachModel([](int, int, TModel* m) {
    EXPECT_EQ(m->needs_100bar_and_10ppm_CO2, m->SName == "VolatileCalc 2002" && m->type_id == TModel_type::Fluid_Composition)
        << m->SName;
  });
}

// ---- Sulfur at sulfide and sulfate saturation ----

struct TSulfurCase {
  const char* model;
  double morb, andesite;  // ppm S, saturation_reference.py
};

// MORB: the default melt, dry, 1200 degrees C, 1 kbar, log fO2 -8. Andesite: FeO* 9.5 wt% with 10 %
// of the Fe as Fe2O3, 2 wt% H2O, 150 ppm Ni, 100 ppm Cu, 1100 degrees C, 2 kbar, log fO2 -8.5. The
// sulfide is the default O'Neill 2021 one.
const std::vector<TSulfurCase> kSulfur = {
    {"O'Neill 2021", 1421.361238, 521.444748},
    {"Li & Ripley 2009", 1536.873123, 679.535215},
    {"Fortin et al. 2015", 1349.650984, 880.198215},
    {"Li & Ripley 2005", 1236.937282, 450.502243},
    {"Smythe et al. 2017", 1583.761324, 431.247568},
    {"Zajacz & Tsay 2019", 7111.326574, 3480.670437},
    {"Ding et al. 2018", 1476.550317, 693.757130},
    {"Wallace & Carmichael 1992", 957.005993, 353.571087},
    {"No S saturation", 1e6, 1e6},
};

TAnalysis Andesite() { return WorkingMelt(kAndesite, 2, 0, {{"Ni", 150}, {"Cu", 100}}); }

TEST_F(SaturationModels, SulfurAtSaturationMatchesThePublishedEquations) {
  ASSERT_EQ(kSulfur.size(), 9u);
  const TAssemblage morb = WithMelt(WorkingMelt(kDefault), 1000), andesite = WithMelt(Andesite(), 2000);
  for (const TSulfurCase& c : kSulfur) {
    SCOPED_TRACE(c.model);
    TModel& m = Sat(c.model);
    double S = -1;
    State().CurrentLgfO2 = -8;
    m.getMeltS(morb, T1200, 1, S);
    EXPECT_NEAR(Ppm(S), c.morb, c.morb * 1e-8);
    State().CurrentLgfO2 = -8.5;
    m.getMeltS(andesite, T1100, 2, S);
    EXPECT_NEAR(Ppm(S), c.andesite, c.andesite * 1e-8);
    EXPECT_EQ(m.SError_Message, "");
  }
  EXPECT_EQ(PhaseOf(andesite, "Melt"), Andesite());  // not changed
  EXPECT_EQ(andesite.Data.size(), 1u);
}

// The MORB at 1 kbar against published implementations, which count the cations without Cr: 1428 and
// 1572 ppm. Counting Cr among the cations gives 0.5 % less (O'Neill) and 0.75 % more (Smythe).
TEST_F(SaturationModels, SulfideSaturationAgreesWithPublishedImplementationsWithinTheirCationBasis) {
  const TAssemblage morb = WithMelt(WorkingMelt(kDefault), 1000);
  double S = 0;
  Sat("O'Neill 2021").getMeltS(morb, T1200, 1, S);
  EXPECT_NEAR(Ppm(S) / 1428, 0.995, 0.003);
  Sat("Smythe et al. 2017").getMeltS(morb, T1200, 1, S);
  EXPECT_NEAR(Ppm(S) / 1572, 1.0075, 0.003);
}

// Smythe et al. 2017 needs a sulfide with its Ni and Cu: with none chosen it takes the default and
// stores it as the choice; a chosen Fe sulfide is replaced by the default for Smythe only.
TEST_F(SaturationModels, TheSulfideOfTheSCSSModelsFollowsTheChoiceRules) {
  const TAssemblage andesite = WithMelt(Andesite(), 2000);
  TModelRef& chosen = State().SelectedMineralModels[phSulfide - 1];
  chosen = {};
  double S = 0;
  Sat("Smythe et al. 2017").getMeltS(andesite, T1100, 2, S);
  EXPECT_NEAR(Ppm(S), 431.247568, 1e-6);
  EXPECT_EQ(Reg().Resolve(chosen), &InSet(phSulfide, "O'Neill 2021"));

  chosen = Reg().RefOf(&InSet(phSulfide, "Fe Sulfide"));
  Sat("Smythe et al. 2017").getMeltS(andesite, T1100, 2, S);
  EXPECT_NEAR(Ppm(S), 431.247568, 1e-6);
  EXPECT_EQ(Reg().Resolve(chosen), &InSet(phSulfide, "Fe Sulfide"));
  // Wallace & Carmichael takes the chosen pure FeS: X(FeS) = 1 instead of 0.66, and X(S) goes with
  // X(FeS)^0.6.
  State().CurrentLgfO2 = -8.5;
  Sat("Wallace & Carmichael 1992").getMeltS(andesite, T1100, 2, S);
  const double XFeS = 0.7582859368 / (0.7582859368 + 0.1729424066 + 0.2217210341);
  EXPECT_NEAR(Ppm(S) / 353.571087, std::pow(XFeS, -0.6), 1e-3);
}

// A sulfide of a given Ni content, for the Ni correction of Ding et al. 2018.
class TNickelSulfide : public TModel {
 public:
  explicit TNickelSulfide(double niWt) : niWt_(niWt) {
    SName = "test Ni sulfide";
    type_id = TModel_type::Sulfide_Composition;
    trace_allow = true;
  }
  void Get_Mineral_Composition(TAssemblage& a, double, double& minal) override {
    TAnalysis s;
    ClearAnalysis(s, "Sulfide", "");
    s.Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value = niWt_ / 58.69;
    s.Val[oxFeO] = (100 - niWt_ * (1 + 32.06 / 58.69)) / (55.85 + 32.06);
    SetPhase(a, s, "Sulfide");
    minal = 1;
  }

 private:
  double niWt_;
};

TEST_F(SaturationModels, Ding2018DividesTheSCSSOnlyAbove8Point5WtPercentNiInTheSulfide) {
  const TAssemblage morb = WithMelt(WorkingMelt(kDefault), 1000);
  auto ding = [&](double niWt) {
    TSetOfModels& set = Reg().MineralSet(phSulfide);
    TModel* m = Reg().Add(set, std::make_unique<TNickelSulfide>(niWt));
    State().SelectedMineralModels[phSulfide - 1] = Reg().RefOf(m);
    double S = 0;
    Sat("Ding et al. 2018").getMeltS(morb, T1200, 1, S);
    return Ppm(S);
  };
  EXPECT_NEAR(ding(8.5), 1476.550317, 1e-6);
  EXPECT_NEAR(ding(10), 1476.550317 / (0.0013 * 100 - 0.0109 * 10 + 1), 1e-6);
}

TEST_F(SaturationModels, NoSSaturationNeverCapsTheMeltSulfur) {
  double S = 0;
  Sat("No S saturation").getMeltS(WithMelt(WorkingMelt(kRhyolite, 6, 0), 1), 900, 10, S);
  EXPECT_DOUBLE_EQ(S, 100 / 32.06);
}

TEST_F(SaturationModels, SulfurModelsRefuseAMeltTheirEquationsCannotTakeWithTheirName) {
  std::array<double, NOxides> noFeO = kDefault, noCaO = kDefault;
  noFeO[oxFeO] = 0;
  noCaO[oxCaO] = 0;
  struct TRefusal {
    const char* model;
    TAnalysis melt;
    double lgfO2;
  };
  const std::vector<TRefusal> cases = {
      {"O'Neill 2021", WorkingMelt(noFeO), -8},
      {"Smythe et al. 2017", WorkingMelt(noFeO), -8},  // its sulfide needs the melt FeO
      {"Li & Ripley 2005", WorkingMelt(noFeO), -8},
      {"Zajacz & Tsay 2019", WorkingMelt(noCaO), -8},
      {"Wallace & Carmichael 1992", WorkingMelt(kDefault), -1000},  // no log fO2 computed
  };
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.model);
    TModel& m = Sat(c.model);
    State().CurrentLgfO2 = c.lgfO2;
    double S = 7;
    EXPECT_THROW(m.getMeltS(WithMelt(c.melt, 1000), T1200, 1, S), EModelError_GetComposition);
    EXPECT_EQ(S, 7);
    EXPECT_EQ(m.SError_Message.rfind("Model " + std::string(c.model) + " cannot be applied to this melt: ", 0), 0u)
        << m.SError_Message;
  }
}

// ---- Sulfide and sulfate compositions ----

TEST_F(SaturationModels, ONeill2021SulfideMatchesThePublishedExchangeAndIsPureFeSWithoutNiAndCu) {
  TAssemblage a = WithMelt(Andesite(), 2000);
  double minal = 0;
  InSet(phSulfide, "O'Neill 2021").Get_Mineral_Composition(a, T1100, minal);
  const TAnalysis& s = PhaseOf(a, "Sulfide");
  EXPECT_NEAR(s.Val[oxFeO], 0.7582859368, 1e-9);
  EXPECT_NEAR(s.Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value, 0.1729424066, 1e-9);
  EXPECT_NEAR(s.Trace_elements[static_cast<size_t>(TraceIndex("Cu"))].value, 0.2217210341, 1e-9);
  EXPECT_NEAR(s.Volatiles[volSminus].value, 1.0420888605, 1e-9);
  EXPECT_NEAR(minal, 0.8142857143, 1e-9);
  EXPECT_EQ(s.Name, "test_Sulfide");
  EXPECT_EQ(PhaseOf(a, "Melt"), Andesite());

  TAssemblage plain = WithMelt(WorkingMelt(kDefault), 1000), fes = plain;
  InSet(phSulfide, "O'Neill 2021").Get_Mineral_Composition(plain, T1200, minal);
  EXPECT_EQ(minal, 1);
  InSet(phSulfide, "Fe Sulfide").Get_Mineral_Composition(fes, T1200, minal);
  EXPECT_EQ(minal, 1);
  const TAnalysis& pure = PhaseOf(fes, "Sulfide");
  EXPECT_NEAR(pure.Val[oxFeO], 100 / (55.85 + 32.06), 1e-12);
  EXPECT_NEAR(pure.Volatiles[volSminus].value, 100 / (55.85 + 32.06), 1e-12);
  for (size_t i = 0; i < NOxides; ++i) EXPECT_EQ(pure.Und[i], i != oxFeO) << OxideNames[i];
  EXPECT_NEAR(PhaseOf(plain, "Sulfide").Val[oxFeO], pure.Val[oxFeO], 1e-12);
}

TEST_F(SaturationModels, Kiseeva2015SulfideIsTheFixedPointOfItsPartitionCoefficients) {
  const TAnalysis melt = WorkingMelt(kAndesite, 2, 0, {{"Ni", 150}, {"Cu", 100}, {"Co", 40}, {"Zn", 80}, {"Pb", 5}, {" V", 200}});
  TAssemblage a = WithMelt(melt, 2000);
  double minal = 0;
  TModel& kw = InSet(phSulfide, "Kiseeva & Wood 2015");
  kw.Get_Mineral_Composition(a, T1100, minal);
  EXPECT_EQ(kw.SError_Message, "");
  const TAnalysis& s = PhaseOf(a, "Sulfide");
  auto tr = [&](const char* e) { return s.Trace_elements[static_cast<size_t>(TraceIndex(e))].value; };
  // saturation_reference.py; the iteration stops when Fe changes by less than 1e-6 wt%.
  const double tol = 1e-6;
  EXPECT_NEAR(s.Val[oxFeO], 0.5161666055, tol);
  EXPECT_NEAR(tr("Ni"), 0.3976227151, tol);
  EXPECT_NEAR(tr("Cu"), 0.2403536188, tol);
  EXPECT_NEAR(tr("Co"), 0.0031134709, tol * 0.01);
  EXPECT_NEAR(tr("Zn"), 0.0000976376, 1e-10);
  EXPECT_NEAR(tr("Pb"), 0.0000693272, 1e-10);
  EXPECT_NEAR(tr(" V"), 0.0000186823, 1e-10);
  EXPECT_NEAR(s.Volatiles[volO].value, 0.0559810414, tol);
  EXPECT_NEAR(s.Volatiles[volSminus].value, 0.9812935480, tol);
  EXPECT_NEAR(minal, 0.5648639066, tol);
}

TEST_F(SaturationModels, SulfateIsPureAnhydrite) {
  TAssemblage a = WithMelt(WorkingMelt(kDefault), 1000);
  double minal = 0;
  InSet(phSulfate, "Ca sulphate").Get_Mineral_Composition(a, T1200, minal);
  const TAnalysis& s = PhaseOf(a, "Sulfate");
  const double unit = 100 / (40.08 + 32.06 + 64);
  EXPECT_NEAR(s.Val[oxCaO], unit, 1e-12);
  EXPECT_NEAR(s.Volatiles[volSplus].value, unit, 1e-12);
  EXPECT_NEAR(s.Volatiles[volO].value, 4 * unit, 1e-12);
  EXPECT_EQ(minal, 1);
  for (size_t i = 0; i < NOxides; ++i) EXPECT_EQ(s.Und[i], i != oxCaO) << OxideNames[i];
}

}  // namespace
}  // namespace magmarin
