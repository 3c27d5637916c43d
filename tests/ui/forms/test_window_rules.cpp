// The window's rules without a window: the cells of a table, the notes for
// values not kept as typed, the checks before a run and the numbering of a run's tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "models/registry.h"
#include "results/param_file.h"
#include "results/tables.h"
#include "tests/temp_files.h"
#include "ui/forms/input_notes.h"
#include "ui/forms/main_window_rules.h"
#include "ui/forms/run_start.h"
#include "ui/forms/table_cells.h"

namespace magmarin::ui {
namespace {

using magmarin::testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// CellValue reads the cell at the given index using the table's own decimal separator, and gives
// NaN for text that is not a number and for an index past the row's end. ColumnOf finds a label
// even though the header cell carries leading blanks, and gives -1 when no column has that label.
TEST(TableCells, ReadNumbersWithTheTablesSeparatorAndFindColumnsByTheirLabel) {
  EXPECT_DOUBLE_EQ(CellValue({"1,5"}, 0, ','), 1.5);
  EXPECT_TRUE(std::isnan(CellValue({"N/A"}, 0, '.')));
  EXPECT_TRUE(std::isnan(CellValue({"1"}, 1, '.')));  // no such cell
  EXPECT_EQ(ColumnOf({"  MgO_melt", "Sample"}, "MgO_melt"), 0);
  EXPECT_EQ(ColumnOf({"  MgO_melt", "Sample"}, "FeO_melt"), -1);
}

// Each case pairs the typed text with the value the window keeps. The note is empty only when the
// typed text reads as exactly the kept number, so "2.000" needs no note while "3-" does.
TEST(InputNotes, SayWhatWasKeptInsteadOfWhatWasTyped) {
  const struct {
    const char* Typed;
    double Kept;
    const char* Note;
  } cases[] = {
      {"2", 2, ""},
      {"2.000", 2, ""},
      {"500", 100, "Pressure: 500 kbar is above the largest value allowed; 100 kbar is used."},
      {"0", 0.001, "Pressure: 0 kbar is below the least value allowed; 0.001 kbar is used."},
      {"0.05", 0.1, "Pressure: 0.05 kbar is below 0.1 kbar for the fluid model; 0.1 kbar is used."},
      {"3-", 3, "Pressure: \"3-\" is read as 3; 3 kbar is used."},
      {"", 0.001, "Pressure: nothing typed; 0.001 kbar is used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // ValueNote takes the label, the typed text, the allowed range, the kept value, the unit and a
    // described lower floor. That floor text appears in the note only when the kept value is the
    // floor: 0.05 becomes 0.1, while 0 falls to the range's minimum of 0.001.
    EXPECT_EQ(ValueNote("Pressure", c.Typed, PressureRange, c.Kept, "kbar", "0.1 kbar for the fluid model"),
              c.Note);
  }
  // SiO2 starts not determined and MgO at 8.5 wt%, so each refused entry tells what the oxide
  // keeps: n.d. for SiO2, the old 8.5 for MgO.
  TAnalysis melt;
  melt.Und.fill(false);
  melt.Und[oxSiO2] = true;
  melt.Val[oxMgO] = 8.5;
  EXPECT_EQ(CompositionNote(oxSiO2, "150", melt),
            "SiO2: 150 is not a content of 0 to 100 wt%; SiO2 stays not determined (n.d.).");
  EXPECT_EQ(
      CompositionNote(oxMgO, "abc", melt),
      "MgO: \"abc\" is not a number (type a content in wt%, or leave the cell empty for n.d.); MgO keeps "
      "8.5 wt%.");
  EXPECT_EQ(CompositionNote(oxSiO2, "", melt), "");  // an empty cell: not determined on purpose
  // Typing "n.d." counts the same as an empty cell, so it gets no note.
  EXPECT_EQ(CompositionNote(oxSiO2, "n.d.", melt), "");
  EXPECT_EQ(CompositionNote(oxMgO, "8.5", melt), "");
}

// Builds samples that differ only in H2O, sulfur and iron, so that each check in CheckRunStart can
// be set off by one sample.
class RunStartRules : public ::testing::Test {
 protected:
  // A fresh context for each test, so model choices cleared or set in one test do not carry into
  // the next.
  void SetUp() override { ctx = CreateContext(nullptr); }
  // Copies the context's starting assemblage and edits its first analysis, which must exist.
  TAssemblage Sample(const std::string& name, double h2o, double sulfur, double feo = 9) {
    TAssemblage a = ctx->StartAssemblage;
    a.Name = name;
    TAnalysis& m = a.Data.front();
    m.Volatiles[volH].value = h2o;
    m.Volatiles[volSminus].value = sulfur;
    m.Val[oxFeO] = feo;
    m.Val[oxFe2O3] = 0;
    // With feo = 0, SiO2 gains 9 wt%.
    m.Val[oxSiO2] += 9 - feo;  // the total stays 100 %
    return a;
  }
  std::unique_ptr<TContext> ctx;
};

// Five samples give three problems. One missing-model entry names both wet samples, one entry
// covers the sulfur sample, and the sample without iron gives a Note rather than a missing model.
// The dry sample raises nothing.
TEST_F(RunStartRules, ListEveryMissingModelOnceWithTheSamplesThatNeedIt) {
  const std::vector<TAssemblage> samples = {Sample("dry", 0, 0), Sample("wet1", 2, 0), Sample("wet2", 1, 0),
                                            Sample("sulfur", 0, 800), Sample("noFe", 0, 0, 0)};
  auto problems = CheckRunStart(*ctx, "Fractional", samples);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].Kind, TRunProblem::TKind::MissingModels);
  EXPECT_THAT(problems[0].Minerals, ElementsAre(phFluid));
  EXPECT_THAT(problems[0].Text, HasSubstr("samples \"wet1\" and \"wet2\" holds H2O or CO2"));
  EXPECT_THAT(problems[1].Minerals, ElementsAre(phSulfide, phSulfate));
  EXPECT_THAT(problems[1].Text, HasSubstr("sample \"sulfur\""));
  EXPECT_EQ(problems[2].Kind, TRunProblem::TKind::Note);
  EXPECT_THAT(problems[2].Text, HasSubstr("\"noFe\" holds no iron"));
  // Reverse crystallisation needs no sulfate model.
  problems = CheckRunStart(*ctx, "Reverse", samples);
  // Under Reverse, the second problem lists only the sulfide model.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_THAT(problems[1].Minerals, ElementsAre(phSulfide));
  // With the models chosen nothing stands in the way of the samples with iron.
  for (int m : {phFluid, phSulfide, phSulfate})
    ctx->SelectedMineralModels[static_cast<size_t>(m - 1)] = TModelRef::Mineral(m, 0);
  // Mineral constants start at 1, hence m - 1. Only the first four samples are checked, so the
  // sample without iron is left out.
  EXPECT_TRUE(CheckRunStart(*ctx, "Fractional", {samples.begin(), samples.begin() + 4}).empty());
  // Without any silicate model nothing can start.
  for (TModelRef& r : ctx->SelectedMineralModels) r = {};
  // Every model reference is emptied here, so the single problem is Blocking even for a dry
  // sample.
  problems = CheckRunStart(*ctx, "Fractional", {Sample("dry", 0, 0)});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Kind, TRunProblem::TKind::Blocking);
}

// LeaveOutMissingPhases works on the copies and the parameter set it is handed. It zeroes the
// volatiles whose minerals have no model and returns one line for each thing it turned off.
TEST_F(RunStartRules, GoingOnWithoutAMineralLeavesItsVolatilesOutOfTheRunsCopiesAndSaysSo) {
  TAssemblage wet = Sample("wet", 2, 500), dry = Sample("dry", 0, 0);
  wet.Data.front().Volatiles[volCplus].value = 300;
  ctx->Parameters.H2Osaturated = true;
  const auto problems = CheckRunStart(*ctx, "Fractional", {wet, dry});
  // A copy, so ctx->Parameters keeps H2Osaturated set while p loses it.
  TParameters p = ctx->Parameters;
  // The samples are passed by pointer, so wet itself is changed.
  const auto lines = LeaveOutMissingPhases(problems, p, {&wet, &dry});
  const TAnalysis& m = wet.Data.front();
  EXPECT_EQ(m.Volatiles[volH].value, 0);
  EXPECT_EQ(m.Volatiles[volCplus].value, 0);
  EXPECT_EQ(m.Volatiles[volSminus].value, 0);
  EXPECT_FALSE(p.H2Osaturated);
  EXPECT_THAT(lines, ElementsAre(HasSubstr("H2O and CO2 are left out of the melt of \"wet\""),
                                 HasSubstr("\"Fluid saturated\" is off"), HasSubstr("sulfur is left out")));
}

TEST_F(RunStartRules, ATotalOutside95To105IsRefusedBeforeTheRunNamingTheSample) {
  TAssemblage high = Sample("high", 0, 0), low = Sample("low", 0, 0), wet = Sample("wet", 4, 0);
  for (double& v : high.Data.front().Val) v *= 1.5;  // 150 %
  low.Data.front().Val[oxSiO2] -= 6;                 // 94 %
  wet.Data.front().Val[oxSiO2] -= 4;                 // 96 % of oxides with 4 % H2O: a hydrous melt
  // OxideTotal sums the oxide values: 1.5 times a 100 wt% melt gives 150.
  EXPECT_DOUBLE_EQ(OxideTotal(high.Data.front()), 150);
  for (const char* option : {"Fractional", "Reverse", "MLA", "IronLoss"}) {
    SCOPED_TRACE(option);
    // The sample named "fine" stays inside the bounds. The two outside samples are named together
    // in one Blocking problem that comes first, with their totals, for each calculation option.
    const auto problems = CheckRunStart(*ctx, option, {Sample("fine", 0, 0), high, low});
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].Kind, TRunProblem::TKind::Blocking);
    EXPECT_THAT(problems[0].Text, HasSubstr("samples \"high\" and \"low\" is outside 95 to 105 wt% "
                                            "(\"high\" 150 wt%, \"low\" 94 wt%)"));
  }
  // With 96 wt% oxides and 4 wt% H2O the melt is accepted. After SiO2 drops by another 8 it is
  // refused.
  EXPECT_TRUE(MeltTotalAccepted(wet.Data.front()));
  wet.Data.front().Val[oxSiO2] -= 8;  // 88 % + 4 % H2O
  EXPECT_FALSE(MeltTotalAccepted(wet.Data.front()));
}

// ShownMessage splits an engine message in two. Details keeps the full text. Plain drops the
// "Assessed in" and "Called from" traces, turns " ,." into ".", and ends the first part with a
// blank line.
TEST(WindowTexts, InternalTracesGoBehindDetailsAndProgressNamesSampleAndStep) {
  const std::string internal =
      "Analysis B-1. Assessed in CheckTanalysis_NegVal: Ca content < 0 wt% ,. Calculation stopped.\rCalled "
      "from SubtractMineral.pre_subtract for the melt composition (step 12). Mineral Olivine";
  const TShownMessage m = ShownMessage(internal);
  EXPECT_EQ(m.Details, internal);
  EXPECT_THAT(m.Plain, StartsWith("Analysis B-1. Ca content < 0 wt%. Calculation stopped.\n\n"));
  for (const char* trace : {"Assessed", "CheckTanalysis", "Called from", "SubtractMineral", "pre_subtract"})
    EXPECT_THAT(m.Plain, Not(HasSubstr(trace))) << trace;
  // A plain message is shown as it is.
  const TShownMessage plain = ShownMessage("Calculations terminated");
  EXPECT_EQ(plain.Plain, "Calculations terminated");
  // A message with nothing to strip has empty Details.
  EXPECT_EQ(plain.Details, "");

  // The percentage is rounded to a whole number (41.4 to 41, 12.6 to 13). A NaN percentage leaves
  // only the sample part, and a run of one sample leaves only the percentage.
  EXPECT_EQ(ProgressText(3, 200, 41.4), "Sample 3 of 200 \u00B7 41 % crystallised");
  EXPECT_EQ(ProgressText(1, 200, std::nan("")), "Sample 1 of 200");
  EXPECT_EQ(ProgressText(1, 1, 12.6), "13 % crystallised");
}

// A name typed without a suffix in a save dialog takes the suffix of the file kind chosen.
TEST(FileQuestions, ANameWithoutASuffixTakesTheChosenKinds) {
  // Kinds are separated by ";;", and each kind's patterns are listed inside the parentheses.
  const std::string filter = "PNG image (*.png);;SVG image (*.svg);;Data files (*.csv *.dat);;All files (*)";
  EXPECT_EQ(FilterSuffix(filter, 0), "png");
  EXPECT_EQ(FilterSuffix(filter, 1), "svg");
  // For a kind with several patterns, the first pattern's suffix is taken.
  EXPECT_EQ(FilterSuffix(filter, 2), "csv");
  // "*" gives no suffix, and index 4 lies past the last kind, so both give an empty suffix.
  EXPECT_EQ(FilterSuffix(filter, 3), "");
  EXPECT_EQ(FilterSuffix(filter, 4), "");
  // The suffix keeps its letter case.
  EXPECT_EQ(FilterSuffix("D-set files (*.MgmDSet)", 0), "MgmDSet");
  EXPECT_EQ(WithDefaultSuffix("/tmp/basalt", "MgmDSet"), "/tmp/basalt.MgmDSet");
  // A name that already has a suffix is kept as typed, even when the suffix differs from the
  // chosen kind's.
  EXPECT_EQ(WithDefaultSuffix("/tmp/basalt.txt", "MgmDSet"), "/tmp/basalt.txt");
  EXPECT_EQ(WithDefaultSuffix("", "csv"), "");
}

// KeepEarlierTablesAsPrevious renames every table and record of the prefix to a ".previous" name
// and returns the new names. Afterwards EarlierTables finds none under the prefix.
TEST(EarlierTables, ReplacedTablesAreKeptAsPreviousUntilTheNextReplacement) {
  const std::string prefix = (TempFolder("previous_tables") / "run_FRAC").string();
  // Three kinds of file share one prefix: the table "__.csv", the element table "__EL.csv" and the
  // run record "_run.txt".
  std::ofstream(prefix + "__.csv") << "first,\n";
  std::ofstream(prefix + "__EL.csv") << "first el,\n";
  std::ofstream(prefix + "_run.txt") << "first run\n";
  std::string error;
  auto kept = KeepEarlierTablesAsPrevious(prefix, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(EarlierTables(prefix).empty());
  auto text = [](const std::string& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(text(prefix + "__.csv.previous"), "first,\n");
  EXPECT_EQ(text(prefix + "_run.txt.previous"), "first run\n");
  // The next replacement keeps only its own earlier run: the first run's element table goes.
  std::ofstream(prefix + "__.csv") << "second,\n";
  // Only the table exists this time. Its earlier ".previous" copy is overwritten, and the other
  // kinds' ".previous" files are removed, so all kept files come from one run.
  kept = KeepEarlierTablesAsPrevious(prefix, error);
  EXPECT_EQ(kept, std::vector<std::string>{prefix + "__.csv.previous"});
  EXPECT_EQ(text(prefix + "__.csv.previous"), "second,\n");
  EXPECT_FALSE(std::filesystem::exists(prefix + "__EL.csv.previous"));
  EXPECT_FALSE(std::filesystem::exists(prefix + "_run.txt.previous"));
}

// ExportFilePrefix joins Saving_Dir, User_prefix and the run's suffix.
TEST(EarlierTables, AreKeptByNumberingTheNewRun) {
  TOptions o;
  o.Saving_Dir = TempFolder("earlier_tables").string();
  o.User_prefix = "run";
  o.Default_prefix = "Mgm_Otpt";
  const std::string prefix = ExportFilePrefix(o, "_FRAC");
  EXPECT_TRUE(EarlierTables(prefix).empty());
  std::ofstream(prefix + "__.csv") << "x,\n";
  // A file under the _REV prefix does not count as an earlier _FRAC table.
  std::ofstream(ExportFilePrefix(o, "_REV") + "__.csv") << "x,\n";
  EXPECT_EQ(EarlierTables(prefix).size(), 1u);
  // NumberedOutput appends _2, _3 and so on to User_prefix, and takes the first number that has no
  // table of that run kind.
  TOptions numbered = NumberedOutput(o, "_FRAC");
  EXPECT_EQ(numbered.User_prefix, "run_2");
  // Any kind of table, here the element table, takes up its number, so the next call moves on to
  // run_3. For _REV, run_2 is still free.
  std::ofstream(ExportFilePrefix(numbered, "_FRAC") + "__EL.csv") << "x,\n";
  EXPECT_EQ(NumberedOutput(o, "_FRAC").User_prefix, "run_3");
  EXPECT_EQ(NumberedOutput(o, "_REV").User_prefix, "run_2");
}

}  // namespace
}  // namespace magmarin::ui
