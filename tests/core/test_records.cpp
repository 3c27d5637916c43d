// The records after the program defaults are written, and the name tables' exact-label lookups.
#include <gtest/gtest.h>

#include "models/registry.h"

namespace magmarin {
namespace {

TEST(DefaultParameters, StartingMeltAndConditions) {
  auto ctx = CreateContext();
  const TAssemblage& a = ctx->StartAssemblage;
  ASSERT_EQ(a.Data.size(), 1u);
  const TAnalysis& melt = a.Data[0];
  EXPECT_EQ(melt.Phase, "Melt");
  EXPECT_EQ(melt.Name, "MagmarinDefault");
  EXPECT_EQ(a.Name, "MagmarinDefault");
  EXPECT_EQ(a.current_analysis, 1);
  const double expected[NOxides] = {50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
  for (int i = 0; i < NOxides; ++i) EXPECT_DOUBLE_EQ(melt.Val[i], expected[i]) << OxideNames[i];
  for (const auto& v : melt.Volatiles) EXPECT_EQ(v.value, 0);
  for (const auto& t : melt.Trace_elements) EXPECT_EQ(t.value, 0);
  EXPECT_EQ(melt.Volatiles[volH].name, " H");
  EXPECT_EQ(melt.Trace_elements[1].name, " B");
  EXPECT_DOUBLE_EQ(a.Parameters.pressure.value, 0.001);
  EXPECT_FALSE(a.Parameters.pressure.Pressure_Grad);
  EXPECT_FALSE(a.Parameters.pressure.Pressure_step);
  EXPECT_TRUE(a.Stop_conditions.StopFrac);
  EXPECT_EQ(a.Stop_conditions.LastFrac, 0);
  EXPECT_FALSE(a.Stop_conditions.StopMgO);
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: Program Default Set");
  EXPECT_EQ(ctx->DValuesStatus, "D values: not set");
  EXPECT_DOUBLE_EQ(ctx->Parameters.CalcStep, 0.01);
  EXPECT_TRUE(ctx->Parameters.fugacity.buffer);
  EXPECT_EQ(ctx->Options.CSV_Delimiter, ',');
  EXPECT_EQ(ctx->Options.ReferenceBuffer, "QFM");
  EXPECT_EQ(ctx->LastResultAssemblage.Data.size(), 1u);
  EXPECT_EQ(ctx->LastResultAssemblage.Data[0].Phase, "Melt");
}

TEST(DefaultParameters, ExclusionLimitsDependOnTheMineral) {
  auto ctx = CreateContext();
  for (int m = 1; m <= NMinerals; ++m) {
    const TMineralOptions& o = ctx->MineralOptions[m - 1];
    double t = 1200, mg = 9.0;
    if (m == phIlmenite || m == phMagnetite || m == phLeucite) t = 1100, mg = 6.0;
    if (m == phQuartz || m == phOrthoclase || m == phNepheline) t = 1050, mg = 3.0;
    EXPECT_EQ(o.LastT_lim, t) << PhaseNames[m];
    EXPECT_EQ(o.LastMg_lim, mg) << PhaseNames[m];
    EXPECT_EQ(o.Frac_Percent, 100);
    EXPECT_EQ(o.TraceCalcMethod[0], "Kd");
    EXPECT_EQ(o.Mineral_Name, PhaseNames[m]);
    EXPECT_EQ(o.ModForH2O_corr, TModelForH2O_Corrections::Power_f);
  }
}

TEST(DefaultParameters, OlivineKdSwitchesKeepTheirValues) {
  auto ctx = CreateContext();
  ctx->Parameters.OlivModels.KdToplis = true;
  ctx->Parameters.OlivModels.use_Kd_olivine = true;
  ctx->Parameters.OlivModels.KdConst = true;
  DefaultParameters(*ctx, false, "menu");
  EXPECT_TRUE(ctx->Parameters.OlivModels.KdToplis);
  EXPECT_TRUE(ctx->Parameters.OlivModels.use_Kd_olivine);
  EXPECT_FALSE(ctx->Parameters.OlivModels.KdConst);
  EXPECT_DOUBLE_EQ(ctx->Parameters.OlivModels.CForKd, -1.204);
}

TEST(DefaultParameters, ReadingTheDefaultFileSaysItIsNotSupportedYet) {
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  ui.Messages.clear();
  // Start-up with no Default.MgmParam in the current folder warns and uses the program defaults.
  DefaultParameters(*ctx, true, "FormCreate");
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], "File Default.MgmParam could not be loaded.\rLoading Program Default Paramaters instead");
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: Program Default Set");
  DefaultParameters(*ctx, true, "menu");
  EXPECT_EQ(ui.Messages.size(), 1u);
}

TEST(NameTables, LabelsMatchOnlyWithTheirLeadingBlank) {
  EXPECT_EQ(OxideIndex(" SiO2"), oxSiO2);
  EXPECT_EQ(OxideIndex("SiO2"), -1);
  EXPECT_EQ(TraceIndex(" B"), 1);
  EXPECT_EQ(TraceIndex("B"), -1);
  EXPECT_EQ(VolatileIndex(" H"), volH);
  EXPECT_EQ(VolatileIndex("H"), -1);
  EXPECT_EQ(PhaseIndex("Olivine"), phOlivine);
  EXPECT_EQ(PhaseIndex("olivine"), -1);
}

TEST(Contexts, ShareNoMutableState) {
  auto a = CreateContext();
  auto b = CreateContext();
  a->StartAssemblage.Data[0].Val[oxSiO2] = 70;
  a->Parameters.CalcStep = 1;
  a->Registry().MineralSet(phOlivine).At(0)->BInCalculations_MLA = false;
  EXPECT_DOUBLE_EQ(b->StartAssemblage.Data[0].Val[oxSiO2], 50);
  EXPECT_DOUBLE_EQ(b->Parameters.CalcStep, 0.01);
  EXPECT_TRUE(b->Registry().MineralSet(phOlivine).At(0)->BInCalculations_MLA);
  EXPECT_NE(&a->Registry(), &b->Registry());
}

}  // namespace
}  // namespace magmarin
