// The rules of the "Set D values" and "Volatile and Trace Elements" dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/library.h"
#include "models/registry.h"
#include "settings/trace_dialogs.h"

namespace magmarin {
namespace {

// Mineral columns are one-based in the dialog, while the context's per-mineral arrays take k - 1,
// so olivine's D values sit in DValues[0] and plagioclase's in DValues[1].
constexpr int Olivine = 1, Plagioclase = 2;
// Ni's grid row is derived from its trace index, not written out, so the tests follow the table's
// layout.
const int NiRow = TSetKdDialog::RowOfPosition(TraceIndex("Ni"));  // row 14
// Ni's column in the context's DValues rows and TraceCalcMethod arrays.
const size_t Ni = static_cast<size_t>(TraceIndex("Ni"));

class SetKdDialog : public ::testing::Test {
 protected:
  // The channel is declared before the context, so it is built before CreateContext takes its
  // address and destroyed after the context that points to it. Save's developer report lands in
  // ui.Debug.
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
};

// Rows 1 to 7 are volatiles (H first, C- last) and traces start at row 8 with Li. The loop checks
// that PositionOfRow and RowOfPosition undo each other for every row.
TEST_F(SetKdDialog, RowsAreVolatilesThenTraces) {
  EXPECT_EQ(TSetKdDialog::RowLabel(1), " H");
  EXPECT_EQ(TSetKdDialog::RowLabel(7), "C-");
  EXPECT_EQ(TSetKdDialog::RowLabel(8), "Li");
  EXPECT_EQ(TSetKdDialog::RowLabel(50), " U");
  EXPECT_EQ(NiRow, 14);
  for (int row = 1; row <= TSetKdDialog::Rows; ++row)
    EXPECT_EQ(TSetKdDialog::RowOfPosition(TSetKdDialog::PositionOfRow(row)), row);
}

// A cell that parses as a number sets the D value and the method "Kd". Text becomes the method and
// leaves the D value at 0, kept exactly, trailing space included.
TEST_F(SetKdDialog, OkReadsNumbersAsDValuesAndTextAsTheCellsMethod) {
  TSetKdDialog dlg(*ctx);
  dlg.SetCell(Olivine, NiRow, "0.5");
  dlg.ChooseMethod(Olivine, TSetKdDialog::RowOfPosition(TraceIndex("Co")), "Model");
  dlg.ChooseMethod(Plagioclase, TSetKdDialog::RowOfPosition(TraceIndex("Sr")), "Bl_Wo91 ");
  dlg.SetCell(Plagioclase, NiRow, "1e9");  // clamped to 100000000
  dlg.SetCell(Plagioclase, 1, "-3");       // clamped to 0
  // The dialog's chosen model per mineral is copied into SelectedMineralModels on Accept.
  dlg.Models[Olivine - 1] = TModelRef::Mineral(Olivine, 2);
  EXPECT_TRUE(dlg.Accept(*ctx));
  EXPECT_EQ(ctx->DValuesStatus, "D Values: modified in this session");
  EXPECT_EQ(ctx->SelectedMineralModels[Olivine - 1], TModelRef::Mineral(Olivine, 2));
  const auto& ol = ctx->MineralOptions[Olivine - 1].TraceCalcMethod;
  const auto& pl = ctx->MineralOptions[Plagioclase - 1].TraceCalcMethod;
  EXPECT_EQ(ctx->DValues[0][Ni], 0.5);
  EXPECT_EQ(ol[Ni], "Kd");
  EXPECT_EQ(ctx->DValues[0][static_cast<size_t>(TraceIndex("Co"))], 0);
  EXPECT_EQ(ol[static_cast<size_t>(TraceIndex("Co"))], "Model");
  EXPECT_EQ(pl[static_cast<size_t>(TraceIndex("Sr"))], "Bl_Wo91 ");
  EXPECT_EQ(ctx->DValues[1][Ni], 1e8);
  // Volatile D values follow the NTraces trace values in the same row. Row 1 is H, so the -3 typed
  // there is stored as 0 at NTraces + volH.
  EXPECT_EQ(ctx->DValues[1][NTraces + volH], 0);

  // Reopened, the grid shows D values where the method is "Kd" and the method elsewhere.
  TSetKdDialog again(*ctx);
  EXPECT_EQ(again.Cell(Olivine, NiRow), "0.5");
  EXPECT_EQ(again.Cell(Plagioclase, TSetKdDialog::RowOfPosition(TraceIndex("Sr"))), "Bl_Wo91 ");
}

// 0.1 + 0.2 and 1e-300 would not survive a lossy format-and-parse round trip. Accept returning
// false and the exact comparison show untouched cells are not written back.
TEST_F(SetKdDialog, OkWithoutEditsChangesNothingNotEvenTheLastBit) {
  ctx->DValues[0][Ni] = 0.1 + 0.2;
  ctx->DValues[2][5] = 1e-300;
  ctx->DValuesStatus = "D values: not set";
  const TDValues before = ctx->DValues;
  TSetKdDialog dlg(*ctx);
  EXPECT_FALSE(dlg.Accept(*ctx));
  EXPECT_EQ(ctx->DValues, before);
  EXPECT_EQ(ctx->DValuesStatus, "D values: not set");
}

// Zeroing replaces method text as well: the "Beatt91 " cell turns into a "Kd" cell, and the 7
// elsewhere becomes 0.
TEST_F(SetKdDialog, SetAllDsToZeroMakesEveryCellAZeroD) {
  ctx->MineralOptions[0].TraceCalcMethod[Ni] = "Beatt91 ";
  ctx->DValues[3][2] = 7;
  TSetKdDialog dlg(*ctx);
  dlg.SetAllDsToZero();
  dlg.Accept(*ctx);
  EXPECT_EQ(ctx->DValues, TDValues{});
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod[Ni], "Kd");
}

TEST_F(SetKdDialog, SaveReportsKdCellsWithoutANumberInDeveloperMode) {
  // The process id keeps parallel test processes from sharing one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("magmarin_dialog_" + std::to_string(getpid()) + ".MgmDSet"))
          .string();
  // Turns on the debug log, which receives the report about a "Kd" cell with no number.
  ctx->DebugLogEnabled = true;
  TSetKdDialog dlg(*ctx);
  dlg.SetCell(Olivine, NiRow, "abc");  // its method is still "Kd"
  ASSERT_TRUE(dlg.Save(*ctx, path));
  ASSERT_EQ(ui.Debug.size(), 1u);
  EXPECT_EQ(ui.Debug[0], "TraceCalcMethod is set to \"Kd\" incorrectly; k=1, i=7, row=14");
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod[Ni], "Kd");
  EXPECT_EQ(ctx->DValues[0][Ni], 0);
  EXPECT_EQ(ctx->DValuesStatus, "D values: saved to " + path);

  // Loading it into a fresh dialog refreshes the grid.
  auto other = CreateContext(&ui);
  TSetKdDialog shown(*other);
  // Set after the dialog opened, so the 2.25 checked below can only come from Load writing both
  // the context and the grid.
  other->DValues[0][Ni] = 9;
  ctx->DValues[0][Ni] = 2.25;
  ctx->MineralOptions[1].TraceCalcMethod[static_cast<size_t>(TraceIndex("Ba"))] = "Bl_Wo91 ";
  // Saves over the dialog's file with the context's own values: Ni 2.25 and a text method for
  // plagioclase's Ba.
  ASSERT_TRUE(SaveContextDSet(*ctx, path));
  ASSERT_TRUE(shown.Load(*other, path));
  EXPECT_EQ(shown.Cell(Olivine, NiRow), "2.25");
  EXPECT_EQ(shown.Cell(Plagioclase, TSetKdDialog::RowOfPosition(TraceIndex("Ba"))), "Bl_Wo91 ");
  EXPECT_EQ(other->DValues[0][Ni], 2.25);

  // Cancel after Load: the context has again the D values, the file and the label it had when the
  // dialog opened.
  auto third = CreateContext(&ui);
  third->DValues[0][Ni] = 7;
  third->DValuesStatus = "D values: typed";
  // Snapshot taken before the dialog opens. Cancel must bring back this set even after Load
  // replaced it.
  const TDSet before = DSetOf(*third);
  TSetKdDialog cancelled(*third);
  ASSERT_TRUE(cancelled.Load(*third, path));
  EXPECT_EQ(third->DValues[0][Ni], 2.25);
  cancelled.Cancel(*third);
  EXPECT_TRUE(DSetOf(*third) == before);
  EXPECT_EQ(third->DValuesStatus, "D values: typed");
  EXPECT_EQ(third->Options.FileWith_D_Values, "");
  // The shipped sets ("basalt.MgmDSet") show in the file dialogs.
  EXPECT_EQ(std::string(TSetKdDialog::FileFilter).rfind("D-set files (*.MgmDSet)", 0), 0u);
  std::remove(path.c_str());
}

// The context has no channel here. Melt copies the start assemblage's melt phase, so each call
// sees the state after the latest Accept.
class TraceElementsDialog : public ::testing::Test {
 protected:
  std::unique_ptr<TContext> ctx = CreateContext();
  TAnalysis Melt() const {
    TAnalysis melt;
    GetPhase(ctx->StartAssemblage, melt, "Melt");
    return melt;
  }
};

// Row 1 is H2O and row 2 is C+. Rows 3 and 4 both feed sulfur, and row 5 is Cl. Traces start at
// row 6, so a trace's row is 6 + TraceIndex, as the next test uses.
TEST_F(TraceElementsDialog, RowsAndLabels) {
  EXPECT_EQ(TTraceElementsDialog::RowLabel(1), "H2O_wt%");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(3), "S_ppm");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(4), "SO3_ppm");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(5), "Cl_ppm");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(6), "Li_ppm");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(7), "B_ppm");
  EXPECT_EQ(TTraceElementsDialog::RowLabel(48), "U_ppm");
}

// The pre-set O and C- indices (6, 7) are dropped. Followed volatiles are stored by row number,
// and traces as TraceIndex + 1.
TEST_F(TraceElementsDialog, OkStoresValuesAndFollowsWhatIsAboveZero) {
  ctx->VolatileIndices = {6, 7};  // O and C- are never followed from this dialog
  TTraceElementsDialog dlg(*ctx);
  dlg.SetValue(1, "1.5");
  dlg.SetValue(2, "2000000");  // clamped to 1000000
  dlg.SetValue(5, "300");
  dlg.SetValue(6 + TraceIndex("Ni"), "150");
  dlg.SetValue(6 + TraceIndex("La"), "abc");  // no number: 0, not followed
  std::string error;
  ASSERT_TRUE(dlg.Accept(*ctx, error)) << error;
  const TAnalysis melt = Melt();
  EXPECT_EQ(melt.Volatiles[volH].value, 1.5);
  EXPECT_EQ(melt.Volatiles[volCplus].value, 1000000);
  EXPECT_EQ(melt.Volatiles[volCl].value, 300);
  EXPECT_EQ(melt.Trace_elements[Ni].value, 150);
  EXPECT_EQ(ctx->VolatileIndices, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(ctx->TraceIndices, (std::vector<int>{TraceIndex("Ni") + 1}));
  EXPECT_EQ(melt.Val[oxSiO2], 50);  // the majors are not this dialog's business
}

// Rows 3 and 4 are followed together whenever either is above zero. SO3 is converted into sulfide
// sulfur, and the sulfate entry is left at 0.
TEST_F(TraceElementsDialog, SulfurIsFollowedAsAPairAndSO3BecomesSulfideSulfur) {
  TTraceElementsDialog dlg(*ctx);
  dlg.SetValue(3, "0");
  dlg.SetValue(4, "500");
  std::string error;
  ASSERT_TRUE(dlg.Accept(*ctx, error));
  const TAnalysis melt = Melt();
  // 500 ppm SO3 holds 500 x 32.06 / 80.06 ppm of sulfur.
  EXPECT_NEAR(melt.Volatiles[volSminus].value, 200.22483137646768, 1e-10);
  EXPECT_EQ(melt.Volatiles[volSplus].value, 0);
  EXPECT_EQ(ctx->VolatileIndices, (std::vector<int>{3, 4}));

  // With SO3 at 0, the 800 typed for S passes straight into S- and the pair stays followed.
  TTraceElementsDialog reduced(*ctx);
  reduced.SetValue(3, "800");
  reduced.SetValue(4, "0");
  ASSERT_TRUE(reduced.Accept(*ctx, error));
  EXPECT_EQ(Melt().Volatiles[volSminus].value, 800);
  EXPECT_EQ(ctx->VolatileIndices, (std::vector<int>{3, 4}));
}

// The whole entry is refused: the valid trace in row 6 is not stored, the tracked indices stay
// {7}, and the error names the H2O row's label.
TEST_F(TraceElementsDialog, AnH2OThatIsNotANumberRefusesTheEntry) {
  ctx->TraceIndices = {7};
  const TAssemblage before = ctx->StartAssemblage;
  TTraceElementsDialog dlg(*ctx);
  dlg.SetValue(1, "wet");
  dlg.SetValue(6, "10");
  std::string error;
  EXPECT_FALSE(dlg.Accept(*ctx, error));
  EXPECT_NE(error.find("H2O_wt%"), std::string::npos);
  EXPECT_EQ(ctx->StartAssemblage, before);
  EXPECT_EQ(ctx->TraceIndices, (std::vector<int>{7}));
}

// Zeroing every row leaves nothing above zero, so both follow lists are emptied, including the
// pre-set ones.
TEST_F(TraceElementsDialog, SetAllToZeroFollowsNothing) {
  ctx->TraceIndices = {7};
  ctx->VolatileIndices = {1};
  TTraceElementsDialog dlg(*ctx);
  dlg.SetAllToZero();
  std::string error;
  ASSERT_TRUE(dlg.Accept(*ctx, error));
  EXPECT_TRUE(ctx->TraceIndices.empty());
  EXPECT_TRUE(ctx->VolatileIndices.empty());
}

}  // namespace
}  // namespace magmarin
