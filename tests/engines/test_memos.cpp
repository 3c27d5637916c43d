// The memos of the calculations (core/memo.h) give back exactly what the work they save would
// give: every calculation run on a data file of melts that drift (a basalt changed in the third
// decimal) and jump (a basalt, then an andesite, then the basalt again) writes, with the memos on,
// the same report and tables to the last byte as with every search and redox iteration worked out.
// A memo that ignored an input, or replayed what it should not, moves some number.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/memo.h"
#include "engines/calc_thread.h"
#include "models/registry.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;

// What a run wrote: every report line and message, and the content of each table.
struct TOutput {
  std::vector<std::string> report, messages, tables;
  std::array<long, NMemoKinds> hits{};
  bool operator==(const TOutput& o) const {
    return report == o.report && messages == o.messages && tables == o.tables;
  }
};

void SetMelt(TAnalysis& m, std::initializer_list<double> oxides) {
  size_t i = 0;
  for (double v : oxides) m.Val[i++] = v;
}

struct TCase {
  const char* name;
  const char* option;
  // Settings of the case on the context (models, redox, stops).
  void (*settings)(TContext&);
};

void Choose(TContext& ctx, int mineral, const char* model) {
  const TSetOfModels& set = ctx.Registry().MineralSet(mineral);
  ctx.SelectedMineralModels[static_cast<size_t>(mineral - 1)] =
      TModelRef::Mineral(mineral, set.IndexOf(set.getByName(model)));
}

TOutput RunCase(const TCase& c, bool memos) {
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  const fs::path dir = testing::TempFolder(std::string("memos_") + c.name + (memos ? "_on" : "_off"));
  ctx->Options.Saving_Dir = dir.string();
  ctx->Options.User_prefix = "t";
  ctx->Options.WholeFile = true;
  ctx->Parameters.CalcStep = 0.25;
  ctx->Parameters.stop_conditions.LastFrac = 12;
  ctx->Parameters.output_conditions.IntofFrac = 2;
  c.settings(*ctx);
  ctx->StartAssemblage.Stop_conditions = ctx->Parameters.stop_conditions;
  const TAssemblage start = ctx->StartAssemblage;
  auto sample = [&](const char* name, std::initializer_list<double> oxides) {
    TAssemblage s = start;
    s.Name = name;
    s.Data[0].Name = name;
    SetMelt(s.Data[0], oxides);
    ctx->FileAssemblages.push_back(s);
  };
  // A basalt, the same basalt drifted, an andesite, the basalt again.
  sample("basalt", {49.5, 1.2, 15.0, 1.0, 8.5, 0.17, 9.0, 11.5, 2.6, 0.3, 0.15, 0.05});
  sample("drifted", {49.53, 1.2, 15.01, 1.0, 8.49, 0.17, 8.98, 11.51, 2.6, 0.3, 0.15, 0.05});
  sample("andesite", {57.0, 0.9, 17.0, 1.5, 5.5, 0.12, 4.0, 7.5, 3.5, 1.2, 0.2, 0.01});
  sample("basalt again", {49.5, 1.2, 15.0, 1.0, 8.5, 0.17, 9.0, 11.5, 2.6, 0.3, 0.15, 0.05});
  auto run = std::make_unique<TCalculation>(*ctx, c.option);
  run->State().TidyTables = true;  // no run times in the rows
  run->State().Memos = memos;
  TRunState& state = run->State();
  const TEngineSet engines = BuildEngineSet();
  TCalcController controller(std::move(run), engines);
  controller.Execute();
  TOutput out;
  out.hits = state.MemoHits;
  out.report = ui.Report;
  out.messages = ui.Messages;
  for (const auto& f : fs::directory_iterator(dir))
    if (f.path().extension() == ".csv")
      out.tables.push_back(f.path().filename().string() + "\n" + testing::ReadFile(f.path()));
  std::sort(out.tables.begin(), out.tables.end());
  fs::remove_all(dir);
  return out;
}

const TCase kCases[] = {
    // Ford et al. 1983 olivine alone: its searches start from the last root and take up the course
    // of the last bisection.
    {"forward olivine", "Fractional", [](TContext&) {}},
    // Three minerals in a closed system for oxygen: every search model, the redox iterations of
    // the other minerals replayed after the peritectic test.
    {"forward three minerals", "Fractional",
     [](TContext& ctx) {
       Choose(ctx, phPlagioclase, "Ariskin et al. 1993");
       Choose(ctx, phClinopyroxene, "Ariskin et al. 1993");
       ctx.Parameters.fugacity.buffer = false;
       ctx.Parameters.fugacity.Fe3_separate = true;
       ctx.Parameters.stop_conditions.LastFrac = 40;
       ctx.Parameters.CalcStep = 0.5;
       ctx.Parameters.output_conditions.IntofFrac = 5;
     }},
    {"reverse", "Reverse",
     [](TContext& ctx) {
       Choose(ctx, phPlagioclase, "Ariskin et al. 1993");
       ctx.Parameters.stop_conditions.LastFrac = 8;
     }},
    {"liquidus association", "MLA",
     [](TContext& ctx) {
       for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) {
         const TSetOfModels& set = ctx.Registry().MineralSet(m);
         for (int k = 0; k < set.Count(); ++k) set.At(k)->BInCalculations_MLA = true;
       }
     }},
};

TEST(Memos, EveryCalculationWritesTheSameWithAndWithoutThem) {
  std::array<long, NMemoKinds> used{};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TOutput on = RunCase(c, true);
    const TOutput off = RunCase(c, false);
    ASSERT_FALSE(on.tables.empty());
    EXPECT_EQ(on.report, off.report);
    EXPECT_EQ(on.messages, off.messages);
    EXPECT_EQ(on.tables, off.tables);
    EXPECT_EQ(off.hits, (std::array<long, NMemoKinds>{}));
    for (size_t k = 0; k < used.size(); ++k) used[k] += on.hits[k];
  }
  // Each memo gave answers back: a comparison with a memo never used proves nothing.
  EXPECT_GT(used[memoLiquidus], 0);
  EXPECT_GT(used[memoBisectionCourse], 0);
  EXPECT_GT(used[memoRedox], 0);
}

}  // namespace
}  // namespace magmarin
