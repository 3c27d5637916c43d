// Melt oxidation state: Fe2+/Fe3+ and log fO2 for the six Fe models, S6+/ST for the four S models,
// and Feratio_Calc. Independent numbers come from tests/chemistry/redox_reference.py, which
// evaluates the published equations on oxide wt% without the program's conversions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

#include "chemistry/fo2.h"
#include "core/exceptions.h"
#include "redox_fixture.h"

namespace magmarin {
namespace {

using testing_redox::OxidationRef;
using testing_redox::RedoxParameters;
using testing_redox::RedoxRegistry;

const double T1200 = 1200 + 273.15;
const char* const FeModels[] = {"Sack et al. 1980",        "Kilinc et al. 1983",
                                "Kress & Carmichael 1988", "Kress & Carmichael 1991",
                                "Borisov & Shapkin 1990",  "Borisov et al 2018"};
const char* const SModels[] = {"Jugo 2009", "O'Neill & Mavrogenes 2022", "Nash et al 2019",
                               "Boulliung & Wood 2023"};

// A melt in gram-atoms per 100 g from oxide wt%, with Fe2+/Fe3+ = r (atoms) and S2- in ppm.
TAnalysis MeltAtoms(const TAnalysisNumbers& wt, double r, double sPpm = 0) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  for (size_t i = 0; i < NOxides; ++i) a.Val[i] = wt[i] / (CationMasses[i] + 16 * OxygenPerCation[i]);
  const double fe = a.Val[oxFe2O3] + a.Val[oxFeO];
  a.Val[oxFe2O3] = fe / (r + 1);
  a.Val[oxFeO] = fe - a.Val[oxFe2O3];
  a.Volatiles[volSminus].value = sPpm / 1e4 / 32.06;
  return a;
}

const TAnalysisNumbers DefaultMelt = {50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
const TAnalysisNumbers Andesite = {60, 0.8, 17, 2, 4, 0.1, 3, 6, 4, 1.5, 0.2, 0.01};

class OxidationState : public ::testing::Test {
 protected:
  std::unique_ptr<TRegistry> reg = RedoxRegistry();
  TOxidationState ox{*reg};

  TParameters Setup(const std::string& fe, const std::string& buffer = "QFM", double shift = 0,
                    const std::string& s = "Jugo 2009") {
    TParameters p = RedoxParameters(*reg, fe, s, buffer, shift);
    ox.FO2Init(p);
    ox.SetBufShift(p.fugacity.NBuf, shift);
    return p;
  }
  double BufferLgfO2(const std::string& name, double T, double P, double shift = 0) {
    return reg->BufferModels.getItem(name)->getLgfO2FromBuffer(shift, T, P);
  }
};

TEST_F(OxidationState, Kress1991AgreesWithThePublishedEquation) {
  // redox_reference.py: Kress & Carmichael 1991 eq. 7 with Frost's QFM, default melt, 1200 C.
  struct TCase {
    double P, fe2fe3;
  };
  const TCase cases[] = {{1, 5.29993215}, {5000, 5.58527131}, {10000, 5.80962811}};
  TParameters p = Setup("Kress & Carmichael 1991");
  for (const TCase& c : cases) {
    ox.SumFO2Calc(MeltAtoms(DefaultMelt, 9), p);
    EXPECT_NEAR(ox.FeRatCalc(T1200, p, c.P), c.fe2fe3, 1e-4 * c.fe2fe3) << c.P;
  }
  // The ratio the melt holds does not enter: total iron counts as FeO.
  ox.SumFO2Calc(MeltAtoms(DefaultMelt, 1.5), p);
  EXPECT_NEAR(ox.FeRatCalc(T1200, p, 1), 5.29993215, 1e-4 * 5.3);
}

// The other five Fe models against their equations, evaluated by redox_reference.py on oxide
// fractions with total iron as FeO: QFM at 1200 C, 1 bar and 5 kbar (the pressure enters through
// the buffer only), the default melt and an andesite.
TEST_F(OxidationState, FeModelsAgreeWithTheirEquations) {
  struct TCase {
    const char* model;
    double basalt1, basalt5000, andesite1, andesite5000;
  };
  const TCase cases[] = {
      {"Sack et al. 1980", 7.080248486, 5.869836898, 5.250489433, 4.352886295},
      {"Kilinc et al. 1983", 6.6476866, 5.509471731, 6.819721655, 5.652050997},
      {"Kress & Carmichael 1988", 6.283516989, 5.161607383, 6.84226634, 5.619345672},
      {"Borisov & Shapkin 1990", 10.94233974, 9.130869239, 7.350334386, 6.307453954},
      {"Borisov et al 2018", 6.55894965, 5.48992462, 7.440181026, 6.227526536},
  };
  for (const TCase& c : cases) {
    TParameters p = Setup(c.model);
    const std::pair<const TAnalysisNumbers*, std::array<double, 2>> melts[] = {
        {&DefaultMelt, {c.basalt1, c.basalt5000}}, {&Andesite, {c.andesite1, c.andesite5000}}};
    for (const auto& [wt, expected] : melts) {
      ox.SumFO2Calc(MeltAtoms(*wt, 9), p);
      EXPECT_NEAR(ox.FeRatCalc(T1200, p, 1), expected[0], 1e-6 * expected[0]) << c.model;
      EXPECT_NEAR(ox.FeRatCalc(T1200, p, 5000), expected[1], 1e-6 * expected[1]) << c.model;
    }
  }
}

TEST_F(OxidationState, FO2InitCopiesTheModelConstants) {
  TParameters p = Setup("Borisov et al 2018");
  EXPECT_EQ(ox.aFO2, 0.207);
  EXPECT_EQ(ox.bFO2, 4633.3);
  EXPECT_EQ(ox.cFO2, -1.852);
  p.fugacity.ModFor_Fe_Oxidation = OxidationRef(*reg, "Jugo 2009");  // not an Fe model: unchanged
  ox.FO2Init(p);
  EXPECT_EQ(ox.aFO2, 0.207);
  ox.SetBufShift(*reg->BufferModels.getItem("QFM"), 1);
  EXPECT_NEAR(ox.bBuf1, 20.11308079 + std::log(10.0), 1e-12);
}

// For every Fe model, the ratio set at a buffer gives back the buffer's log fO2.
TEST_F(OxidationState, FeRatioAndLgfO2InvertEachOther) {
  const double pressures[] = {1, 5000, 10000};
  const TAnalysisNumbers* melts[] = {&DefaultMelt, &Andesite};
  for (const char* model : FeModels)
    for (const TAnalysisNumbers* wt : melts)
      for (double P : pressures)
        for (double shift : {0.0, 2.0}) {
          TParameters p = Setup(model, shift == 0 ? "QFM" : "Ni-NiO", shift);
          TAnalysis melt = MeltAtoms(*wt, 9);
          ox.SumFO2Calc(melt, p);
          const double r = ox.FeRatCalc(T1200, p, P);
          ASSERT_GT(r, 0) << model;
          TAnalysis equilibrated = MeltAtoms(*wt, r);
          ox.SumFO2Calc(equilibrated, p);
          const double expected = BufferLgfO2(shift == 0 ? "QFM" : "Ni-NiO", T1200, P, shift);
          EXPECT_NEAR(ox.FO2Calc(equilibrated.Val, T1200, p, P), expected, 1e-9)
              << model << " at " << P << " bar";
        }
}

TEST_F(OxidationState, RatioAtAGivenLgfO2InvertsAtOneBar) {
  for (const char* model : FeModels) {
    TParameters p = Setup(model);
    const double lg = BufferLgfO2("QFM", 1350, 1) + 1;
    ox.SumFO2Calc(MeltAtoms(DefaultMelt, 9), p);
    const double r = ox.FeRatCalc(1350, lg, p);
    TAnalysis equilibrated = MeltAtoms(DefaultMelt, r);
    ox.SumFO2Calc(equilibrated, p);
    EXPECT_NEAR(ox.FO2Calc(equilibrated.Val, 1350, p, 1), lg, 1e-9) << model;
    // ... and equals the buffer form at the same fO2 and 1 bar
    TParameters b = Setup(model, "QFM", 1);
    ox.SumFO2Calc(MeltAtoms(DefaultMelt, 9), b);
    EXPECT_NEAR(ox.FeRatCalc(1350, b, 1), r, 1e-9 * r) << model;
  }
}

TEST_F(OxidationState, MoreOxidisingMeansLessFerrousIron) {
  for (const char* model : FeModels) {
    TParameters low = Setup(model, "QFM", -1);
    ox.SumFO2Calc(MeltAtoms(DefaultMelt, 9), low);
    const double rLow = ox.FeRatCalc(T1200, low, 1);
    TParameters high = Setup(model, "QFM", 2);
    const double rHigh = ox.FeRatCalc(T1200, high, 1);
    EXPECT_GT(rLow, rHigh) << model;
    // a basalt at QFM holds between 3 and 30 % of its iron as Fe3+
    TParameters qfm = Setup(model);
    const double fe3 = 1 / (1 + ox.FeRatCalc(T1200, qfm, 1));
    EXPECT_GT(fe3, 0.03) << model;
    EXPECT_LT(fe3, 0.3) << model;
  }
}

TEST_F(OxidationState, MissingBufferAbortsWithAMessage) {
  TParameters p = Setup("Kress & Carmichael 1991");
  p.fugacity.NBuf = TModelRef{};
  ox.SumFO2Calc(MeltAtoms(DefaultMelt, 9), p);
  EXPECT_THROW(ox.FeRatCalc(T1200, p, 1), FatalError);
  EXPECT_FALSE(reg->State.CalcErrorMessage.empty());
}

// ---- sulfur ----

TEST_F(OxidationState, JugoKeepsTheNaturalExponential) {
  TParameters p = Setup("Borisov et al 2018", "QFM", 0, "Jugo 2009");
  TAnalysis melt = MeltAtoms(DefaultMelt, 9, 1000);
  double x2 = -5;
  EXPECT_NEAR(ox.SRatCalc(melt, 2.89 / 2.23, T1200, 1, p, x2), 0.5, 1e-12);
  EXPECT_NEAR(x2, 0.5, 1e-12);
  // redox_reference.py, Jugo 2009: 1 / (1 + e^(2.89 - 2.23 dFMQ)); 0.3407 at FMQ + 1 as public sulfur
  // libraries give it (the base-10 relation would give 0.1795)
  EXPECT_NEAR(ox.SRatCalc(melt, 1, T1200, 1, p, x2), 0.340739611549, 1e-10);
  EXPECT_NEAR(ox.SRatCalc(melt, 0, T1200, 1, p, x2), 0.052650118435, 1e-10);
}

TEST_F(OxidationState, SulfurModelsAgreeWithTheirEquations) {
  // redox_reference.py: default melt, Fe3+/FeT = 0.1, 1000 ppm S2-, 1200 C, 1 bar, QFM + 1.
  struct TCase {
    const char* model;
    double s6;
  };
  const TCase cases[] = {{"O'Neill & Mavrogenes 2022", 0.529011576417},
                         {"Nash et al 2019", 0.007237945376},
                         {"Boulliung & Wood 2023", 0.407451358316}};
  TAnalysis melt = MeltAtoms(DefaultMelt, 9, 1000);
  for (const TCase& c : cases) {
    TParameters p = Setup("Borisov et al 2018", "QFM", 0, c.model);
    double x2 = -5;
    EXPECT_NEAR(ox.SRatCalc(melt, 1, T1200, 1, p, x2), c.s6, 1e-7) << c.model;
    EXPECT_NEAR(x2, 1 - c.s6, 1e-7) << c.model;
  }
}

TEST_F(OxidationState, UnusableSulfurResultsReturnMinusOne) {
  double x2 = -5;
  // No model chosen: -1 and the S2- fraction untouched.
  TParameters none = Setup("Borisov et al 2018", "QFM", 0, "nobody");
  EXPECT_EQ(ox.SRatCalc(MeltAtoms(DefaultMelt, 9), 1, T1200, 1, none, x2), -1);
  EXPECT_EQ(x2, -5);
  // A melt without iron leaves Nash et al. with 0/0: not a fraction.
  TParameters nash = Setup("Borisov et al 2018", "QFM", 0, "Nash et al 2019");
  TAnalysis noIron = MeltAtoms(DefaultMelt, 9);
  noIron.Val[oxFe2O3] = noIron.Val[oxFeO] = 0;
  EXPECT_EQ(ox.SRatCalc(noIron, 1, T1200, 1, nash, x2), -1);
  // Only ferric or only ferrous iron are still usable limits.
  TAnalysis ferric = MeltAtoms(DefaultMelt, 9);
  ferric.Val[oxFeO] = 0;
  EXPECT_EQ(ox.SRatCalc(ferric, 1, T1200, 1, nash, x2), 1);
}

TEST_F(OxidationState, SulfurLgfO2InvertsTheSpeciation) {
  for (const char* model : SModels) {
    TParameters p = Setup("Kress & Carmichael 1991", "QFM", 1.2, model);
    // The iron at the buffer and the sulfur split to match, repeated until both settle (each
    // depends a little on the other through the Fe2+ of FeS and, for Nash et al., through Fe3+/Fe2+).
    TAnalysis melt = MeltAtoms(DefaultMelt, 9, 1500);
    const double S = melt.Volatiles[volSminus].value;
    for (int i = 0; i < 20; ++i) {
      ox.SumFO2Calc(melt, p);
      const double r = ox.FeRatCalc(T1200, p, 3000);
      const double fe = melt.Val[oxFe2O3] + melt.Val[oxFeO];
      melt.Val[oxFe2O3] = fe / (r + 1);
      melt.Val[oxFeO] = fe - melt.Val[oxFe2O3];
      double x2 = 0;
      const double s6 = ox.SRatCalc(melt, 1.2, T1200, 3000, p, x2);
      ASSERT_GT(s6, 0) << model;
      ASSERT_LT(s6, 1) << model;
      melt.Volatiles[volSminus].value = S * x2;
      melt.Volatiles[volSplus].value = S * s6;
    }
    EXPECT_NEAR(ox.FO2Calc_S(melt, T1200, 3000, p), BufferLgfO2("QFM", T1200, 3000, 1.2), 1e-6) << model;
  }
  TParameters p = Setup("Kress & Carmichael 1991", "QFM", 0, "Jugo 2009");
  EXPECT_EQ(ox.FO2Calc_S(MeltAtoms(DefaultMelt, 9, 1000), T1200, 1, p), -1000);  // no S6+: undefined
}

// ---- Feratio_Calc ----

// An olivine model that always gives the same forsterite fraction.
class TFixedOlivine : public TModel {
 public:
  explicit TFixedOlivine(double fo) : fo_(fo) { SName = "fixed olivine"; }
  void Get_Mineral_Composition(TAssemblage&, double, double& minal) override { minal = fo_; }

 private:
  double fo_;
};

class FeratioCalc : public OxidationState {
 protected:
  TAssemblage a;
  void SetUp() override {
    a.Name = "sample";
    a.current_analysis = 7;
    a.Parameters.pressure.value = 1;  // bar, as the engines hold it
    TAnalysis other = EmptyAnalysis();
    other.Phase = "Olivine";
    a.Data.push_back(other);
    a.Data.push_back(MeltAtoms(DefaultMelt, 4));
  }
  TAnalysis& Melt() { return a.Data[1]; }
  double TotalFe() { return Melt().Val[oxFe2O3] + Melt().Val[oxFeO]; }
};

TEST_F(FeratioCalc, ConstantRatio) {
  TParameters p = Setup("Borisov et al 2018");
  p.fugacity.buffer = false;
  p.fugacity.Fe_ratio = true;
  p.fugacity.Fe2_Fe3_const = 9;
  Melt().Val[oxFe2O3] = 0.3;
  Melt().Val[oxFeO] = 0.7;
  Feratio_Calc(a, p, T1200, ox);
  EXPECT_NEAR(Melt().Val[oxFe2O3], 0.1, 1e-15);
  EXPECT_NEAR(Melt().Val[oxFeO], 0.9, 1e-15);
}

TEST_F(FeratioCalc, RatioFromOlivine) {
  reg->Add(reg->MineralSet(phOlivine), std::make_unique<TFixedOlivine>(0.9));
  reg->State.SelectedMineralModels[0] = TModelRef::Mineral(phOlivine, 0);
  TParameters p = Setup("Borisov et al 2018");
  p.fugacity.buffer = false;
  p.fugacity.Fe3Fo = true;
  p.fugacity.A_fe3Fo = 0.1;  // per cent of Fo: Fe2/Fe3 = 0.1 x 90 - 1 = 8
  p.fugacity.B_Fe3Fo = -1;
  const double fe = TotalFe();
  Feratio_Calc(a, p, T1200, ox);
  EXPECT_NEAR(Melt().Val[oxFeO] / Melt().Val[oxFe2O3], 8, 1e-12);
  EXPECT_NEAR(TotalFe(), fe, 1e-15);
}

TEST_F(FeratioCalc, OlivineRatioAbortsWhenNotPositive) {
  reg->Add(reg->MineralSet(phOlivine), std::make_unique<TFixedOlivine>(0.9));
  reg->State.SelectedMineralModels[0] = TModelRef::Mineral(phOlivine, 0);
  TParameters p = Setup("Borisov et al 2018");
  p.fugacity.buffer = false;
  p.fugacity.Fe3Fo = true;
  const TAnalysis before = Melt();
  EXPECT_THROW(Feratio_Calc(a, p, T1200, ox), FatalError);
  EXPECT_EQ(
      reg->State.CalcErrorMessage,
      "The chosen coefficients (A and B) for the equation Fe2/Fe3=A*Fo+B cannot be used with 7, since the "
      "calculated Fe2/Fe3 value is <= 0. ");
  EXPECT_EQ(Melt(), before);
}

TEST_F(FeratioCalc, OlivineRatioWithoutOlivineModelAborts) {
  TParameters p = Setup("Borisov et al 2018");
  p.fugacity.buffer = false;
  p.fugacity.Fe3Fo = true;
  p.fugacity.B_Fe3Fo = 9;
  EXPECT_THROW(Feratio_Calc(a, p, T1200, ox), FatalError);
  EXPECT_EQ(reg->State.CalcErrorMessage,
            "Inconsistent set of models. Called from Feratio_Calc with Fe3Fo option. Calculation aborted");
}

TEST_F(FeratioCalc, ClosedSystemKeepsTheMelt) {
  TParameters p = Setup("Borisov et al 2018");
  p.fugacity.buffer = false;
  p.fugacity.Fe3_separate = true;
  Melt().Val[oxFe2O3] = 0;
  TAnalysis before = Melt();
  Feratio_Calc(a, p, T1200, ox);
  EXPECT_EQ(Melt(), before);
  a.Data[1] = MeltAtoms(DefaultMelt, 4);
  before = Melt();
  Feratio_Calc(a, p, T1200, ox);
  EXPECT_NEAR(Melt().Val[oxFeO] / Melt().Val[oxFe2O3], 4, 1e-12);
  EXPECT_NEAR(TotalFe(), before.Val[oxFe2O3] + before.Val[oxFeO], 1e-15);
}

TEST_F(FeratioCalc, BufferSetsTheEquilibriumRatio) {
  TParameters p = Setup("Kress & Carmichael 1991");
  a.Parameters.pressure.value = 5000;
  const double fe = TotalFe();
  Feratio_Calc(a, p, T1200, ox);
  // redox_reference.py: Kress & Carmichael 1991 at QFM, 1200 C, 5 kbar
  EXPECT_NEAR(Melt().Val[oxFeO] / Melt().Val[oxFe2O3], 5.58527131, 1e-4 * 5.6);
  EXPECT_NEAR(TotalFe(), fe, 1e-15);
  // No temperature yet: the melt stays as it is.
  TAnalysis before = Melt();
  Feratio_Calc(a, p, 0, ox);
  EXPECT_EQ(Melt(), before);
}

TEST_F(FeratioCalc, AssemblageWithoutMeltIsLeftAlone) {
  a.Data.pop_back();
  TParameters p = Setup("Kress & Carmichael 1991");
  const TAssemblage before = a;
  Feratio_Calc(a, p, T1200, ox);
  EXPECT_EQ(a, before);
}

}  // namespace
}  // namespace magmarin
