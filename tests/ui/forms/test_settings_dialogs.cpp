// The rules of the settings dialogs opened from the calculation pages: what each offers, how it
// clamps what the user types, what "OK" stores, and that dismissing it leaves the whole context
// unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "core/library.h"
#include "models/registry.h"
#include "tests/ui/forms/context_snapshot.h"
#include "ui/forms/analyses_dialog.h"
#include "ui/forms/exclusion_dialog.h"
#include "ui/forms/fugacity_dialog.h"
#include "ui/forms/melt_property_dialogs.h"
#include "ui/forms/options_dialog.h"
#include "ui/forms/output_conditions_dialog.h"
#include "ui/forms/oxidation_models_dialog.h"
#include "ui/forms/saturation_models_dialog.h"
#include "ui/forms/stop_conditions_dialog.h"

namespace magmarin {
namespace {

using testing_forms::TContextSnapshot;

class SettingsDialogs : public ::testing::Test {
 protected:
  std::unique_ptr<TContext> ctx = CreateContext();
  TModelRef Ref(const TSetOfModels& set, TModelList list, const std::string& name) {
    return TModelRef::In(list, set.IndexOf(set.getByName(name)));
  }
  std::string Name(const TModelRef& ref) {
    const TModel* m = ctx->Registry().Resolve(ref);
    return m ? m->SName : "none";
  }
};

// ---- Conditions for stopping calculations ----

TEST_F(SettingsDialogs, StopConditionsOfferEightAndShowTheLastFlagTested) {
  using S = TStopConditionsDialog::TStop;
  const std::vector<std::string> captions(TStopConditionsDialog::ButtonCaptions.begin(),
                                          TStopConditionsDialog::ButtonCaptions.end());
  const std::vector<std::string> expected = {"Extent of crystallisation; %",
                                             "Final Temperature; \xC2\xB0"
                                             "C",
                                             "Melt MgO content; wt%",
                                             "Fo of olivine; mol%",
                                             "An of plagioclase; mol%",
                                             "Mg# of clinopyroxene; mol%",
                                             "Mg# of orthopyroxene; mol%",
                                             "Mg# of pigeonite; mol%"};
  EXPECT_EQ(captions, expected);
  TStopConditions s;
  s.LastFrac = 40, s.LastMgO = 5.5, s.LastFo = 80;
  EXPECT_EQ(TStopConditionsDialog(s).Checked(), S::None);
  s.StopFrac = s.StopMgO = s.StopFo = true;  // MgO is tested last though its button is third
  const TStopConditionsDialog d(s);
  EXPECT_EQ(d.Checked(), S::MgO);
  EXPECT_EQ(d.ValueText, "5.5");
}

TEST_F(SettingsDialogs, StopConditionsOkClampsAndLeavesExactlyOneOn) {
  using S = TStopConditionsDialog::TStop;
  struct TCase {
    S Button;
    const char* Text;
    double Stored;
  };
  const TCase cases[] = {{S::Frac, "150", 100}, {S::Temp, "2999", 2999}, {S::Temp, "4000", 3000},
                         {S::MgO, "-3", 0},     {S::Pig, "7.5x", 7.5},   {S::Cpx, "abc", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TStopConditions s;
    s.StopFrac = s.StopFo = true;
    s.LastFo = 88;
    TStopConditionsDialog d(s);
    d.Check(c.Button);
    d.ValueText = c.Text;
    const TStopConditions ok = d.Ok();
    int on = 0;
    for (int b = 0; b < TStopConditionsDialog::NButtons; ++b) {
      TStopConditionsDialog probe(ok);
      on += probe.Checked() == static_cast<S>(b);
    }
    EXPECT_EQ(on, 1);
    EXPECT_EQ(TStopConditionsDialog(ok).Checked(), c.Button);
    EXPECT_EQ(TStopConditionsDialog(ok).ValueText, FloatToStr(c.Stored));
    EXPECT_FALSE(ok.StopFrac && c.Button != S::Frac);
    EXPECT_EQ(ok.LastFo, 88);  // the other values are kept
  }
}

// ---- Conditions for output frequency ----

TEST_F(SettingsDialogs, OutputConditionsStoreCheckedBoxesWithClampedIntervals) {
  using O = TIntermediateOutputDialog::TOutput;
  EXPECT_STREQ(TIntermediateOutputDialog::BoxCaptions[0], "Use change in Olivine Fo content:");
  EXPECT_STREQ(TIntermediateOutputDialog::BoxCaptions[6], "Use change in extent of crystallisation:");
  TOutput_conditions o;
  o.OutputFrac = true;
  o.IntofFrac = 2;
  TIntermediateOutputDialog d(o);
  EXPECT_TRUE(d.Checked(O::Frac));
  EXPECT_EQ(d.IntervalText(O::Frac), "2");
  struct TCase {
    O Box;
    const char* Text;
    double TOutput_conditions::*Interval;
    double Stored;
  };
  const TCase cases[] = {{O::Temp, "6500", &TOutput_conditions::IntOfTemp, 6500},
                         {O::Fo, "6500", &TOutput_conditions::IntofFo, 100},
                         {O::An, "0", &TOutput_conditions::IntOfAn, 0.0001},
                         {O::Temp, "9000", &TOutput_conditions::IntOfTemp, 7000}};
  for (const TCase& c : cases) {
    TIntermediateOutputDialog e(o);
    e.Click(c.Box, true);
    e.Click(O::Frac, false);
    e.LeaveEdit(c.Box, c.Text);
    const TOutput_conditions ok = e.Ok();
    EXPECT_DOUBLE_EQ(ok.*c.Interval, c.Stored) << c.Text;
    EXPECT_FALSE(ok.OutputFrac);
    EXPECT_TRUE(TIntermediateOutputDialog(ok).Checked(c.Box));
  }
}

// ---- Oxidation and saturation models ----

TEST_F(SettingsDialogs, OxidationModelsOfferEachKindAndKeepOneChoicePerList) {
  TFugacity_control& f = ctx->Parameters.fugacity;
  Tfrm_oxidation_state d(ctx->Registry(), f);
  const std::vector<std::string> fe = {"Sack et al. 1980", "Kilinc et al. 1983", "Kress & Carmichael 1988",
                                       "Kress & Carmichael 1991", "Borisov & Shapkin 1990", "Borisov et al 2018"};
  const std::vector<std::string> s = {"O'Neill & Mavrogenes 2022", "Boulliung & Wood 2023", "Nash et al 2019",
                                      "Jugo 2009"};
  EXPECT_EQ(d.Fe.Items(), fe);
  EXPECT_EQ(d.S.Items(), s);
  EXPECT_EQ(d.Fe.Items()[static_cast<size_t>(d.Fe.CheckedIndex())], Name(f.ModFor_Fe_Oxidation));
  d.Fe.SetChecked(2, true);
  d.Fe.SetChecked(0, true);
  EXPECT_FALSE(d.Fe.IsChecked(2));
  d.S.SetChecked(3, true);
  const TContextSnapshot before(*ctx);
  const TFugacity_control ok = d.Ok();
  EXPECT_EQ(TContextSnapshot(*ctx), before);  // nothing is stored until the caller takes Ok
  EXPECT_EQ(Name(ok.ModFor_Fe_Oxidation), "Sack et al. 1980");
  EXPECT_EQ(Name(ok.ModFor_S_Oxidation), "Jugo 2009");
  d.Fe.SetChecked(0, false);  // none checked: the model is kept
  EXPECT_EQ(d.Ok().ModFor_Fe_Oxidation, f.ModFor_Fe_Oxidation);
}

TEST_F(SettingsDialogs, SaturationModelsKeepTheFluidPhaseAndItsMethodsConsistent) {
  struct TCase {
    const char* Saturation;
    const char* FluidPhase;
  };
  const TCase cases[] = {{"Moore et al. 1998", "Pure H2O"},
                         {"Newman & Lowenstern 2002", "VolatileCalc 2002"},
                         {"Iacono-Marziano et al 2012", "Iacono-Marziano et al 2012"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Saturation);
    ctx = CreateContext();
    ctx->SelectedMineralModels[phFluid - 1] = TModelRef::Mineral(phFluid, 0);
    ctx->MineralOptions[phFluid - 1].TraceCalcMethod.fill("Model");
    TSaturationModelsDialog d(*ctx);
    EXPECT_EQ(d.Fluid.Items(), (std::vector<std::string>{"Moore et al. 1998", "Newman & Lowenstern 2002",
                                                         "Iacono-Marziano et al 2012"}));
    EXPECT_EQ(d.Sulfate.Items(), std::vector<std::string>{"Zajacz & Tsay 2019"});
    const auto& items = d.Fluid.Items();
    d.Fluid.SetChecked(static_cast<int>(std::find(items.begin(), items.end(), c.Saturation) - items.begin()), true);
    d.Ok(*ctx);
    EXPECT_EQ(Name(ctx->Parameters.ModFor_Fluid_Saturation), c.Saturation);
    const TModel* fluid = ctx->Registry().Resolve(ctx->SelectedMineralModels[phFluid - 1]);
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->SName, c.FluidPhase);
    for (int i = 0; i < NDElements; ++i)
      EXPECT_EQ(ctx->MineralOptions[phFluid - 1].TraceCalcMethod[static_cast<size_t>(i)],
                fluid->Traces_Set[static_cast<size_t>(i)] ? "Model" : "Kd");
  }
  // A fluid phase the user left out stays out.
  ctx = CreateContext();
  ctx->SelectedMineralModels[phFluid - 1] = {};
  TSaturationModelsDialog d(*ctx);
  d.Fluid.SetChecked(1, true);
  d.Ok(*ctx);
  EXPECT_TRUE(ctx->SelectedMineralModels[phFluid - 1].IsNil());
}

// ---- Density, viscosity, diffusion ----

TEST_F(SettingsDialogs, MeltPropertyDialogsOfferTheirModelsAndStoreTheSelection) {
  const Tfrm_density dens = DensityDialog(TModelForDensity::Nelson);
  EXPECT_STREQ(dens.Caption, "Density models");
  EXPECT_STREQ(dens.GroupCaption, "Choose model for melt density");
  EXPECT_STREQ(dens.Items[0], "Lange && Carmichael 1987");
  EXPECT_STREQ(dens.Items[1], "Nelson && Carmichael 1979");
  EXPECT_EQ(dens.ItemIndex, 1);
  Tfrm_viscosity visc = ViscosityDialog(TModelForViscosity::Bottinga);
  EXPECT_STREQ(visc.Caption, "Models for viscosity");
  EXPECT_STREQ(visc.Items[1], "Giordano && Dingwell 2003");
  visc.ItemIndex = 1;
  EXPECT_EQ(visc.Ok(TModelForViscosity::Bottinga), TModelForViscosity::Giordano);
  visc.ItemIndex = -1;
  EXPECT_EQ(visc.Ok(TModelForViscosity::Bottinga), TModelForViscosity::Bottinga);
  const Tfrm_FeMg_Ol_diffusion diff = DiffusionDialog(TModelForFeMg_Olivine_Diffusion::Chakraborty_1997);
  EXPECT_STREQ(diff.GroupCaption, "Choose model for caclculating D");
  EXPECT_EQ(diff.SelectedText(), "Chakraborty 1997");
}

// ---- Conditions for exclusion ----

TEST_F(SettingsDialogs, ExclusionShowsTheRowsOfTheMineralAndClampsTheLimits) {
  using L = TExclude_Mineral::TLimit;
  struct TCase {
    int Mineral;
    bool FoAndComp;
    const char* Comp;
  };
  const TCase cases[] = {{phPlagioclase, true, "An    "}, {phSpinel, true, "Cr#Spl"},
                         {phIlmenite, false, "Mg#Ilm"},   {phLeucite, false, "K#Lc  "}};
  for (const TCase& c : cases) {
    TExclude_Mineral d(c.Mineral, ctx->MineralOptions[static_cast<size_t>(c.Mineral - 1)]);
    SCOPED_TRACE(d.Caption());
    EXPECT_EQ(d.Caption(), std::string("Conditions for exclusion of ") + PhaseNames[static_cast<size_t>(c.Mineral)]);
    EXPECT_EQ(d.RowVisible(L::Fo), c.FoAndComp);
    EXPECT_EQ(d.RowVisible(L::Comp), c.FoAndComp);
    EXPECT_TRUE(d.RowVisible(L::T));
    EXPECT_TRUE(d.RowVisible(L::MgO));
    EXPECT_EQ(d.BoxCaption(L::Comp), c.Comp);
  }
  TMineralOptions o = ctx->MineralOptions[phOlivine];
  TExclude_Mineral d(phPlagioclase, o);
  EXPECT_EQ(d.BoxCaption(L::Fo), " at Fo =");
  EXPECT_EQ(d.BoxCaption(L::T), "at T =");
  EXPECT_EQ(d.BoxCaption(L::MgO), "At Melt MgO =");
  EXPECT_FALSE(d.EditEnabled(L::T));
  d.Click(L::T, true);
  d.Click(L::Comp, true);
  EXPECT_TRUE(d.EditEnabled(L::T));
  d.LeaveEdit(L::T, "50");
  d.LeaveEdit(L::Comp, "120");
  d.LeaveEdit(L::MgO, "-1");
  const TMineralOptions ok = d.Ok();
  EXPECT_TRUE(ok.T_limit && ok.Comp_limit && !ok.Fo_limit && !ok.Mg_limit);
  EXPECT_EQ(ok.LastT_lim, 100);
  EXPECT_EQ(ok.LastComp_lim, 100);
  EXPECT_EQ(ok.LastMg_lim, 0);
  EXPECT_EQ(ok.Frac_Percent, o.Frac_Percent);
}

// ---- Select analysis ----

class AnalysesDialog : public SettingsDialogs {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 2; ++i) {
      TAssemblage a;
      a.Name = "S" + std::to_string(i);
      TAnalysis melt;
      melt.Phase = "Melt";
      melt.Val[0] = 50 + i;
      melt.Volatiles[volH].value = i == 1 ? 1.5 : -1;
      melt.Volatiles[volSplus].value = i == 1 ? 200 : 0;
      melt.Volatiles[volSminus].value = i == 1 ? 100 : 0;
      melt.Trace_elements[6].value = i == 1 ? -1 : 30;  // Ni
      a.Data.push_back(melt);
      a.MI_param.Host_comp = 85 + i;
      a.MI_param.Final_Fe = 9;
      a.Stop_conditions.StopTemp = true;
      a.Stop_conditions.LastTemp = 1000 + i;
      ctx->FileAssemblages.push_back(a);
    }
    ctx->DataColumnCounts[NOxides + volH] = 1;
    ctx->DataColumnCounts[NOxides + volSminus] = 1;
    ctx->DataColumnCounts[NOxides + volSplus] = 1;
    ctx->DataColumnCounts[NOxides + NVolatiles + 6] = 1;
  }
};

TEST_F(AnalysesDialog, ColumnsFollowTheModeAndTheElementsOfTheFile) {
  const Tfrm_analyses four(*ctx, 4), three(*ctx, 3);
  EXPECT_EQ(four.Columns().front(), "Analysis Number");
  EXPECT_EQ(four.Columns()[1], "SiO2");
  const std::vector<std::string> tail4(four.Columns().begin() + 13, four.Columns().end());
  EXPECT_EQ(tail4, (std::vector<std::string>{"H2O_wt%", "S_ppm", "SO3_ppm", "Ni_ppm"}));
  const std::vector<std::string> tail3(three.Columns().begin() + 13, three.Columns().begin() + 15);
  EXPECT_EQ(tail3, (std::vector<std::string>{"Fo_host", "FeO_final"}));
  EXPECT_EQ(four.ColumnWidth(0), 100);
  EXPECT_EQ(four.ColumnWidth(5), 35);
  EXPECT_EQ(four.ColumnWidth(13), 75);
  EXPECT_EQ(four.DialogWidth(), 1200);  // 55 x 16 + 420 is past the limit
  ctx->DataColumnCounts.fill(0);
  EXPECT_EQ(Tfrm_analyses(*ctx, 4).DialogWidth(), 55 * 12 + 420);
  EXPECT_EQ(four.RowCount(), 2);
  EXPECT_EQ(four.Cell(1, 13), "n.d.");  // H2O below 0
  EXPECT_EQ(four.Cell(0, 16), "n.d.");  // Ni below 0
  EXPECT_EQ(four.Cell(0, 1), "51.00");
}

TEST_F(AnalysesDialog, DoubleClickTakesTheSampleAndRebuildsTheFollowedElements) {
  const TContextSnapshot before(*ctx);
  const Tfrm_analyses d(*ctx, 4);
  EXPECT_FALSE(d.Choose(*ctx, 0));
  EXPECT_FALSE(d.Choose(*ctx, 3));
  EXPECT_EQ(TContextSnapshot(*ctx), before);  // closing without a choice changes nothing

  ASSERT_TRUE(d.Choose(*ctx, 1));
  const TAnalysis& melt = ctx->StartAssemblage.Data.at(0);
  EXPECT_EQ(ctx->StartAssemblage.Name, "S1");
  EXPECT_EQ(ctx->StartAssemblage.MI_param.Host_comp, 86);
  EXPECT_EQ(melt.Val[0], 51);
  EXPECT_EQ(melt.Volatiles[volSminus].value, 300);  // S+ joins S-
  EXPECT_EQ(melt.Volatiles[volSplus].value, 0);
  EXPECT_EQ(melt.Trace_elements[6].value, 0);  // "n.d." becomes 0
  EXPECT_EQ(ctx->VolatileIndices, (std::vector<int>{volH + 1, volSminus + 1, volSplus + 1}));
  EXPECT_TRUE(ctx->TraceIndices.empty());
  EXPECT_EQ(ctx->Parameters.stop_conditions, before.Parameters.stop_conditions);  // not from the file

  ctx->Options.ParamsFromFile = true;
  ASSERT_TRUE(d.Choose(*ctx, 2));
  EXPECT_EQ(ctx->StartAssemblage.Data.at(0).Volatiles[volH].value, 0);
  EXPECT_TRUE(ctx->VolatileIndices.empty());
  EXPECT_EQ(ctx->TraceIndices, std::vector<int>{7});
  EXPECT_EQ(ctx->Parameters.stop_conditions.LastTemp, 1002);
  EXPECT_EQ(ctx->StartAssemblage.Stop_conditions.LastTemp, 1002);
}

// ---- Melt oxidation state ----

TEST_F(SettingsDialogs, FugacityCancelRestoresWhatTheSubDialogsChanged) {
  TFugacity_control& f = ctx->Parameters.fugacity;
  f.buffer = false;
  f.Fe_ratio = true;
  const TContextSnapshot before(*ctx);
  Tfrm_fugacity d(*ctx);
  EXPECT_EQ(d.Mode, Tfrm_fugacity::TMode::Ratio);
  EXPECT_TRUE(d.RatioEnabled());
  EXPECT_FALSE(d.OlivineEditsEnabled());
  TBufferDialogRules b = d.BufferDialog();
  b.SetChecked(4, true);
  b.ShiftText = "-1.5";
  d.BufferDialogOk(b.Ok());
  EXPECT_EQ(d.BufferLinkText(), "'MH'-1.5");
  EXPECT_EQ(d.Mode, Tfrm_fugacity::TMode::Buffer);
  Tfrm_oxidation_state m = d.ModelsDialog();
  m.Fe.SetChecked(1, true);
  d.ModelsDialogOk(m.Ok());
  EXPECT_EQ(d.FeModelText(), "Model for Fe: Kilinc et al. 1983");
  EXPECT_EQ(TContextSnapshot(*ctx), before);  // Cancel: the dialog's copy is dropped

  const TFugacity_control ok = d.Ok();
  EXPECT_TRUE(ok.buffer && !ok.Fe_ratio && !ok.Fe3_separate && !ok.Fe3Fo);
  EXPECT_EQ(Name(ok.NBuf), "MH");
  EXPECT_EQ(ok.BufShift, -1.5);
}

TEST_F(SettingsDialogs, FugacityClampsItsEditsAndOffersTheOlivineFunctionOnlyForOlivineAlone) {
  struct TCase {
    const char* Text;
    double Ratio, A;
  };
  const TCase cases[] = {{"0", 0.001, 0}, {"250", 100, 250}, {"-5e7", 0.001, -1000000}};
  for (const TCase& c : cases) {
    Tfrm_fugacity d(*ctx);
    d.LeaveRatio(c.Text);
    d.LeaveA(c.Text);
    d.Mode = Tfrm_fugacity::TMode::Ratio;
    const TFugacity_control ok = d.Ok();
    EXPECT_DOUBLE_EQ(ok.Fe2_Fe3_const, c.Ratio) << c.Text;
    EXPECT_DOUBLE_EQ(ok.A_fe3Fo, c.A) << c.Text;
    EXPECT_TRUE(ok.Fe_ratio);
  }
  ctx->SelectedMineralModels.fill({});
  ctx->SelectedMineralModels[phOlivine - 1] = TModelRef::Mineral(phOlivine, 0);
  ctx->SelectedMineralModels[phSulfide - 1] = TModelRef::Mineral(phSulfide, 0);
  EXPECT_TRUE(Tfrm_fugacity(*ctx).ModeEnabled(Tfrm_fugacity::TMode::Olivine));
  ctx->SelectedMineralModels[phPlagioclase - 1] = TModelRef::Mineral(phPlagioclase, 0);
  EXPECT_FALSE(Tfrm_fugacity(*ctx).ModeEnabled(Tfrm_fugacity::TMode::Olivine));
  ctx->SelectedMineralModels.fill({});
  EXPECT_FALSE(Tfrm_fugacity(*ctx).ModeEnabled(Tfrm_fugacity::TMode::Olivine));
}

// ---- Options ----

TEST_F(SettingsDialogs, OptionsDelimiterAndSeparatorAcceptOnlyTheirCharacters) {
  struct TCase {
    const char* Delimiter;
    char StoredDelimiter;
    const char* Separator;
    char StoredSeparator;
  };
  const TCase cases[] = {{";", ';', ",", ','}, {";;", ',', "", '.'}, {"\t", ',', ".", '.'}, {",", ',', ";", '.'}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Delimiter) + " / " + c.Separator);
    ctx = CreateContext();
    TFrm_Options d(*ctx, "2025-04-01");
    d.CsvDelimiterText = c.Delimiter;
    d.DecimalSeparatorText = c.Separator;
    d.Ok(*ctx);
    EXPECT_EQ(ctx->Options.CSV_Delimiter, c.StoredDelimiter);
    EXPECT_EQ(ctx->Options.DecimalSeparator, c.StoredSeparator);
  }
}

TEST_F(SettingsDialogs, OptionsStoreTheWorkingCopiesOnOkOnly) {
  TFrm_Options d(*ctx, "2025-04-01");
  EXPECT_STREQ(TFrm_Options::Caption, "Magmarin Options");
  EXPECT_EQ(d.Buffers(), (std::vector<std::string>{"Ni-NiO", "QFM", "WM", "Fe-W", "MH", "Co-CoO", "Fe3=0", "QFFe"}));
  EXPECT_EQ(d.ReferenceBuffer, ctx->Options.ReferenceBuffer);
  for (int b = 0; b < TFrm_Options::NBoxes; ++b) d.Click(static_cast<TFrm_Options::TBox>(b), true);
  d.ReferenceBuffer = "MH";
  d.DeveloperTexts[0] = "5";
  d.LeaveDeveloperEdit(0);
  EXPECT_EQ(d.DeveloperTexts[0], "1.00000");  // a Taccuracy of 5 is stored as 1
  const TContextSnapshot before(*ctx);
  { TFrm_Options cancelled = d; }  // Cancel: the copies are dropped
  EXPECT_EQ(TContextSnapshot(*ctx), before);
  d.Ok(*ctx);
  const TOptions& o = ctx->Options;
  EXPECT_TRUE(o.SaveDataFileNameWithParams && o.SaveDsFileNameWithParams && o.ApplyCorrectionsToALLModels &&
              o.UseComponentsOnScreen && o.OutputElementsToFiles && o.OutputCumulateToFiles);
  EXPECT_EQ(o.ReferenceBuffer, "MH");
  EXPECT_EQ(ctx->Parameters.Taccuracy, 1);
  EXPECT_FALSE(ctx->DebugLogEnabled);
}

TEST_F(SettingsDialogs, OptionsDeveloperEditsClampAndShowTheirDecimals) {
  TFrm_Options d(*ctx, "");
  const std::vector<std::string> texts = {"0",  "2",  "1e-9", "50", "1e6", "0.01", "5",
                                          "-1", "0.5", "3",   "x",  "2",   "1",    "2"};
  const std::vector<std::string> shown = {"0.00001", "1.00000000", "0.00000001", "1000.0", "9999.0",
                                          "0.1",     "1.00",       "0.0000010",  "1.0",    "1.0000000",
                                          "0.00000001", "1.00000000", "1.00000", "1.50000"};
  for (int i = 0; i < TFrm_Options::NDeveloperEdits; ++i) {
    d.DeveloperTexts[static_cast<size_t>(i)] = texts[static_cast<size_t>(i)];
    d.LeaveDeveloperEdit(i);
    EXPECT_EQ(d.DeveloperTexts[static_cast<size_t>(i)], shown[static_cast<size_t>(i)])
        << TFrm_Options::DeveloperEdits[static_cast<size_t>(i)].Caption;
  }
}

TEST_F(SettingsDialogs, OptionsDeveloperModeOpensWithTheAccessCodeOnly) {
  TFrm_Options d(*ctx, "2025-04-01");
  EXPECT_EQ(d.DeveloperLabel(), "Enter Developer Mode");
  EXPECT_EQ(d.Width(), 399);
  d.ClickDeveloperLabel();
  EXPECT_TRUE(d.AccessCodeVisible());
  for (const char* wrong : {"2025-04-02", "", "not a date", "2025-04-01x"}) {
    d.AccessCodeText = wrong;
    d.EnterAccessCode();
    EXPECT_FALSE(d.DeveloperMode()) << wrong;
    EXPECT_EQ(d.AccessCodeText, "Developer Password");
  }
  d.AccessCodeText = "2025-04-01";
  d.EnterAccessCode();
  EXPECT_TRUE(d.DeveloperMode());
  EXPECT_FALSE(d.AccessCodeVisible());
  EXPECT_EQ(d.DeveloperLabel(), "Exit Developer Mode");
  EXPECT_EQ(d.Width(), 800);
  d.Ok(*ctx);
  EXPECT_TRUE(ctx->DebugLogEnabled);
  EXPECT_TRUE(ctx->DebugOutputOn);

  // Switching developer mode off and pressing Cancel leaves it on.
  TFrm_Options e(*ctx, "2025-04-01");
  e.ClickDeveloperLabel();
  EXPECT_FALSE(e.DeveloperMode());
  EXPECT_TRUE(ctx->DebugLogEnabled);
  // An empty code never opens developer mode.
  ctx->DebugLogEnabled = false;
  TFrm_Options f(*ctx, "");
  f.ClickDeveloperLabel();
  f.AccessCodeText = "";
  f.Ok(*ctx);
  EXPECT_FALSE(ctx->DebugLogEnabled);
}

TEST(DeveloperAccessCode, DefaultsToTodayInIsoForm) {
  const std::string code = DefaultDeveloperAccessCode();
  ASSERT_EQ(code.size(), 10u);
  EXPECT_EQ(code[4], '-');
  EXPECT_EQ(code[7], '-');
  char buf[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(buf, sizeof buf, "%Y", &local);
  EXPECT_EQ(code.substr(0, 4), buf);
}

}  // namespace
}  // namespace magmarin
