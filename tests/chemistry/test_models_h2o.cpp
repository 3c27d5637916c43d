// Melt H2O of the olivine-plagioclase cotectic (Danyushevsky 2001), driven by stand-in olivine
// and plagioclase models whose liquidus is a linear function of the melt's Fe3+ and H2O.
#include <gtest/gtest.h>

#include <cmath>

#include "chemistry/models_h2o.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "redox_fixture.h"

namespace magmarin {
namespace {

using testing_redox::RedoxParameters;
using testing_redox::RedoxRegistry;

// T = T0 + perFe3 x (melt Fe3+ atoms) + perH2O x (melt H2O wt%), plus, for a dry melt, the run's
// CotecticTGap when addsGap (as the Danyushevsky 2001 plagioclase model adds it). A jumpy model
// adds 100 K on every other call, or on every other call for a dry melt.
enum class TJumps { Never, EveryOtherCall, EveryOtherDryCall };

class TLinearLiquidus : public TModel {
 public:
  TLinearLiquidus(double T0, double perFe3, double perH2O, bool addsGap = false, TJumps jumps = TJumps::Never)
      : T0_(T0), perFe3_(perFe3), perH2O_(perH2O), addsGap_(addsGap), jumps_(jumps) {
    SName = "Danyushevsky 2001";
  }
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override {
    EXPECT_EQ(caller, "getMeltH2O");
    TAnalysis melt;
    GetPhase(Assemblage, melt, "Melt");
    const double h2o = melt.Volatiles[volH].value * 9;
    T = T0_ + perFe3_ * melt.Val[oxFe2O3] + perH2O_ * h2o;
    if (addsGap_ && h2o == 0) T += State().CotecticTGap;
    const bool counts = jumps_ == TJumps::EveryOtherCall || (jumps_ == TJumps::EveryOtherDryCall && h2o == 0);
    if (counts && calls_++ % 2 == 1) T += 100;
  }

 private:
  double T0_, perFe3_, perH2O_;
  bool addsGap_;
  TJumps jumps_;
  int calls_ = 0;
};

// The default melt in gram-atoms per 100 g: 9 wt% FeO, all ferrous, and H for h2oWt wt% H2O.
TAnalysis DefaultMelt(double h2oWt) {
  const TAnalysisNumbers wt = {50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  for (size_t i = 0; i < NOxides; ++i) a.Val[i] = wt[i] / (CationMasses[i] + 16 * OxygenPerCation[i]);
  a.Volatiles[volH].value = h2oWt / 9;
  return a;
}

// A registry with the stand-in models, and a melt whose Fe2+/Fe3+ is held at 9 whatever the
// temperature.
struct TCotectic {
  std::unique_ptr<TRegistry> reg = RedoxRegistry();
  TOxidationState ox{*reg};
  TAssemblage a;
  TParameters p = RedoxParameters(*reg, "Borisov et al 2018", "Jugo 2009", "QFM");
  std::string messages, error;

  TCotectic(std::unique_ptr<TModel> olivine, std::unique_ptr<TModel> plagioclase) {
    if (olivine) reg->Add(reg->MineralSet(phOlivine), std::move(olivine));
    if (plagioclase) reg->Add(reg->MineralSet(phPlagioclase), std::move(plagioclase));
    a.Name = "sample";
    a.Parameters.pressure.value = 1;
    TAnalysis olivinePhase = EmptyAnalysis();
    olivinePhase.Phase = "Olivine";
    a.Data = {olivinePhase, DefaultMelt(0.5)};
    p.fugacity.buffer = false;
    p.fugacity.Fe_ratio = true;
    p.fugacity.Fe2_Fe3_const = 9;
    ox.SetBufShift(p.fugacity.NBuf, 0);
  }
  double Run() {
    TModelH2O_Danyushevsky2001 model(ox, p);
    EXPECT_EQ(model.SName, "Danyushevsky 2001");
    EXPECT_EQ(model.type_id, TModel_type::H2O_Content);
    double h = -1;
    model.getMeltH2O(a, 0, h);
    messages = model.Error_Message1;
    error = model.SError_Message;
    return h;
  }
};

TEST(CotecticH2O, WaterThatBringsPlagioclaseDownToTheOlivineLiquidus) {
  // The dry liquidi differ by 1000 x Fe3+, Fe3+ being a tenth of the 9 / 71.85 gram-atoms of Fe:
  // the iron is set by the redox settings, not left all ferrous. The wet slopes play no part.
  // python3: (1000 * 9 / 71.85 / 10 / 47.3464) ** (1 / 0.684861) / 9 = 0.0159427304
  TCotectic c(std::make_unique<TLinearLiquidus>(1500, 2000, -20),
              std::make_unique<TLinearLiquidus>(1500, 3000, -60, true));
  const TAssemblage before = c.a;
  EXPECT_NEAR(c.Run(), 0.0159427304, 1e-9);
  EXPECT_EQ(c.messages, "");
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.a, before);  // the caller's assemblage is read only
}

TEST(CotecticH2O, PlagioclaseBelowOlivine) {
  struct TCase {
    double plagioclaseBelow;  // K below the dry olivine liquidus
    double h2o, gap;
    bool message;
  };
  const double H_start = 0.5 / 9;
  const TCase cases[] = {
      {0, 0, 0, false},         // on the cotectic already
      {10, 0, 10, false},       // a gap the plagioclase model closes
      {18, H_start, -1, true},  // too far: the melt keeps its H2O, the gap is not touched
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.plagioclaseBelow);
    TCotectic c(std::make_unique<TLinearLiquidus>(1500, 0, -20),
                std::make_unique<TLinearLiquidus>(1500 - k.plagioclaseBelow, 0, -60));
    c.reg->State.CotecticTGap = -1;
    EXPECT_NEAR(c.Run(), k.h2o, 1e-15);
    EXPECT_EQ(c.reg->State.CotecticTGap, k.gap);
    EXPECT_EQ(c.error, k.message ? " Could not estimate cotectic melt H2O content because Tol > Tpl. Melt H2O "
                                   "content was not changed. "
                                 : "");
  }
}

TEST(CotecticH2O, WithoutTheDanyushevskyModelsTheCalculationAborts) {
  TCotectic c(std::make_unique<TLinearLiquidus>(1500, 0, 0), nullptr);
  EXPECT_THROW(c.Run(), FatalError);
  EXPECT_EQ(c.reg->State.CalcErrorMessage,
            "Invalid type cast in TModelH2O_Danyushevsky2001.getMeltH2O. Calculation aborted");
}

TEST(CotecticH2O, IterationsThatDoNotSettleAreReported) {
  const std::string occured = "Occured during calculating melt H2O content at an Olivine-Plagioclase cotectic ";
  {
    // At a buffer the Fe3+ follows an olivine temperature that jumps on every other call: the
    // iron never settles (the H2O estimate does, each pass making an even number of calls).
    TCotectic c(std::make_unique<TLinearLiquidus>(1450, 0, 0, false, TJumps::EveryOtherCall),
                std::make_unique<TLinearLiquidus>(1500, 0, 0));
    c.p.fugacity.Fe_ratio = false;
    c.p.fugacity.buffer = true;
    EXPECT_TRUE(std::isfinite(c.Run()));
    EXPECT_EQ(c.messages,
              "Could not reach the target difference between the old and new Fe3+ values in 100 cycles when "
              "calculating olivine temperature. The Fe2+/Fe3+ value is approximated during this step.\r" +
                  occured);
  }
  {
    // A dry plagioclase liquidus that jumps from pass to pass: the H2O estimate never settles.
    TCotectic c(std::make_unique<TLinearLiquidus>(1450, 0, 0),
                std::make_unique<TLinearLiquidus>(1500, 0, 0, false, TJumps::EveryOtherDryCall));
    const double h = c.Run();
    EXPECT_TRUE(h > 0 && std::isfinite(h));
    EXPECT_EQ(c.messages,
              "Could not reach the target difference between the old and new H2O values in 100 cycles. The melt H2O "
              "content is approximated.\r" +
                  occured);
  }
}

}  // namespace
}  // namespace magmarin
