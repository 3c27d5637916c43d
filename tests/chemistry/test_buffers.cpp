// Oxygen buffers, checked against the published equations of Frost 1991 (Rev. Mineral. 25),
// evaluated in tests/chemistry/redox_reference.py.
#include <gtest/gtest.h>

#include "redox_fixture.h"

namespace magmarin {
namespace {

using testing_redox::BufferRef;
using testing_redox::RedoxRegistry;

// 1200 °C in kelvin, since the buffer functions take T in K: 1473.15.
const double T1200 = 1200 + 273.15;

// The first argument is an offset added straight to log fO2: +1 gives -8.300808 + 1 = -7.300808,
// and -2.5 gives -10.800808.
TEST(Buffers, QfmAt1200CAnd1Bar) {
  auto reg = RedoxRegistry();
  const TModel* qfm = reg->BufferModels.getItem("QFM");
  ASSERT_NE(qfm, nullptr);
  EXPECT_NEAR(qfm->getLgfO2FromBuffer(0, T1200, 1), -8.300808, 1e-4);
  EXPECT_NEAR(qfm->getLgfO2FromBuffer(1, T1200, 1), -7.300808, 1e-4);
  EXPECT_NEAR(qfm->getLgfO2FromBuffer(-2.5, T1200, 1), -10.800808, 1e-4);
}

// The pressure term counts from 1 bar: at 1 bar each buffer is A / T + B alone.
TEST(Buffers, AgreeWithFrost1991AtOneBarAndFiveKbar) {
  struct TCase {
    const char* name;
    double at1bar, at5kbar;
  };
  // The buffers are found under these registry names; the third argument to getLgfO2FromBuffer is
  // pressure in bar, here 1 and 5000.
  const TCase cases[] = {
      {"Ni-NiO", -7.562920, -7.406823}, {"QFM", -8.300808, -7.927533},    {"WM", -9.257966, -8.976313},
      {"Fe-W", -11.958014, -11.771377}, {"MH", -2.888017, -2.823542},     {"Co-CoO", -9.222395, -9.045937},
  };
  auto reg = RedoxRegistry();
  for (const TCase& c : cases) {
    const TModel* b = reg->BufferModels.getItem(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_NEAR(b->getLgfO2FromBuffer(0, T1200, 1), c.at1bar, 2e-4) << c.name;
    EXPECT_NEAR(b->getLgfO2FromBuffer(0, T1200, 5000), c.at5kbar, 2e-4) << c.name;
  }
}

TEST(Buffers, Fe3ZeroHasNoPressureTerm) {
  auto reg = RedoxRegistry();
  const TModel* fe3 = reg->BufferModels.getItem("Fe3=0");
  ASSERT_NE(fe3, nullptr);
  // (-90000 / 1473.15 - 15) / ln 10
  EXPECT_NEAR(fe3->getLgfO2FromBuffer(0, T1200, 1), -33.047020, 1e-5);
  // EXPECT_DOUBLE_EQ between 10000 bar and 1 bar shows that this buffer has no pressure term at
  // all.
  EXPECT_DOUBLE_EQ(fe3->getLgfO2FromBuffer(0, T1200, 10000), fe3->getLgfO2FromBuffer(0, T1200, 1));
}

}  // namespace
}  // namespace magmarin
