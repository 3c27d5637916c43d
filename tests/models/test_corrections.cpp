// Liquidus temperature corrections for pressure and melt H2O. Expected values are the published
// laws evaluated separately in python3 (x = 2 wt% H2O), e.g. 74.403 * 2**0.352 = 94.9626893872.
#include <gtest/gtest.h>

#include "core/model.h"
#include "models/corrections.h"

namespace magmarin {
namespace {

using K = TModelForH2O_Corrections;

TEST(H2OCorrection, EveryLawAtTwoWeightPercent) {
  struct Case {
    K kind;
    double A, B, C;
    const char* phase;
    double expected;
  };
  const Case cases[] = {
      {K::Falloon, 0, 0, 0, "Olivine", 94.9626893872},       // 74.403 x^0.352
      {K::Danyushevsky, 0, 0, 0, "Olivine", 173.618631089},  // 121.75 x^0.512
      {K::Almeev2007, 0, 0, 0, "Olivine", 65.8313855468},    // 39.69 x^0.73
      {K::Almeev2012, 0, 0, 0, "Olivine", 125.940558977},    // 76.99 x^0.71
      {K::Medard, 0, 0, 0, "Olivine", 69.5288},              // 0.0761 x^3 - 2.97 x^2 + 40.4 x
      {K::Power_f, 100, 0.5, 0, "Olivine", 141.421356237},   // 100 x^0.5
      {K::Polynomial3_f, 1, -2, 30, "Olivine", 60},          // x^3 - 2 x^2 + 30 x
      // Default chooses the law by the phase's full or short name.
      {K::Default, 0, 0, 0, "Plagioclase", 173.618631089},
      {K::Default, 0, 0, 0, "Plg", 173.618631089},
      {K::Default, 0, 0, 0, "Opx", 136.604025675},           // 100 x^0.45
      {K::Default, 0, 0, 0, "Clinopyroxene", 103.388226451}, // 80 x^0.37
      {K::Default, 0, 0, 0, "Pig", 103.388226451},
      {K::Default, 0, 0, 0, "Quartz", 94.9626893872},        // olivine-type law
      {K::Default, 999, 9, 9, "Olivine", 94.9626893872},     // coefficients play no part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(H2OCorrectionLabel(c.kind)) + " / " + c.phase);
    EXPECT_NEAR(H2OCorrection(c.kind, 2.0, c.A, c.B, c.C, c.phase), c.expected, 1e-8);
  }
}

TEST(H2OCorrection, NoCorrectionWithoutWater) {
  // A negative exponent would blow up at x = 0 if the law were evaluated there.
  EXPECT_EQ(H2OCorrection(K::Power_f, 0, 50, -0.5, 0, "Olivine"), 0);
  EXPECT_EQ(H2OCorrection(K::Medard, -1, 0, 0, 0, "Olivine"), 0);
}

TEST(H2OCorrection, MineralOptionsChooseTheirCoefficients) {
  TMineralOptions o;
  o.H2O_correction = true;
  o.H2O_correction_A = 100;
  o.H2O_correction_B = 0.5;
  o.H2O_corr_A_poly = 1;
  o.H2O_corr_B_poly = -2;
  o.H2O_corr_C_poly = 30;
  o.ModForH2O_corr = K::Power_f;
  EXPECT_NEAR(dT_H2O(o, 2, "Olivine"), 141.421356237, 1e-8);
  o.ModForH2O_corr = K::Polynomial3_f;
  EXPECT_NEAR(dT_H2O(o, 2, "Olivine"), 60, 1e-12);
  o.H2O_correction = false;
  EXPECT_EQ(dT_H2O(o, 2, "Olivine"), 0);
  // 9.0 g of H2O per gram-atom of H.
  EXPECT_DOUBLE_EQ(MeltH2OForCorrection(0.5), 4.5);
}

TEST(PressureCorrection, CountedFromOneBar) {
  TMineralOptions o;
  o.Pressure_correction_coeff = 10;
  EXPECT_EQ(dT_P(o, 5000), 0);  // switched off
  o.Pressure_correction = true;
  EXPECT_NEAR(dT_P(o, 5000), 49.99, 1e-12);
  EXPECT_EQ(dT_P(o, 1), 0);
  EXPECT_EQ(DefaultPressureCorrections[phClinopyroxene - 1], 10);
  EXPECT_EQ(DefaultPressureCorrections[phFluid - 1], 0);
}

TEST(CorrectedT, ModelFlagsAndTheApplyToAllSwitch) {
  TMineralOptions o;
  o.Pressure_correction = true;
  o.Pressure_correction_coeff = 10;  // +49.99 at 5000 bar
  o.H2O_correction = true;
  o.ModForH2O_corr = K::Power_f;
  o.H2O_correction_A = 100;
  o.H2O_correction_B = 1;  // -200 at 2 wt%
  struct Case {
    bool pressure_allow, h2o_allow, all;
    double expected;
  };
  const Case cases[] = {
      {false, false, false, 1500 + 49.99 - 200},
      {true, false, false, 1500 - 200},
      {false, true, false, 1500 + 49.99},
      {true, true, false, 1500},
      {true, true, true, 1500 + 49.99 - 200},
  };
  for (const Case& c : cases) {
    TModel m;
    m.pressure_allow = c.pressure_allow;
    m.h2o_allow = c.h2o_allow;
    SCOPED_TRACE(testing::Message() << "P " << c.pressure_allow << " W " << c.h2o_allow << " all " << c.all);
    EXPECT_NEAR(CorrectedT(1500, m, o, c.all, 5000, 2, "Olivine"), c.expected, 1e-9);
  }
  TModel plain;
  EXPECT_NEAR(CorrectedT(1500, plain, o, false, 5000, 0, "Olivine"), 1549.99, 1e-9);  // dry melt
}

}  // namespace
}  // namespace magmarin
