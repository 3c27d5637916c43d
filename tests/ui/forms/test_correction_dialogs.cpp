// Rules of the model choice, olivine Kd, pressure correction and H2O correction dialogs.
#include <gtest/gtest.h>

#include <cmath>

#include "core/library.h"
#include "models/registry.h"
#include "settings/correction_dialogs.h"

namespace magmarin {
namespace {

using Law = TModelForH2O_Corrections;

// ---- H2O correction ----

TEST(H2OCorrectionDialog, LawsOfferedByMineral) {
  TMineralOptions o;
  EXPECT_EQ(Th2o_correction(CallerMainWindow, phOlivine, o).OfferedLaws(),
            (std::vector<Law>{Law::Falloon, Law::Almeev2007, Law::Medard, Law::Power_f, Law::Polynomial3_f,
                              Law::Default}));
  EXPECT_EQ(
      Th2o_correction(CallerMainWindow, phPlagioclase, o).OfferedLaws(),
      (std::vector<Law>{Law::Danyushevsky, Law::Almeev2012, Law::Power_f, Law::Polynomial3_f, Law::Default}));
  Th2o_correction cpx(CallerMainWindow, phClinopyroxene, o);
  EXPECT_EQ(cpx.OfferedLaws(), (std::vector<Law>{Law::Power_f, Law::Polynomial3_f, Law::Default}));
  EXPECT_FALSE(cpx.Choose(Law::Falloon));
}

TEST(H2OCorrectionDialog, OkValidatesAndRefusesImplausibleLaws) {
  const std::string powerA =
      "Untrealistic parameter set for the Power function coefficient A.\rSuggest using Magmarin Default";
  const std::string power =
      "Untrealistic parameters set for the Power function coefficients.\rSuggest using Magmarin Default";
  const std::string poly =
      "Untrealistic parameters set for the Polynomial function coefficients.\rSuggest using Magmarin Default";
  struct Case {
    Law law;
    const char *A, *B, *Ap, *Bp, *Cp;
    std::string message;  // empty: accepted
    Th2o_correction::TEdit focus;
  };
  using E = Th2o_correction::TEdit;
  const Case cases[] = {
      {Law::Power_f, "150", "1", "0", "0", "0", power, E::None},  // 150 x 1.5 = 225 > 170
      {Law::Power_f, "100", "1", "0", "0", "0", "", E::None},     // 150 at 1.5 wt%: accepted
      {Law::Power_f, "151", "0", "0", "0", "0", powerA, E::None},
      {Law::Polynomial3_f, "0", "0", "50", "60", "41", poly, E::None},  // 151 at 1 wt%
      {Law::Polynomial3_f, "0", "0", "50", "60", "40", "", E::None},
      // Out of range or no number: the first bad edit gets the focus.
      {Law::Power_f, "100", "1.5", "abc", "0", "0", "Please correct this entry", E::B},
      {Law::Polynomial3_f, "0", "0", "0", "0", "-1001", "Please correct this entry", E::C_poly},
      {Law::Power_f, "", "0.5", "0", "0", "0", "Please correct this entry", E::A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " " + c.B + " " + c.Ap + " " + c.Bp + " " + c.Cp);
    TSetOfMineralOptions all{};
    const TSetOfMineralOptions before = all;
    Th2o_correction d(CallerMainWindow, phOlivine, all[0]);
    d.Choose(c.law);
    d.EditA = c.A, d.EditB = c.B, d.EditA_poly = c.Ap, d.EditB_poly = c.Bp, d.EditC_poly = c.Cp;
    const auto r = d.Ok(all);
    EXPECT_EQ(r.Accepted, c.message.empty());
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Focus, c.focus);
    EXPECT_EQ(d.DialogAccepted, r.Accepted);
    if (!r.Accepted) {
      EXPECT_EQ(all, before);  // nothing stored
      continue;
    }
    EXPECT_TRUE(all[0].H2O_correction);
    EXPECT_EQ(all[0].ModForH2O_corr, c.law);
    EXPECT_EQ(all[0].H2O_correction_A, std::stod(c.A));
    EXPECT_EQ(all[0].H2O_corr_B_poly, std::stod(c.Bp));
  }
}

TEST(H2OCorrectionDialog, ZeroCoefficientsSwitchTheCorrectionOff) {
  TSetOfMineralOptions all{};
  all[1].H2O_correction = true;
  all[1].ModForH2O_corr = Law::Danyushevsky;
  Th2o_correction removed(CallerMainWindow, phPlagioclase, all[1]);
  removed.Remove();
  ASSERT_TRUE(removed.Ok(all).Accepted);
  EXPECT_FALSE(all[1].H2O_correction);
  EXPECT_EQ(all[1].ModForH2O_corr, Law::Power_f);

  all[1].H2O_correction = true;
  Th2o_correction cubic(CallerMainWindow, phPlagioclase, all[1]);
  cubic.Choose(Law::Polynomial3_f);
  cubic.EditA_poly = cubic.EditB_poly = cubic.EditC_poly = "0";
  ASSERT_TRUE(cubic.Ok(all).Accepted);
  EXPECT_FALSE(all[1].H2O_correction);
  EXPECT_EQ(all[1].ModForH2O_corr, Law::Polynomial3_f);
}

TEST(H2OCorrectionDialog, OpensWithTheFormulaAndTheMineralsDefaultCoefficients) {
  // No correction yet: a power law of A = 0 and B = 0 (after "Remove"), or a law the mineral does
  // not offer (olivine's, the records' default).
  TMineralOptions removed;
  removed.H2O_correction = false;
  removed.ModForH2O_corr = Law::Power_f;
  removed.H2O_correction_A = removed.H2O_correction_B = 0;
  for (const TMineralOptions& o : {removed, TMineralOptions{}}) {
    Th2o_correction d(CallerMainWindow, phClinopyroxene, o);
    EXPECT_EQ(d.Chosen(), Law::Default);
    EXPECT_EQ(d.EditA, "80");
    EXPECT_EQ(d.EditB, "0.37");
    EXPECT_EQ(d.Formula().rfind("\u0394T = A \u00B7 w^B with Magmarin's coefficients for Clinopyroxene", 0),
              0u)
        << d.Formula();
    // 80 w^0.37 by hand: 80, 103.4 and 133.6.
    EXPECT_EQ(d.Preview(),
              "Taken off the liquidus: 80 \u00B0C at 1 wt%, 103 \u00B0C at 2 wt%, 134 \u00B0C at 4 wt%.");
    // A power law of one's own starts from those coefficients.
    d.Choose(Law::Power_f);
    EXPECT_EQ(d.EditA, "80");
    EXPECT_EQ(d.Formula().rfind("\u0394T = A \u00B7 w^B (w: H2O in the melt, wt%", 0), 0u) << d.Formula();
  }
  TMineralOptions olivine;
  olivine.H2O_correction = true;
  Th2o_correction falloon(CallerMainWindow, phOlivine, olivine);
  EXPECT_EQ(falloon.Chosen(), Law::Falloon);
  EXPECT_NE(falloon.Formula().find("published by Falloon & Danyushevsky 2000"), std::string::npos)
      << falloon.Formula();
}

TEST(H2OCorrectionDialog, DefaultShowsTheCoefficientsTheLawApplies) {
  TMineralOptions o;
  o.ModForH2O_corr = Law::Default;
  struct Case {
    int mineral;
    double A, B;
  };
  const Case cases[] = {{phPlagioclase, 121.75, 0.512}, {phClinopyroxene, 80, 0.37},
                        {phPigeonite, 80, 0.37},        {phOrthopyroxene, 100, 0.45},
                        {phQuartz, 74.403, 0.352},      {phSulfate, 74.403, 0.352}};
  for (const Case& c : cases) {
    SCOPED_TRACE(PhaseNames[c.mineral]);
    Th2o_correction d(CallerMainWindow, c.mineral, o);
    EXPECT_TRUE(d.CoefficientsReadOnly());
    EXPECT_EQ(d.EditA, FloatToStr(c.A));
    EXPECT_EQ(d.EditB, FloatToStr(c.B));
    // What is shown is what the law computes.
    EXPECT_NEAR(H2OCorrection(Law::Default, 2, 0, 0, 0, PhaseNames[c.mineral]), c.A * std::pow(2.0, c.B),
                1e-9);
  }
}

TEST(H2OCorrectionDialog, DefaultForAllMineralsFromTheModelDialog) {
  TSetOfMineralOptions all{};
  TMineralOptions current;
  Th2o_correction d(CallerModelDialog, phOrthopyroxene, current);
  EXPECT_EQ(d.DefaultForAllQuestion(),
            "This will set default values for Temperature corrections for each mineral, not just for "
            "Orthopyroxene, "
            "when you press \"OK\" on this form.\r\r        Continue?");
  d.SetDefaultForAll();
  EXPECT_TRUE(d.AllMinerals());
  ASSERT_TRUE(d.Ok(all, &current).Accepted);
  EXPECT_EQ(current.ModForH2O_corr, Law::Default);  // the model dialog's copy
  EXPECT_EQ(current.H2O_correction_A, 100);
  for (const TMineralOptions& o : all) {
    EXPECT_TRUE(o.H2O_correction);
    EXPECT_EQ(o.ModForH2O_corr, Law::Default);
  }
  // Choosing a law afterwards drops the mark.
  d.SetDefaultForAll();
  d.Choose(Law::Default);
  EXPECT_FALSE(d.AllMinerals());
}

// ---- Pressure correction ----

TEST(PressureCorrectionDialog, EditAndBoxRules) {
  auto reg = BuildRegistry();
  Tpressure_correction d(*reg, CallerMainWindow, "", "Clinopyroxene", 0, false);
  EXPECT_EQ(d.Caption(), "Pressure correction for the current mineral");
  EXPECT_EQ(d.Mineral(), phClinopyroxene);
  d.ClickUseDefault(true);
  EXPECT_EQ(d.Edit, "10");
  EXPECT_TRUE(d.CorrectForPressure);
  d.EditChanged("10");
  EXPECT_TRUE(d.UseDefault);  // still the default
  d.EditChanged("7");
  EXPECT_TRUE(d.CorrectForPressure);
  EXPECT_FALSE(d.UseDefault);
  d.EditChanged("abc");  // no number: 0
  EXPECT_FALSE(d.CorrectForPressure);
  d.EditChanged("7");
  d.ClickCorrectForPressure(false);
  EXPECT_EQ(d.Edit, "0");
  EXPECT_THROW(Tpressure_correction(*reg, CallerMainWindow, "", "Garnet", 0, false), std::invalid_argument);
}

TEST(PressureCorrectionDialog, OkClampsAndStoresByCaller) {
  auto reg = BuildRegistry();
  struct Case {
    const char* text;
    double coeff;
    bool on;
  };
  for (const Case& c :
       {Case{"250", 100, true}, Case{"-7.5", -7.5, true}, Case{"12.5abc", 12.5, true}, Case{"x", 0, false}}) {
    SCOPED_TRACE(c.text);
    TSetOfMineralOptions all{};
    Tpressure_correction d(*reg, CallerMainWindow, "", "Olivine", 0, false);
    d.EditChanged(c.text);
    d.Ok(all);
    EXPECT_EQ(all[0].Pressure_correction_coeff, c.coeff);
    EXPECT_EQ(all[0].Pressure_correction, c.on);
    EXPECT_TRUE(d.DialogAccepted);
  }
  TSetOfMineralOptions all{};
  TMineralOptions current;
  Tpressure_correction d(*reg, CallerModelDialog, "Ford et al. 1983", "Olivine", 3, true);
  EXPECT_EQ(d.Caption(), "Pressure correction for the current model");
  d.SetDefaultForAll();
  d.Ok(all, &current);
  EXPECT_EQ(current.Pressure_correction_coeff, 5);
  for (int m = 1; m <= NMinerals; ++m) {
    EXPECT_EQ(all[m - 1].Pressure_correction_coeff, DefaultPressureCorrections[m - 1]);
    EXPECT_TRUE(all[m - 1].Pressure_correction);
  }
}

// ---- Model choice and olivine Kd ----

int RowOf(const Tfrm_models& d, const std::string& name) {
  for (size_t i = 0; i < d.Rows().size(); ++i)
    if (d.Rows()[i].Model == name) return static_cast<int>(i);
  ADD_FAILURE() << "no row " << name;
  return -1;
}

TEST(ModelDialog, RowsShowFlagsAndTheAssignedModel) {
  auto ctx = CreateContext();
  ctx->MineralOptions[0].Pressure_correction = true;
  Tfrm_models d(*ctx, phOlivine);
  const int ford = RowOf(d, "Ford et al. 1983");  // the default olivine model
  EXPECT_EQ(d.AssignedRow(), ford);
  EXPECT_EQ(d.Rows()[ford].x, "Y");
  EXPECT_EQ(d.Rows()[ford].P, "Yc");
  const int danyus = RowOf(d, "Danyushevsky 2001");
  EXPECT_EQ(d.Rows()[danyus].P, "Y");
  EXPECT_EQ(d.Rows()[danyus].W, "Y");
  EXPECT_TRUE(d.KdBoxVisible());
  EXPECT_FALSE(d.LT2004BoxVisible());
}

TEST(ModelDialog, ModelThatComputesNiTakesOverItsTraceMethod) {
  auto ctx = CreateContext();
  const int ni = TraceIndex("Ni"), cu = TraceIndex("Cu");
  ctx->MineralOptions[0].TraceCalcMethod[cu] = "Model";  // left by an earlier choice
  Tfrm_models d(*ctx, phOlivine);
  EXPECT_EQ(d.ClickRow(RowOf(d, "Herzberg & O'Hara 2002"), Tfrm_models::TColumn::Model),
            Tfrm_models::TOpens::Nothing);
  EXPECT_EQ(d.CurrentOptions.TraceCalcMethod[ni], "Model");
  EXPECT_EQ(d.CurrentOptions.TraceCalcMethod[cu], "Kd");
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod[ni], "Kd");  // pending until OK
  d.Ok();
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod[ni], "Model");
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod[cu], "Kd");
  EXPECT_EQ(ctx->SelectedModel(phOlivine)->SName, "Herzberg & O'Hara 2002");
  EXPECT_TRUE(d.DialogAccepted);
}

TEST(ModelDialog, FluidModelChoosesTheFluidSaturationModel) {
  struct Case {
    const char* fluid;
    const char* saturation;
  };
  for (const Case& c : {Case{"VolatileCalc 2002", "Newman & Lowenstern 2002"},
                        Case{"Iacono-Marziano et al 2012", "Iacono-Marziano et al 2012"},
                        Case{"Pure H2O", "Moore et al. 1998"}}) {
    SCOPED_TRACE(c.fluid);
    auto ctx = CreateContext();
    ctx->Parameters.ModFor_Fluid_Saturation = {};
    Tfrm_models d(*ctx, phFluid);
    // No correction dialogs for fluid, sulfide and sulfate.
    EXPECT_EQ(d.ClickRow(RowOf(d, c.fluid), Tfrm_models::TColumn::P), Tfrm_models::TOpens::Nothing);
    d.Ok();
    const TModel* sat = ctx->Registry().Resolve(ctx->Parameters.ModFor_Fluid_Saturation);
    ASSERT_NE(sat, nullptr);
    EXPECT_EQ(sat->SName, c.saturation);
  }
}

TEST(ModelDialog, CorrectionDialogsOpenedFromTheGridWriteItsCopy) {
  auto ctx = CreateContext();
  Tfrm_models d(*ctx, phClinopyroxene);
  const int row = 0;
  ASSERT_EQ(d.ClickRow(row, Tfrm_models::TColumn::W), Tfrm_models::TOpens::H2ODialog);
  Th2o_correction h2o = d.H2ODialog();
  h2o.Choose(Law::Default);
  ASSERT_TRUE(h2o.Ok(ctx->MineralOptions, &d.CurrentOptions).Accepted);
  ASSERT_EQ(d.ClickRow(row, Tfrm_models::TColumn::P), Tfrm_models::TOpens::PressureDialog);
  Tpressure_correction p = d.PressureDialog();
  p.ClickUseDefault(true);
  p.Ok(ctx->MineralOptions, &d.CurrentOptions);
  d.RedrawMarks();
  EXPECT_EQ(d.Rows()[row].W.back(), 'c');
  EXPECT_EQ(d.Rows()[row].P.back(), 'c');
  EXPECT_FALSE(ctx->MineralOptions[2].H2O_correction);  // pending until the model dialog's OK
  d.Ok();
  EXPECT_TRUE(ctx->MineralOptions[2].H2O_correction);
  EXPECT_EQ(ctx->MineralOptions[2].Pressure_correction_coeff, 10);
}

TEST(ModelDialog, KdChoiceAndRemoval) {
  auto ctx = CreateContext();
  Tfrm_models d(*ctx, phOlivine);
  ASSERT_TRUE(d.ClickKdBox(true));
  Tfrm_Kd kd = d.KdDialog();
  EXPECT_EQ(kd.Heading(), "Model for calculating T: Ford et al. 1983");
  EXPECT_EQ(kd.EditKd, "0.3");
  EXPECT_EQ(kd.EditC, "-1.204");
  kd.Choose(Tfrm_Kd::TKdLaw::KdConst);
  kd.EditKd = "250";  // clamped to [0, 100]
  kd.Ok();
  d.Ok();
  EXPECT_TRUE(ctx->Parameters.OlivModels.use_Kd_olivine);
  EXPECT_TRUE(ctx->Parameters.OlivModels.KdConst);
  EXPECT_EQ(ctx->Parameters.OlivModels.Kd, 100);
  {
    // Unticking the box drops the law with the use of the Kd.
    Tfrm_models unticked(*ctx, phOlivine);
    EXPECT_TRUE(unticked.KdBoxChecked());
    EXPECT_FALSE(unticked.ClickKdBox(false));
    EXPECT_FALSE(unticked.CurrentOlivineKdOptions.KdConst);
    EXPECT_FALSE(unticked.KdBoxChecked());
  }

  Tfrm_models again(*ctx, phOlivine);
  Tfrm_Kd equation = again.KdDialog();
  EXPECT_EQ(equation.Chosen, Tfrm_Kd::TKdLaw::KdConst);
  equation.Choose(Tfrm_Kd::TKdLaw::KdFunct);
  equation.EditA = "1200";
  equation.Ok();
  EXPECT_FALSE(again.CurrentOlivineKdOptions.KdConst);
  EXPECT_TRUE(again.CurrentOlivineKdOptions.KdFunct);
  again.RemoveAssignedModel();
  EXPECT_FALSE(again.KdBoxVisible());
  again.Ok();
  EXPECT_EQ(ctx->SelectedModel(phOlivine), nullptr);
  EXPECT_FALSE(ctx->Parameters.OlivModels.KdFunct);
  EXPECT_FALSE(ctx->Parameters.OlivModels.use_Kd_olivine);
  EXPECT_EQ(ctx->Parameters.OlivModels.AForKd, 1200);
}

TEST(ModelDialog, OkWithoutAChoiceKeepsTheModelsButStoresTheLundgaardTegnerFlag) {
  auto ctx = CreateContext();
  ctx->MineralOptions[1].Frac_Percent = 50;
  Tfrm_models d(*ctx, phPlagioclase);  // no plagioclase model assigned
  EXPECT_TRUE(d.LT2004BoxVisible());
  d.CurrentOptions.Frac_Percent = 10;
  d.ClickLT2004Box(false);
  d.Ok();
  EXPECT_EQ(ctx->MineralOptions[1].Frac_Percent, 50);
  EXPECT_FALSE(ctx->Parameters.use_LT2004_forFe_in_Plag);
}

}  // namespace
}  // namespace magmarin
