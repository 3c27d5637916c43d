// The rules of the main window without widgets: key filters, the reading of the composition grid,
// pasting a row, the record rules of a redraw (pressure floor, forced cotectic, oxygen control,
// replenishment, fluid phase model) and the texts the window shows.
#include <gtest/gtest.h>

#include "core/library.h"
#include "models/registry.h"
#include "ui/forms/main_window_rules.h"

namespace magmarin::ui {
namespace {

struct TKeyCase {
  char Key;
  const char* Text;
  bool LastCell;
  TKeyAction Grid;
  TKeyAction Edit;
  char Char;  // the replacement, when the action is Replace
};

TEST(MainWindowRules, KeyFiltersOfGridsAndEdits) {
  using A = TKeyAction;
  const TKeyCase cases[] = {
      {'7', "1", false, A::Pass, A::Pass, 0},
      {KeyBackspace, "1.5", false, A::Pass, A::Pass, 0},
      {',', "12", false, A::Replace, A::Replace, '.'},  // a comma is stored as a point
      {',', "1,", false, A::Swallow, A::Swallow, 0},
      {',', "1.2", false, A::Swallow, A::Swallow, 0},  // one separator per number
      {'.', "1.2", false, A::Swallow, A::Swallow, 0},
      {'.', "12", false, A::Pass, A::Pass, 0},
      {'-', "", false, A::Pass, A::Pass, 0},
      {'-', "-1", false, A::Swallow, A::Swallow, 0},
      {'a', "", false, A::Swallow, A::Swallow, 0},
      {'+', "", false, A::Swallow, A::Swallow, 0},
      {KeyEnter, "1", false, A::CommitNext, A::FocusStart, 0},
      {KeyEnter, "1", true, A::CommitLast, A::FocusStart, 0},
      {KeyPaste, "", false, A::PasteRow, A::Swallow, 0},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(std::string("key ") + std::to_string(static_cast<int>(c.Key)) + " on \"" + c.Text + "\"");
    const TKeyDecision g = GridKeyFilter(c.Key, c.Text, c.LastCell);
    EXPECT_EQ(g.Action, c.Grid);
    if (c.Grid == A::Replace) {
      EXPECT_EQ(g.Char, c.Char);
    }
    const TKeyDecision e = EditKeyFilter(c.Key, c.Text);
    EXPECT_EQ(e.Action, c.Edit);
    if (c.Edit == A::Replace) {
      EXPECT_EQ(e.Char, c.Char);
    }
  }
}

class MainWindowRulesContext : public ::testing::Test {
 protected:
  std::unique_ptr<TContext> ctx = CreateContext();
  TAnalysis& Melt() { return StartMelt(*ctx); }
  TModelRef Named(int mineral, const std::string& name) {
    const TSetOfModels& set = ctx->Registry().MineralSet(mineral);
    for (int i = 0; i < set.Count(); ++i)
      if (set.At(i)->SName == name) return TModelRef::Mineral(mineral, i);
    ADD_FAILURE() << "no model " << name;
    return {};
  }
  TModelRef Saturation(const std::string& name) {
    const TModel* m = ctx->Registry().SaturationModels.getByName(name);
    EXPECT_NE(m, nullptr) << name;
    return ctx->Registry().RefOf(m);
  }
};

TEST_F(MainWindowRulesContext, CompositionCellsRefuseWhatIsNotAContentAndShowNotDeterminedAsNd) {
  // Every oxide starts at 5 wt%: a refused cell keeps it.
  TAnalysis& start = StartMelt(*ctx);
  start.Und.fill(false);
  start.Val.fill(5);
  std::array<std::string, NOxides> cells = {"49.5", "abc", "",    "-1",   "100.5", "12.345",
                                            "0",    "7",   "1e1", "n.d.", "100",   " n.d. "};
  const auto shown = CommitComposition(*ctx, cells);
  const TAnalysis& m = Melt();
  const struct {
    int Oxide;
    double Value;
    bool Und;
    const char* Shown;
  } expected[] = {{0, 49.5, false, "49.50"},  {1, 5, false, "5.00"},   {2, 0, true, "n.d."},
                  {3, 5, false, "5.00"},      {4, 5, false, "5.00"},   {5, 12.345, false, "12.35"},
                  {6, 0, false, "0.00"},      {8, 10, false, "10.00"}, {9, 0, true, "n.d."},
                  {10, 100, false, "100.00"}, {11, 0, true, "n.d."}};
  for (const auto& e : expected) {
    SCOPED_TRACE(OxideNames[static_cast<size_t>(e.Oxide)]);
    EXPECT_DOUBLE_EQ(m.Val[static_cast<size_t>(e.Oxide)], e.Value);
    EXPECT_EQ(m.Und[static_cast<size_t>(e.Oxide)], e.Und);
    EXPECT_EQ(shown[static_cast<size_t>(e.Oxide)], e.Shown);
  }
  // The grid shows the record, and a grid committed as it shows changes nothing.
  EXPECT_EQ(CompositionCells(m), shown);
  const TAnalysis before = m;
  CommitComposition(*ctx, shown);
  EXPECT_EQ(Melt().Und, before.Und);
  EXPECT_EQ(Melt().Val, before.Val);
  // A letter typed is refused with a note; the characters of a number are not.
  EXPECT_EQ(RefusedKeyNote('x', "Pressure"),
            "Pressure: only a number can be typed here; \"x\" was not taken.");
  EXPECT_EQ(RefusedKeyNote('.', "Pressure"), "");
}

TEST_F(MainWindowRulesContext, H2OCellDecidesWhetherHydrogenIsFollowed) {
  EXPECT_EQ(CommitH2O(*ctx, "2.5"), "2.50");
  EXPECT_DOUBLE_EQ(Melt().Volatiles[volH].value, 2.5);
  EXPECT_TRUE(IsVolatileIncluded(" H", ctx->VolatileIndices));
  EXPECT_EQ(CommitH2O(*ctx, "250"), "100.00");  // clamped, not refused
  EXPECT_EQ(CommitH2O(*ctx, "x"), "0");
  EXPECT_FALSE(IsVolatileIncluded(" H", ctx->VolatileIndices));
}

TEST_F(MainWindowRulesContext, PastedRowsFillConsecutiveColumns) {
  const struct {
    const char* Clipboard;
    std::vector<std::string> First;  // the first cells after pasting
    std::string Twelfth;
  } cases[] = {
      {"50\t1\t15\t1\t8\t0.1\t9\t11\t2.5\t0.3\t0.1\t0.05\t77\t88\n",
       {"50", "1", "15"},
       "0.05"},                                             // extra fields dropped
      {"  50    1.5   15  ", {"50", "1.5", "15"}, "keep"},  // runs of blanks count as one
      {"50,2,150", {"50", "2", "100"}, "keep"},             // clamped into 0..100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clipboard);
    std::array<std::string, NOxides> cells;
    cells.fill("keep");
    ASSERT_TRUE(PasteRow(c.Clipboard, ctx->Options, cells));
    for (size_t i = 0; i < c.First.size(); ++i) EXPECT_EQ(cells[i], c.First[i]) << "cell " << i;
    EXPECT_EQ(cells[11], c.Twelfth);
  }
}

TEST_F(MainWindowRulesContext, EditsClampIntoTheirRanges) {
  const struct {
    const char* Text;
    TRange Range;
    double Expected;
  } cases[] = {
      {"0.05", PressureRange, 0.05},      {"250", PressureRange, 100},    {"0", PressureRange, 0.001},
      {"abc", PressureRange, 0.001},      {"30", CalcStepRange, 25},      {"0", CalcStepRange, 0.00001},
      {"0", HostFoRange, 0.01},           {"100", HostFoRange, 99.99},    {"0", FinalFeORange, 0.01},
      {"5000", InclusionSizeRange, 1000}, {"0", CoolingIntervalRange, 1}, {"101", ReequilibrationRange, 100},
      {"-5000", CoolingRateRange, -1000}, {"50", ReheatingRange, 100},    {"12.5kbar", PressureRange, 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_DOUBLE_EQ(EditValue(c.Text, c.Range), c.Expected);
  }
}

TEST_F(MainWindowRulesContext, PressureFloorWithNewmanAndVolatilesOrForcedSaturation) {
  double& p = ctx->StartAssemblage.Parameters.pressure.value;
  ctx->Parameters.ModFor_Fluid_Saturation = Saturation("Newman & Lowenstern 2002");
  p = 0.05;
  ApplyPressureFloor(*ctx);
  EXPECT_DOUBLE_EQ(p, 0.05);  // a dry melt keeps its pressure
  Melt().Volatiles[volH].value = 1.0;
  ApplyPressureFloor(*ctx);
  EXPECT_DOUBLE_EQ(p, 0.1);
  EXPECT_EQ(EditText(p), "0.1");

  ctx->Parameters.ModFor_Fluid_Saturation = Saturation("Iacono-Marziano et al 2012");
  p = 0.05;
  ApplyPressureFloor(*ctx);
  EXPECT_DOUBLE_EQ(p, 0.05);
  ctx->Parameters.H2Osaturated = true;
  ApplyRedrawRules(*ctx);
  EXPECT_DOUBLE_EQ(p, 0.1);
}

TEST_F(MainWindowRulesContext, ForcedCotecticKeepsOnlyItsMinerals) {
  for (int m = 1; m <= NMinerals; ++m)
    if (ctx->Registry().MineralSet(m).Count() > 0)
      ctx->SelectedMineralModels[static_cast<size_t>(m - 1)] = TModelRef::Mineral(m, 0);
  ctx->MineralOptions[0].Pressure_correction = ctx->MineralOptions[2].H2O_correction = true;
  ctx->Parameters.H2Osaturated = true;
  SetCotectic(*ctx, true);
  ApplyRedrawRules(*ctx);
  for (const TMineralOptions& mo : ctx->MineralOptions)
    EXPECT_FALSE(mo.Pressure_correction || mo.H2O_correction);
  const auto& sel = ctx->SelectedMineralModels;
  EXPECT_EQ(sel[phOlivine - 1], Named(phOlivine, "Danyushevsky 2001"));
  EXPECT_EQ(sel[phPlagioclase - 1], Named(phPlagioclase, "Danyushevsky 2001"));
  EXPECT_EQ(sel[phClinopyroxene - 1], Named(phClinopyroxene, "Danyushevsky 2001"));
  for (int m = phOrthopyroxene; m <= NMinerals; ++m) {
    SCOPED_TRACE(PhaseNames[static_cast<size_t>(m)]);
    EXPECT_EQ(sel[static_cast<size_t>(m - 1)].IsNil(), !IsSaturationPhase(m));
  }
  EXPECT_FALSE(ctx->Parameters.H2Osaturated);  // fluid saturation is unchecked while the cotectic is on
  EXPECT_TRUE(IsVolatileIncluded(" H", ctx->VolatileIndices));
  const auto rows = ModelsGridRows(*ctx);
  EXPECT_EQ(rows[phOrthopyroxene - 1].Model, "Not in cotectic");

  // Only clinopyroxene answers a click: its model toggles between none and Danyushevsky 2001.
  EXPECT_FALSE(CotecticModelsClick(*ctx, phOlivine));
  EXPECT_TRUE(CotecticModelsClick(*ctx, phClinopyroxene));
  ApplyRedrawRules(*ctx);
  EXPECT_TRUE(sel[phClinopyroxene - 1].IsNil());
  EXPECT_TRUE(CotecticModelsClick(*ctx, phClinopyroxene));
  EXPECT_EQ(sel[phClinopyroxene - 1], Named(phClinopyroxene, "Danyushevsky 2001"));
}

TEST_F(MainWindowRulesContext, OlivineOxygenControlNeedsOlivineAlone) {
  TFugacity_control& f = ctx->Parameters.fugacity;
  f.buffer = false;
  f.Fe3Fo = true;
  ApplyRedrawRules(*ctx);  // olivine alone (the defaults)
  EXPECT_TRUE(f.Fe3Fo);
  ctx->SelectedMineralModels[phSulfide - 1] = TModelRef::Mineral(phSulfide, 0);
  ApplyRedrawRules(*ctx);  // a sulfide model counts as a second mineral
  EXPECT_FALSE(f.Fe3Fo);
  EXPECT_TRUE(f.buffer);
}

TEST_F(MainWindowRulesContext, FractionationBelowFullStopsReplenishment) {
  ctx->Parameters.replenishment.Do_Recharge = true;
  EXPECT_EQ(CommitFraction(*ctx, phPlagioclase, "80", false), "80.0");
  EXPECT_EQ(CommitFraction(*ctx, phOlivine, "100", true), "100");
  EXPECT_EQ(CommitFraction(*ctx, phSpinel, "x", false), "0");
  ApplyRedrawRules(*ctx);
  EXPECT_FALSE(ctx->Parameters.replenishment.Do_Recharge);
  EXPECT_DOUBLE_EQ(ctx->MineralOptions[phPlagioclase - 1].Frac_Percent, 80);
}

TEST_F(MainWindowRulesContext, FluidPhaseModelFollowsTheSaturationModel) {
  TModelRef& fluid = ctx->SelectedMineralModels[phFluid - 1];
  const struct {
    const char* Saturation;
    const char* Fluid;
  } cases[] = {{"Newman & Lowenstern 2002", "VolatileCalc 2002"},
               {"Iacono-Marziano et al 2012", "Iacono-Marziano et al 2012"},
               {"Moore et al. 1998", "Pure H2O"}};
  ApplyRedrawRules(*ctx);
  EXPECT_TRUE(fluid.IsNil());  // only a chosen fluid model follows
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Saturation);
    fluid = TModelRef::Mineral(phFluid, 0);
    ctx->Parameters.ModFor_Fluid_Saturation = Saturation(c.Saturation);
    ApplyRedrawRules(*ctx);
    EXPECT_EQ(fluid, Named(phFluid, c.Fluid));
  }
}

TEST_F(MainWindowRulesContext, TextsOfTheLinksAndLabels) {
  TParameters& p = ctx->Parameters;
  p.fugacity.BufShift = 0.5;
  EXPECT_EQ(OxidationTexts(*ctx).BufferLink, "Oxygen Buffer: 'QFM'+0.5");
  p.fugacity.BufShift = -1;
  EXPECT_EQ(OxidationTexts(*ctx).BufferLink, "Oxygen Buffer: 'QFM'-1");
  p.fugacity.buffer = false;
  p.fugacity.Fe_ratio = true;
  EXPECT_EQ(OxidationTexts(*ctx).BufferLink, "Fe2/Fe3 = 9");

  TStopConditions& s = p.stop_conditions;
  s.StopFrac = s.StopTemp = s.StopMgO = true;
  s.LastMgO = 5;
  EXPECT_EQ(StopConditionText(*ctx), "Melt MgO content = 5 wt%");  // the last one on
  s.StopMgO = false;
  s.LastTemp = 1100;
  EXPECT_EQ(StopConditionText(*ctx), "Temperature = 1100\u00B0C");
  ctx->Options.ParamsFromFile = ctx->Options.WholeFile = true;
  EXPECT_EQ(StopConditionText(*ctx), "Use stop conditions from data file");

  TOutput_conditions& o = p.output_conditions;
  o.OutputFrac = false;
  o.OutputTemp = o.OutputFo = true;
  o.IntOfTemp = 20;
  EXPECT_EQ(OutputFrequencyText(o), "Temperature step = 20 \u00B0C");  // the first one on
  EXPECT_EQ(OutputCountText(o), "A total of 2 output condition(s) chosen");

  TReplenishmentPrameters r = p.replenishment;
  EXPECT_EQ(ReplenishmentTexts(r).Trigger, "Trigger:     Press to set...");
  r.Do_Recharge = r.Use_Recharge_trigger_percent = r.Use_Recharge_trigger_MgO = true;
  const TReplenishmentTexts rt = ReplenishmentTexts(r);
  EXPECT_EQ(rt.Recharge, "Recharge:  1.80 wt% of the melt amount");
  EXPECT_EQ(rt.Trigger, "Trigger: at melt MgO6.5 wt%");  // the last that applies

  TMineralOptions mo;
  EXPECT_EQ(ExclusionText(mo), "press to set");
  mo.Fo_limit = mo.Mg_limit = true;
  EXPECT_EQ(ExclusionText(mo), "Fo, Mg limit(s)");

  EXPECT_EQ(OutputFileText(ctx->Options), "Output to: Mgm_Otpt_*.csv");
  EXPECT_EQ(TraceLinkText(*ctx), "Set volatile and trace elements");
  ctx->TraceIndices = {3};
  EXPECT_EQ(TraceLinkText(*ctx), "Set volatile and trace elements*");
}

TEST_F(MainWindowRulesContext, CaptionNamesTheProgramAndTheDataFile) {
  EXPECT_EQ(WindowCaption(*ctx), "Magmarin 4.2.0.1");
  ctx->Options.DataFromFile = true;
  ctx->Options.DatafileName = "/data/melts.csv";
  EXPECT_EQ(WindowCaption(*ctx), "Magmarin 4.2.0.1 \u2014 melts.csv");

  ctx->ParametersStatus = "Parameters: Program Default Set";
  MarkParametersModified(*ctx);
  MarkParametersModified(*ctx);
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: Program Default Set modified");
}

}  // namespace
}  // namespace magmarin::ui
