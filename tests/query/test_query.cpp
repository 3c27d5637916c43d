// The library's queries as a program asks them: melts handed over as columns read as a data file
// reads them, a run's tables kept in memory with the very numbers the engines computed, and a run
// that stops when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/memo.h"
#include "engines/step_observer.h"
#include "models/registry.h"
#include "query/liquidus.h"
#include "query/melt_properties.h"
#include "query/redox.h"
#include "query/run.h"
#include "query/saturation.h"
#include "results/data_file.h"
#include "results/tables.h"

namespace {

using namespace magmarin;

// ---- melts as columns ----

struct TColumns {
  std::vector<std::string> Labels;
  std::vector<std::vector<double>> Numbers;
  std::vector<std::vector<std::string>> Texts;
  std::vector<const double*> NumberPtrs() const {
    std::vector<const double*> p;
    for (const auto& n : Numbers) p.push_back(n.empty() ? nullptr : n.data());
    return p;
  }
  std::vector<const std::vector<std::string>*> TextPtrs() const {
    std::vector<const std::vector<std::string>*> p;
    for (const auto& t : Texts) p.push_back(t.empty() ? nullptr : &t);
    return p;
  }
};

// "MODEL|QUANTITY|VALUE" with the value's every bit ("none" without one): answers compared whole.
std::string AnswerKey(const std::string& model, const std::string& quantity, std::optional<double> value) {
  char bits[64] = "none";
  if (value) std::snprintf(bits, sizeof bits, "%a", *value);
  return model + "|" + quantity + "|" + bits;
}

TEST(ColumnTable, ReadsAsADataFileReads) {
  // The same two melts as a data file and as columns: the samples must be the same.
  const auto ctx = CreateContext();
  const std::string file = (std::filesystem::temp_directory_path() / "query_columns.csv").string();
  {
    std::ofstream f(file);
    f << "Sample,SiO2_Liq,Al2O3,Fe2O3t,MgO,H2O,Ni,Stop_Frac,P_kbar\n"
         "A,50.5,15.2,10.1,7.6,0.3,120,20,2\n"
         "B,48,,9,n.d.,,,,\n";
  }
  TDataFile fromFile;
  std::string error;
  ASSERT_TRUE(ReadDataFile(file, ctx->Options, ctx->EmptyAssemblage, fromFile, error)) << error;
  std::filesystem::remove(file);

  const double nd = std::numeric_limits<double>::quiet_NaN();
  TColumns c;
  c.Labels = {"Sample", "SiO2_Liq", "Al2O3", "Fe2O3t", "MgO", "H2O", "Ni", "Stop_Frac", "P_kbar"};
  c.Texts = {{"A", "B"}, {}, {}, {}, {}, {}, {}, {}, {}};
  c.Numbers = {{}, {50.5, 48}, {15.2, nd}, {10.1, 9}, {7.6, nd}, {0.3, nd}, {120, nd}, {20, nd}, {2, nd}};
  TColumnTable table;
  ASSERT_TRUE(table.Open(c.Labels, ctx->EmptyAssemblage, "The table", error)) << error;
  ASSERT_EQ(table.Info().Notes.size(), 1u);  // total iron read as FeO
  EXPECT_NE(table.Info().Notes[0].find("Fe2O3t"), std::string::npos);
  for (size_t r = 0; r < 2; ++r) {
    TAssemblage got;
    size_t column = 0;
    ASSERT_TRUE(table.Read(r, c.NumberPtrs(), c.TextPtrs(), got, column, error)) << error;
    const TAssemblage& want = fromFile.Samples[r];
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.current_analysis, want.current_analysis);
    EXPECT_EQ(got.Data[0].Val, want.Data[0].Val);
    EXPECT_EQ(got.Data[0].Und, want.Data[0].Und);
    // A volatile or trace without a column is not determined (negative), as an empty cell; the
    // file's reader leaves it 0, which every calculation reads alike.
    for (size_t v = 0; v < NVolatiles; ++v)
      EXPECT_EQ(std::max(got.Data[0].Volatiles[v].value, 0.0),
                std::max(want.Data[0].Volatiles[v].value, 0.0));
    for (size_t t = 0; t < NTraces; ++t)
      EXPECT_EQ(std::max(got.Data[0].Trace_elements[t].value, 0.0),
                std::max(want.Data[0].Trace_elements[t].value, 0.0));
    EXPECT_LT(got.Data[0].Volatiles[volCplus].value, 0);  // no CO2 column: not followed by a run
    EXPECT_EQ(got.Parameters.pressure.value, want.Parameters.pressure.value);
    EXPECT_EQ(got.Stop_conditions.StopFrac, want.Stop_conditions.StopFrac);
    EXPECT_EQ(got.Stop_conditions.LastFrac, want.Stop_conditions.LastFrac);
  }
}

TEST(ColumnTable, RefusesWhatNoMeltHolds) {
  const auto ctx = CreateContext();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    std::string label;
    double value;
    const char* words;
  };
  for (const TCase& k : {TCase{"MgO", -0.5, "negative"}, TCase{"MgO", inf, "not a finite number"},
                         TCase{"H2O", 150, "above 100 wt%"}, TCase{"La", 2e5, "traces are given in ppm"},
                         TCase{"Stop_Frac", 500, "outside 0..100"}}) {
    SCOPED_TRACE(k.label);
    TColumns c;
    c.Labels = {"SiO2", "FeO", k.label};
    c.Numbers = {{50, 50}, {9, 9}, {1, k.value}};
    TColumnTable table;
    std::string error;
    ASSERT_TRUE(table.Open(c.Labels, ctx->EmptyAssemblage, "The table", error)) << error;
    TAssemblage a;
    size_t column = 0;
    EXPECT_TRUE(table.Read(0, c.NumberPtrs(), c.TextPtrs(), a, column, error)) << error;
    EXPECT_FALSE(table.Read(1, c.NumberPtrs(), c.TextPtrs(), a, column, error));
    EXPECT_EQ(column, 2u);
    EXPECT_NE(error.find(k.words), std::string::npos) << error;
  }
  TColumnTable table;
  std::string error;
  EXPECT_FALSE(table.Open({"SiO2", "SiO2_Liq"}, ctx->EmptyAssemblage, "The table", error));
  EXPECT_NE(error.find("same quantity"), std::string::npos) << error;
  EXPECT_FALSE(table.Open({"Sample", "Notes"}, ctx->EmptyAssemblage, "The table", error));
  EXPECT_NE(error.find("no oxide column"), std::string::npos) << error;
}

// ---- a table row keeps the numbers it was written from ----

TEST(TableRow, NumbersAreTheValuesNotTheCells) {
  // A cell rounds a value that needs more than 16 decimals; the row's number is the value.
  const auto ctx = CreateContext();
  TRunState& s = ctx->Registry().State;
  ctx->FillRunState(s);
  s.TidyTables = true;
  TIronLossTableLayout l = IronLossTableLayout(s);
  TIronLossRecord r;
  r.T_CALC = 1234.5678901234567;
  r.CORR_COEF = 1.2345678901234567e-12;
  r.Melt.Components = EmptyAnalysis();
  r.Melt.Elements = EmptyAnalysis();
  const TTableRow row = IronLossMainRow(l, r, "S");
  const TTableHeader header = IronLossTableHeaders(l).back();
  auto at = [&](const std::string& label) {
    for (size_t i = 0; i < header.Cells.size(); ++i)
      if (header.Cells[i] == label) return i;
    ADD_FAILURE() << label;
    return size_t{0};
  };
  EXPECT_EQ(row.Numbers[at("T_calc_C")], 1234.5678901234567);
  EXPECT_EQ(row.Cells[at("Corr_coef")], "0.0000000000012346");
  EXPECT_EQ(row.Numbers[at("Corr_coef")], 1.2345678901234567e-12);
  EXPECT_TRUE(std::isnan(row.Numbers[at("Sample")]));
}

// ---- a run asked for by a program ----

// Two basalts of 8 and 10 wt% MgO.
std::vector<TAssemblage> TwoMelts(const TContext& ctx) {
  std::vector<TAssemblage> samples;
  for (double mgo : {8.0, 10.0}) {
    TAssemblage a = ctx.EmptyAssemblage;
    a.Name = "MgO " + std::to_string(static_cast<int>(mgo));
    TAnalysis m = EmptyAnalysis();
    m.Phase = "Melt";
    m.Val = {50, 1.2, 15, 1, 8.5, 0.17, mgo, 11.5, 2.5, 0.3, 0.1, 0};
    a.Data.assign(1, m);
    samples.push_back(a);
  }
  return samples;
}

TEST(Run, TablesInMemoryAreTheTablesOnDisk) {
  // The same forward run on two samples, on two workers, kept in memory and written to files: the
  // rows kept are the files' rows, cell for cell, and every number prints as its cell.
  auto samplesOf = [](const TContext& ctx) { return TwoMelts(ctx); };
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "query_run";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<std::vector<std::string>> onDisk;
  query::TRunResult inMemory;
  for (bool memory : {true, false}) {
    auto ctx = CreateContext();
    ctx->Options.User_prefix = "r";
    ctx->Options.Saving_Dir = folder.string();
    ctx->Parameters.stop_conditions.LastFrac = 8;
    query::TRunOptions o;
    o.Jobs = 2;
    o.TablesInMemory = memory;
    query::TRunResult r = query::Run(*ctx, "Fractional", samplesOf(*ctx), o);
    ASSERT_EQ(r.Outcome, TRunOutcome::Completed);
    ASSERT_EQ(r.Samples.size(), 2u);
    if (memory) {
      inMemory = std::move(r);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
      continue;
    }
    std::ifstream f(folder / "r_FRAC__.csv");
    for (std::string line; std::getline(f, line);) {
      std::vector<std::string> cells;
      SplitFields(line, ',', cells);
      onDisk.push_back(cells);
    }
  }
  ASSERT_EQ(inMemory.Tables.back().Name, "FRAC__");
  const query::TRunTable& t = inMemory.Tables.back();
  ASSERT_EQ(onDisk.size(), t.Rows.size() + 1);
  EXPECT_EQ(onDisk[0], t.Header);
  for (size_t r = 0; r < t.Rows.size(); ++r) {
    EXPECT_EQ(onDisk[r + 1], t.Rows[r].Cells) << "row " << r;
    for (size_t c = 0; c < t.Rows[r].Cells.size(); ++c) {
      if (std::isfinite(t.Rows[r].Numbers[c])) {
        EXPECT_EQ(NumberCell(t.Rows[r].Numbers[c], '.'), t.Rows[r].Cells[c]);
      }
    }
  }
  // Every reported step's olivine, with the sample it belongs to and the row of its step.
  ASSERT_FALSE(inMemory.Minerals.empty());
  for (const query::TMineralRow& m : inMemory.Minerals) {
    ASSERT_LT(m.Step, static_cast<int>(t.Rows.size()));
    EXPECT_EQ(m.Phase, phOlivine);
    EXPECT_GT(m.Parameter, 70);
  }
  EXPECT_EQ(inMemory.Minerals.front().Sample, 0u);
  EXPECT_EQ(inMemory.Minerals.back().Sample, 1u);
  std::filesystem::remove_all(folder);
}

// A face's hooks: the main table's rows handed over as they come, in order, with the header before
// them (the result keeps them too), and a face's observer of the steps told beside the run's own
// recorder of minerals.
TEST(Run, HandsTheMainRowsOverAndTellsEveryObserver) {
  struct TCounter : IStepObserver {
    void StartReported(const std::string&, const TStepRecord&) override { ++Starts; }
    void StepReported(const std::string&, const TStepRecord&, bool) override { ++Steps; }
    std::atomic<int> Starts{0}, Steps{0};
  } counter;
  auto ctx = CreateContext();
  ctx->Parameters.stop_conditions.LastFrac = 8;
  query::TRunOptions o;
  o.Jobs = 2;
  o.StepObserver = &counter;
  std::vector<std::string> header;
  std::vector<TTableRow> handed;
  int calls = 0;
  o.MainTableRows = [&](const std::vector<std::string>& h, std::vector<TTableRow> rows) {
    // The header comes once the tables exist, before any row.
    if (calls++ == 0) {
      EXPECT_TRUE(rows.empty());
    }
    header = h;
    for (TTableRow& r : rows) handed.push_back(std::move(r));
  };
  const query::TRunResult r = query::Run(*ctx, "Fractional", TwoMelts(*ctx), o);
  ASSERT_EQ(r.Outcome, TRunOutcome::Completed);
  const query::TRunTable& t = r.Tables.back();
  ASSERT_EQ(t.Name, "FRAC__");
  EXPECT_EQ(header, t.Header);
  ASSERT_EQ(handed.size(), t.Rows.size());
  ASSERT_GE(handed.size(), 4u);
  for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i].Cells, t.Rows[i].Cells) << "row " << i;
  // In file order: the first sample's rows, then the second's.
  EXPECT_EQ(handed.front().Cells.front(), "MgO 8");
  EXPECT_EQ(handed.back().Cells.front(), "MgO 10");
  // A row of the tidy table for every melt at its liquidus and every reported step.
  EXPECT_EQ(counter.Starts, 2);
  EXPECT_EQ(counter.Starts + counter.Steps, static_cast<int>(t.Rows.size()));
  EXPECT_FALSE(r.Minerals.empty());
}

TEST(Run, StopsWhenAsked) {
  auto ctx = CreateContext();
  ctx->Parameters.stop_conditions.LastFrac = 60;
  ctx->Parameters.CalcStep = 0.0005;
  query::TRunOptions o;
  int asked = 0;
  o.Interrupted = [&asked] { return ++asked >= 3; };
  const query::TRunResult r = query::Run(*ctx, "Fractional", {}, o);
  EXPECT_EQ(r.Outcome, TRunOutcome::Interrupted);
  EXPECT_GE(asked, 3);
  EXPECT_THROW(query::Run(*ctx, "Sideways", {}, o), query::TSettingError);
}

TEST(Liquidus, SettingsAreRefusedByName) {
  const auto ctx = CreateContext();
  struct TCase {
    query::TLiquidusSettings s;
    const char* option;
  };
  query::TLiquidusSettings p, fe, mineral, model;
  p.PKbar = -1;
  fe.Fe2Fe3 = 1000;
  mineral.Minerals = {"Unobtainium"};
  model.Models = {"No such model"};
  for (const TCase& k :
       {TCase{p, "p-kbar"}, TCase{fe, "fe2-fe3"}, TCase{mineral, "mineral"}, TCase{model, "model"}}) {
    try {
      query::TLiquidusQuery q(*ctx, k.s);
      ADD_FAILURE() << k.option << " accepted";
    } catch (const query::TSettingError& e) {
      EXPECT_EQ(e.Option, k.option);
    }
  }
}

}  // namespace

// ---- the coexisting-sulfide memo ----

// The sulfide that coexists with a melt is kept for the next sulfur model of the melt: with the
// memo and without it, every answer of the saturation query is the same to the last bit, under each
// sulfide model (Kiseeva & Wood 2015 iterates and may say so), for melts of one name that repeat,
// change only their Ni, drift in the last digit of FeO, or come at another temperature.
TEST(SaturationQuery, TheKeptSulfideAnswersAsTheWorkDoes) {
  const auto ctx = CreateContext();
  const std::string file = (std::filesystem::temp_directory_path() / "query_sulfide_memo.csv").string();
  {
    std::ofstream f(file);
    f << "Sample,SiO2,TiO2,Al2O3,Fe2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,S,Ni,Cu,T_C\n"
         "A,49.5,1.2,15.0,1.0,8.5,0.17,9.0,11.5,2.6,0.3,0.15,1200,150,90,1150\n"
         "A,49.5,1.2,15.0,1.0,8.5,0.17,9.0,11.5,2.6,0.3,0.15,1200,150,90,1150\n"
         "A,49.5,1.2,15.0,1.0,8.5,0.17,9.0,11.5,2.6,0.3,0.15,1200,400,90,1150\n"
         "A,49.5,1.2,15.0,1.0,8.500001,0.17,9.0,11.5,2.6,0.3,0.15,1200,400,90,1150\n"
         "A,49.5,1.2,15.0,1.0,8.500001,0.17,9.0,11.5,2.6,0.3,0.15,1200,400,90,1100\n"
         "andesite,57.0,0.9,17.0,1.5,5.5,0.12,4.0,7.5,3.5,1.2,0.2,300,20,40,1150\n"
         "no iron,57.0,0.9,17.0,0,0,0.12,4.0,7.5,3.5,1.2,0.2,300,20,40,1150\n";
  }
  TDataFile data;
  std::string error;
  ASSERT_TRUE(ReadDataFile(file, ctx->Options, ctx->EmptyAssemblage, data, error)) << error;
  std::filesystem::remove(file);

  for (const char* sulfide : {"O'Neill 2021", "Kiseeva & Wood 2015", "Fe Sulfide"}) {
    SCOPED_TRACE(sulfide);
    query::TSaturationSettings s;
    s.TC = 1150;
    s.PKbar = 2;
    s.Sulfide = sulfide;
    std::vector<std::vector<std::string>> answers[2];
    long hits[2] = {0, 0};
    for (bool memos : {true, false}) {
      auto worker = CreateContext();
      const query::TSaturationQuery q(*worker, s);
      auto w = q.NewWorker(*worker);
      worker->Registry().State.Memos = memos;
      for (const TAssemblage& sample : data.Samples) {
        const query::TSaturationResult r = q.Calculate(*w, sample);
        std::vector<std::string> cells{r.NotCalculated};
        for (const query::TSaturationValue& v : r.Values) {
          cells.push_back(AnswerKey(v.Model, v.Quantity, v.Value) + "|" + v.Text + "|" +
                          CalibrationWarningsText(v.Warnings));
        }
        for (const query::TMessage& m : r.Messages) cells.push_back(m.Text);
        answers[memos ? 0 : 1].push_back(cells);
      }
      hits[memos ? 0 : 1] = worker->Registry().State.MemoHits[memoSulfide];
    }
    EXPECT_EQ(answers[0], answers[1]);
    // The later sulfur models of a melt took its sulfide up; none did with the memo off.
    EXPECT_GE(hits[0], static_cast<long>(data.Samples.size()) - 1);
    EXPECT_EQ(hits[1], 0);
  }
}

// Chosen models: only their rows, each the same answer as when every model is asked, in the order
// of the whole table; a fluid model's label asks it alone; an unknown name is refused by option.
TEST(SaturationQuery, OnlyTheChosenModelsAnswer) {
  const auto ctx = CreateContext();
  query::TSaturationSettings all;
  all.TC = 1150;
  all.PKbar = 1;
  auto answers = [&](const query::TSaturationSettings& s) {
    auto worker = CreateContext();
    const query::TSaturationQuery q(*worker, s);
    auto w = q.NewWorker(*worker);
    std::vector<std::string> rows;
    for (const query::TSaturationValue& v : q.Calculate(*w, worker->StartAssemblage).Values) {
      rows.push_back(AnswerKey(v.Model, v.Quantity, v.Value) + "|" + v.Text);
    }
    return rows;
  };
  const std::vector<std::string> every = answers(all);
  struct TCase {
    std::vector<std::string> models;
    std::vector<std::string> labels;  // the models of the rows expected, in order
  };
  const TCase cases[] = {
      {{"Smythe et al. 2017"}, {"Smythe et al. 2017"}},
      {{"iacono-marziano et al 2012 (fluid)"}, {"Iacono-Marziano et al 2012 (fluid)"}},
      {{"Iacono-Marziano et al 2012", "Smythe et al. 2017"},
       {"Smythe et al. 2017", "Iacono-Marziano et al 2012", "Iacono-Marziano et al 2012 (fluid)"}},
  };
  for (const TCase& c : cases) {
    query::TSaturationSettings s = all;
    s.Models = c.models;
    const std::vector<std::string> chosen = answers(s);
    std::vector<std::string> expected;
    for (const std::string& row : every)
      for (const std::string& label : c.labels)
        if (row.rfind(label + "|", 0) == 0) expected.push_back(row);
    EXPECT_FALSE(expected.empty()) << c.labels[0];
    std::sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
      return std::find(every.begin(), every.end(), a) < std::find(every.begin(), every.end(), b);
    });
    EXPECT_EQ(chosen, expected) << c.models[0];
  }
  query::TSaturationSettings unknown = all;
  unknown.Models = {"Smythe et al. 2017", "No such model"};
  try {
    query::TSaturationQuery q(*ctx, unknown);
    ADD_FAILURE() << "an unknown model was accepted";
  } catch (const query::TSettingError& e) {
    EXPECT_EQ(e.Option, "models");
    EXPECT_NE(std::string(e.what()).find("No such model"), std::string::npos);
  }
}

// Names choose by any label in any case; a name split at its commas is read whole again; a name that
// chooses nothing is refused with the candidates listed; no names choose every candidate.
TEST(ModelChoice, NamesChooseByAnyLabelAndMayHoldCommas) {
  const std::vector<query::TModelChoice> candidates = {
      {{"Alpha 1990", "Alp90"}, "Alpha 1990"},
      {{"Giordano, Russell & Dingwell 2008"}, "Giordano, Russell & Dingwell 2008"},
      {{"Gamma 2001"}, "Gamma 2001"},
      {{"Gamma 2001", "Gamma 2001 (fluid)"}, "Gamma 2001 (fluid)"},
  };
  struct TCase {
    std::vector<std::string> names;
    std::vector<bool> chosen;
  };
  const TCase cases[] = {
      {{}, {true, true, true, true}},
      {{" alp90 "}, {true, false, false, false}},
      {{"Giordano", " Russell & Dingwell 2008", "Alpha 1990"}, {true, true, false, false}},
      {{"Alpha 1990", "Giordano", " Russell & Dingwell 2008"}, {true, true, false, false}},
      {{"Giordano", "Russell & Dingwell 2008"}, {false, true, false, false}},
      {{"giordano ,  russell & dingwell 2008"}, {false, true, false, false}},
      {{"gamma 2001"}, {false, false, true, true}},
      {{"Gamma 2001 (fluid)"}, {false, false, false, true}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(query::ChooseModels(candidates, c.names, "model"), c.chosen) << testing::PrintToString(c.names);
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"Giordano"}, {"Alpha 1990", "Nobody 2020"}, {"Giordano", "Alpha 1990"}}) {
    try {
      query::ChooseModels(candidates, refused, "model");
      ADD_FAILURE() << testing::PrintToString(refused) << " was accepted";
    } catch (const query::TSettingError& e) {
      EXPECT_EQ(e.Option, "models");
      EXPECT_NE(std::string(e.what()).find("choose among Alpha 1990, Giordano, Russell & Dingwell 2008"),
                std::string::npos)
          << e.what();
    }
  }
}

// Only the chosen redox and melt models answer, each as when every model is asked; the buffer's log
// fO2 comes first whatever is chosen.
TEST(RedoxQuery, OnlyTheChosenModelsAnswer) {
  auto rows = [](const std::vector<std::string>& models) {
    auto ctx = CreateContext();
    query::TRedoxSettings s;
    s.TC = 1150;
    s.Models = models;
    const query::TRedoxQuery q(*ctx, s);
    auto w = q.NewWorker(*ctx);
    std::vector<std::string> out;
    for (const query::TRedoxValue& v : q.Calculate(*w, ctx->StartAssemblage).Values)
      out.push_back(AnswerKey(v.Model, v.Quantity, v.Value));
    return out;
  };
  const std::vector<std::string> every = rows({}), some = rows({"Kress91", "nash et al 2019"});
  ASSERT_EQ(some.size(), 4u);
  EXPECT_EQ(some[0], every[0]);
  EXPECT_EQ(some[0].rfind("QFM|LgfO2|", 0), 0u);
  for (const std::string& row : some)
    EXPECT_NE(std::find(every.begin(), every.end(), row), every.end()) << row;
  EXPECT_EQ(some[1].rfind("Kress & Carmichael 1991|Fe2_Fe3|", 0), 0u);
  EXPECT_EQ(some[3].rfind("Nash et al 2019|S6_ST|", 0), 0u);
  auto ctx = CreateContext();
  query::TRedoxSettings unknown;
  unknown.Models = {"Kress91", "Nobody 2020"};
  EXPECT_THROW(query::TRedoxQuery(*ctx, unknown), query::TSettingError);
}

TEST(MeltPropertiesQuery, OnlyTheChosenModelsAnswer) {
  auto ctx = CreateContext();
  auto rows = [&](const std::vector<std::string>& models) {
    const query::TMeltPropertiesQuery q(query::TMeltPropertiesSettings{1180, models});
    std::vector<std::string> out;
    for (const query::TMeltProperty& v : q.Calculate(*ctx, ctx->StartAssemblage).Values)
      out.push_back(AnswerKey(v.Model, v.Quantity, v.Value));
    return out;
  };
  const std::vector<std::string> every = rows({});
  ASSERT_EQ(every.size(), 9u);
  // Nelson & Carmichael's density and expansion; GRD 2008's two viscosities, in the table's order.
  const std::vector<std::string> expected = {every[1], every[2], every[5], every[8]};
  EXPECT_EQ(rows({"Giordano", " Russell & Dingwell 2008", "nelson & carmichael 1979"}), expected);
  EXPECT_THROW(query::TMeltPropertiesQuery(query::TMeltPropertiesSettings{1180, {"Giordano"}}),
               query::TSettingError);
}
