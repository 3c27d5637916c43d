// Melt density and viscosity. Expected values come from tests/chemistry/phy_reference.py, which
// evaluates the published equations in python3 directly on oxide wt% (moles = wt% / oxide molar
// mass), independently of the program's element-form conversions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "chemistry/conversions.h"
#include "chemistry/phy.h"

namespace magmarin {
namespace {

// The program's default melt and a rhyolite, oxide wt% in oxide order.
constexpr TAnalysisNumbers DefaultMelt = {50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TAnalysisNumbers Rhyolite = {76.5, 0.1, 12.5, 0.3, 0.9, 0.05, 0.1, 0.6, 3.8, 4.8, 0.02, 0};
// Peralkaline: Na2O + K2O exceed Al2O3 (moles).
constexpr TAnalysisNumbers Peralkaline = {70, 0.5, 8, 0, 5, 0.1, 0.5, 1, 7, 5, 0, 0};

// Oxide wt% (and S- in ppm) to gram-atoms per 100 g, as the engines hold a melt.
TAnalysis InElementForm(const TAnalysisNumbers& wt, double sulfidePpm = 0) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  a.Val = wt;
  a.Volatiles[volSminus].value = sulfidePpm;
  TMoleConversions conv;
  conv.Convert_to_Elements(a);
  conv.wt_atom(a);
  return a;
}

// A melt of SiO2, MgO and CaO given directly as moles (one cation each), so that its SiO2 mole
// fraction is an exact binary ratio.
TAnalysis SilicaMagnesiaLime(double si, double mg, double ca) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  a.Val[oxSiO2] = si;
  a.Val[oxMgO] = mg;
  a.Val[oxCaO] = ca;
  return a;
}

constexpr double K1200 = 1473.15;

TEST(MeltDensity, BothModelsAt1200C) {
  struct Case {
    const char* name;
    TAnalysisNumbers wt;
    double lange, nelson, expansion;
  };
  const Case cases[] = {
      {"default melt", DefaultMelt, 2.69676585097, 2.69226479366, 1.21902851787e-4},
      {"rhyolite", Rhyolite, 2.31145215086, 2.29509191434, 3.7129789065e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnalysis melt = InElementForm(c.wt);
    const TAnalysis before = melt;
    double rho = 0, expansion = 0;
    Density_Calc_Lange(melt, K1200, rho);
    EXPECT_NEAR(rho, c.lange, 1e-9);
    Density_Calc_Nelson(melt, K1200, rho, expansion);
    EXPECT_NEAR(rho, c.nelson, 1e-9);
    EXPECT_NEAR(expansion, c.expansion, 1e-15);
    EXPECT_EQ(melt, before);  // the routines work on their own copy
  }
}

TEST(MeltDensity, NelsonVolumeAtItsReferenceTemperature) {
  // At 1523 K every temperature term is 1, so V = sum of V_k Y_k + 27.2 Y_SiO2 + Y_Fe2O3 (50.32 +
  // 0.00102 T) = 22.9621833478 cm3/mol, and the density is the mean molar mass 61.5661309456 / V.
  double rho = 0, expansion = 0;
  Density_Calc_Nelson(InElementForm(DefaultMelt), 1523, rho, expansion);
  EXPECT_NEAR(rho, 61.5661309456 / 22.9621833478, 1e-9);
}

TEST(MeltDensity, IronOfSulfideLeftOutOfTheMeanMolarMass) {
  // 1000 ppm S- binds 0.1 / 32.06 gram-atoms of Fe, which leave the mole fractions of the mean
  // molar mass but not the volume fractions.
  double rho = 0;
  Density_Calc_Lange(InElementForm(DefaultMelt, 1000), K1200, rho);
  EXPECT_NEAR(rho, 2.69589914647, 1e-9);
}

TEST(MeltViscosity, BasaltAndRhyoliteAtTwoTemperatures) {
  struct Case {
    const char* name;
    TAnalysisNumbers wt;
    double T;
    double bottinga, giordano;
  };
  const Case cases[] = {
      // Basalt: X(SiO2) = 0.512, the middle Bottinga & Weill row.
      {"basalt 1200 C", DefaultMelt, 1473.15, 6.83527399789, 7.11658963342},
      {"basalt 1300 C", DefaultMelt, 1573.15, 5.72828701811, 5.49708926745},
      // Rhyolite: X(SiO2) = 0.828, the first row.
      {"rhyolite 800 C", Rhyolite, 1073.15, 15.915882108, 28.2417495219},
      {"rhyolite 1000 C", Rhyolite, 1273.15, 13.4711074164, 22.2049220244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnalysis melt = InElementForm(c.wt);
    double ln = 0;
    Viscosity_Calc_Bottinga(melt, c.T, ln);
    EXPECT_NEAR(ln, c.bottinga, 1e-8);
    Viscosity_Calc_Giordano(melt, c.T, ln);
    EXPECT_NEAR(ln, c.giordano, 1e-8);
  }
}

TEST(MeltViscosity, BottingaRowBoundaries) {
  // At 1200 C; the value of each row for the same melt is given to show which row was taken.
  struct Case {
    double si, mg, ca;
    double expected;  // the row the SiO2 fraction selects
    double other;     // a neighbouring row
  };
  const Case cases[] = {
      {11, 4, 5, 5.2015, 5.8825},         // X = 0.55 exactly: first row, not the second
      {9, 6, 5, 5.1325, 3.6635},          // X = 0.45 exactly: second row, not the first
      {8.99, 6.01, 5, 3.390595, 5.12875}, // X = 0.4495: third row, not the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.si);
    double ln = 0;
    Viscosity_Calc_Bottinga(SilicaMagnesiaLime(c.si, c.mg, c.ca), K1200, ln);
    EXPECT_NEAR(ln, c.expected, 1e-9);
    EXPECT_GT(std::abs(ln - c.other), 0.1);
  }
}

TEST(MeltViscosity, BottingaPeralkalineMeltNotClipped) {
  // Al2O3 < Na2O + K2O: the aluminium term is negative (-0.0876 mol) and the calcium term exceeds
  // the CaO; the sum is still formed.
  double ln = 0;
  Viscosity_Calc_Bottinga(InElementForm(Peralkaline), 1273.15, ln);
  EXPECT_NEAR(ln, 11.8813510409, 1e-8);
}

TEST(MeltViscosity, GiordanoWhereItsTermsChangeSign) {
  // The denominators of c3 and c1 vanish at 280.94 and 437.27 C, the numerators of c3 and c1 at
  // 603.54 and 984.52 C; one temperature in each interval and one on the root of c1.
  const double c1Root = 17.80106 / 0.01808103;
  struct Case {
    double t;
    double expected;
  };
  const Case cases[] = {
      {250, -65.3343195799}, {350, -118.307646383}, {500, 134.632158373},
      {700, 26.0701961873},  {c1Root, 11.7315303278}, {1100, 9.02540303064},
  };
  const TAnalysis melt = InElementForm(DefaultMelt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    double ln = 0;
    Viscosity_Calc_Giordano(melt, c.t + 273.15, ln);
    EXPECT_NEAR(ln, c.expected, 1e-7 * std::max(1.0, std::abs(c.expected)));
  }
}

// Giordano, Russell & Dingwell 2008: the equation on a melt given in mol% (with F2O-1, which the
// program's melts never hold), and a rhyolite dry and with 6 wt% H2O, whose water takes its
// viscosity down by six orders of magnitude at 800 degrees C (10^4.6 Pa s, as measured hydrous
// rhyolites are).
TEST(MeltViscosity, GiordanoRussellDingwell2008) {
  std::array<double, NOxides + 2> mol{};
  mol[oxSiO2] = 70, mol[oxTiO2] = 0.5, mol[oxAl2O3] = 12, mol[oxFeO] = 2, mol[oxMnO] = 0.1, mol[oxMgO] = 1;
  mol[oxCaO] = 2, mol[oxNa2O] = 4, mol[oxK2O] = 3, mol[oxP2O5] = 0.1, mol[NOxides] = 5,
  mol[NOxides + 1] = 0.3;
  EXPECT_NEAR(GRD2008Log10Viscosity(mol, 1073.15), 6.81120057827, 1e-9);

  struct Case {
    double h2o, tC, lnPoise;
  };
  const Case cases[] = {
      {0, 800, 26.9044659128}, {0, 1000, 19.6687866389}, {6, 800, 12.9029293952}, {6, 1000, 9.59753302087}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h2o) + " wt% H2O, " + std::to_string(c.tC) + " C");
    TAnalysis melt = EmptyAnalysis();
    melt.Phase = "Melt";
    melt.Val = Rhyolite;
    melt.Volatiles[volH].value = c.h2o;
    TMoleConversions conv;
    conv.Convert_to_Elements(melt);
    conv.wt_atom(melt);
    double ln = 0;
    Viscosity_Calc_GRD2008(melt, c.tC + 273.15, ln);
    EXPECT_NEAR(ln, c.lnPoise, 1e-7);
    // A melt holding water takes this model whatever dry model is chosen.
    TRunState state;
    for (TModelForViscosity dry : {TModelForViscosity::Bottinga, TModelForViscosity::Giordano}) {
      state.ThreadParameters.ModForVisc = dry;
      CalcMeltProperties(state, melt, c.tC + 273.15);
      if (c.h2o > 0)
        EXPECT_NEAR(state.MeltLnViscosity, c.lnPoise, 1e-7);
      else
        EXPECT_NE(state.MeltLnViscosity, c.lnPoise);
    }
  }
}

TEST(MeltProperties, EnginesCallWritesTheRunState) {
  const TAnalysis melt = InElementForm(DefaultMelt);
  TRunState state;
  state.MeltThermalExpansion = -1;
  state.ThreadParameters.ModForDens = TModelForDensity::Lange;
  state.ThreadParameters.ModForVisc = TModelForViscosity::Giordano;
  CalcMeltProperties(state, melt, K1200);
  EXPECT_NEAR(state.MeltDensity, 2.69676585097, 1e-9);
  EXPECT_EQ(state.MeltThermalExpansion, -1);  // Lange leaves the expansion as it was
  EXPECT_NEAR(state.MeltLnViscosity, 7.11658963342, 1e-8);

  state.ThreadParameters.ModForDens = TModelForDensity::Nelson;
  state.ThreadParameters.ModForVisc = TModelForViscosity::Bottinga;
  CalcMeltProperties(state, melt, K1200);
  EXPECT_NEAR(state.MeltDensity, 2.69226479366, 1e-9);
  EXPECT_NEAR(state.MeltThermalExpansion, 1.21902851787e-4, 1e-15);
  EXPECT_NEAR(state.MeltLnViscosity, 6.83527399789, 1e-8);
}

}  // namespace
}  // namespace magmarin
