// The crystallisation series as validate --series reads them, and a run's path compared with them.
// References: the shipped files' own counts (data/experiments/series/README.md), the buffers as
// that README documents them, and paths whose interpolated, normalised values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "query/series_validation.h"

namespace {

using namespace magmarin::query;

const std::string SeriesHeader =
    "series_id,citation,doi_or_ref,mode,starting_material,P_kbar,H2O_bulk_wt,fO2_buffer,dlogfO2,T_C,phases,"
    "phase_proportions,melt_fraction_pct,SiO2,TiO2,Al2O3,FeOt,MnO,MgO,CaO,Na2O,K2O,P2O5,Cr2O3,H2O,source,run_"
    "id,"
    "notes\n";
const std::string BulkHeader =
    "series_id,applies_to_runs,SiO2,TiO2,Al2O3,FeOt,FeO,Fe2O3,MnO,MgO,CaO,Na2O,K2O,P2O5,Cr2O3,H2O,source,"
    "notes\n";
const std::string Glass = "50,1,15,10,0.2,8,12,2.5,0.3,,,";  // SiO2 ... H2O; P2O5, Cr2O3, H2O not analysed

std::string Row(const std::string& id, const std::string& mode, const std::string& h2o,
                const std::string& buffer, const std::string& dlog, const std::string& t,
                const std::string& phases, const std::string& run, const std::string& melt = "",
                const std::string& glass = Glass) {
  return id + ",cite,," + mode + ",,2," + h2o + "," + buffer + "," + dlog + "," + t + "," + phases + ",," +
         melt + "," + glass + ",," + run + ",\n";
}

TEST(SeriesFiles, TheShippedSeriesAreReadWhole) {
  std::vector<TSeries> series;
  std::string error;
  ASSERT_TRUE(ReadSeries(
      (std::filesystem::path(MAGMARIN_TEST_DATA) / "../../data/experiments/series").string(), series, error))
      << error;
  ASSERT_EQ(series.size(), 13u);
  size_t experiments = 0;
  for (const TSeries& s : series) {
    experiments += s.Experiments.size();
    EXPECT_FALSE(s.Citation.empty()) << s.Id;
    EXPECT_FALSE(s.Bulks.empty()) << s.Id;
  }
  EXPECT_EQ(experiments, 94u);
  EXPECT_EQ(series[4].Id, "VIL04_FC_1GPa");
  EXPECT_TRUE(series[4].Fractional);
  EXPECT_EQ(series[4].Bulks.size(), 9u);
  // FeO 7.56 of the first step's bulk is its total iron.
  EXPECT_DOUBLE_EQ(series[4].Bulks[0].Oxides[3], 7.56);
}

// Each series' buffer, H2O and stop as the README documents them.
TEST(SeriesFiles, ConditionsAreReadAsDocumented) {
  struct TCase {
    std::string buffer, dlogs[3], h2oText, bulkH2O;
    std::string wantBuffer;
    double wantShift, wantH2O;
  };
  const std::vector<TCase> cases = {
      {"QFM", {"0.5", "1.5", "0.7"}, "nominally anhydrous", "", "QFM", 0.7, 0},
      {"NNO (compilation)", {"", "", ""}, "3.0 (first step)", "", "NNO", 0, 3},
      {"C-CO (graphite capsule)", {"", "", ""}, "0", "0.0", "QFM", -2, 0},
      {"C-CO (graphite capsule)", {"-1", "-3", ""}, "0", "", "QFM", -2, 0},
      {"Re-ReO2 (~NNO+2)", {"", "", ""}, "H2O-saturated", "5.5", "NNO", 2, 5.5},
      {"Re-ReO2 (~NNO+2)", {"0.5", "", ""}, "2", "", "NNO", 2.5, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.buffer + " " + c.h2oText);
    std::string text = SeriesHeader;
    const char* temps[3] = {"1200", "1150", "1100"};
    for (int k = 0; k < 3; ++k)
      text += Row("S", "equilibrium", "\"" + c.h2oText + "\"", "\"" + c.buffer + "\"", c.dlogs[k], temps[k],
                  "liq", "R" + std::to_string(k));
    const std::string bulk = BulkHeader + "S,all,50,1,15,10,,,0.2,8,12,2.5,0.3,,," + c.bulkH2O + ",,\n";
    std::vector<TSeries> series;
    std::string error;
    ASSERT_TRUE(ParseSeries(text, "series.csv", bulk, "bulk.csv", series, error)) << error;
    const TSeriesConditions cond = SeriesConditions(series.at(0));
    EXPECT_EQ(cond.Buffer, c.wantBuffer);
    EXPECT_DOUBLE_EQ(cond.Shift, c.wantShift);
    EXPECT_DOUBLE_EQ(cond.Melt[SeriesH2O], c.wantH2O);
    EXPECT_DOUBLE_EQ(cond.StopT_C, 1100);
  }
}

TEST(SeriesFiles, FaultsNameTheFileLineAndColumn) {
  const std::string good = Row("S", "equilibrium", "0", "QFM", "", "1200", "liq", "R1");
  const std::string bulk = BulkHeader + "S,all,50,1,15,10,,,0.2,8,12,2.5,0.3,,,,,\n";
  struct TCase {
    std::string series, bulk;
    std::vector<std::string> parts;
  };
  const std::vector<TCase> cases = {
      {SeriesHeader + Row("S", "equilibrium", "0", "QFM", "", "hot", "liq", "R1"),
       bulk,
       {"series.csv, line 2, column 10 (\"T_C\")", "\"hot\" is not a number"}},
      {SeriesHeader + Row("S", "equilibrium", "0", "QFM", "", "1200", "ol+plag", "R1"),
       bulk,
       {"line 2", "no liq"}},
      {SeriesHeader + Row("S", "batch", "0", "QFM", "", "1200", "liq", "R1"), bulk, {"\"batch\" is neither"}},
      {SeriesHeader + good + Row("S", "fractional", "0", "QFM", "", "1100", "liq", "R2"),
       bulk,
       {"line 3", "\"mode\"", "one mode"}},
      {"series_id,T_C\nS,1200\n", bulk, {"series.csv has no column mode"}},
      {SeriesHeader + good,
       BulkHeader + "T,all,50,1,15,10,,,0.2,8,12,2.5,0.3,,,,,\n",
       {"bulk.csv, line 2", "no series \"T\""}},
      {SeriesHeader + good, BulkHeader, {"bulk.csv gives no bulk for the series S"}},
      {SeriesHeader + good, BulkHeader + "S,R1;R9,50,1,15,10,,,0.2,8,12,2.5,0.3,,,,,\n", {"no run \"R9\""}},
      {SeriesHeader + good,
       BulkHeader + "S,all,50,1,15,10,,,0.2,8,12,2.5,0.3,,,120,,\n",
       {"bulk.csv, line 2", "\"H2O\"", "outside 0..100"}},
  };
  for (const TCase& c : cases) {
    std::vector<TSeries> series;
    std::string error;
    EXPECT_FALSE(ParseSeries(c.series, "series.csv", c.bulk, "bulk.csv", series, error));
    for (const std::string& part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

// A path of three rows worked by hand: the melt at 1195 °C is halfway between the rows at 1200 and
// 1190, normalised over the oxides the glass gives; olivine first holds at 1190, plagioclase at 1180;
// the run at 1170 holds amphibole, so it and every cooler run are not compared.
TEST(SeriesComparison, APathIsReadAtEachExperimentsTemperature) {
  std::string text = SeriesHeader;
  text += Row("S", "equilibrium", "0", "QFM", "", "1205", "liq", "R1", "100");
  text += Row("S", "equilibrium", "0", "QFM", "", "1195", "liq+ol", "R2", "90");
  text += Row("S", "equilibrium", "0", "QFM", "", "1185", "liq+ol+plag", "R3", "80");
  text += Row("S", "equilibrium", "0", "QFM", "", "1170", "liq+ol+plag+amph", "R4", "60");
  text += Row("S", "equilibrium", "0", "QFM", "", "1160", "liq+ol+plag", "R5", "50");
  const std::string bulk = BulkHeader + "S,all,50,1,15,10,,,0.2,8,12,2.5,0.3,,,,,\n";
  std::vector<TSeries> series;
  std::string error;
  ASSERT_TRUE(ParseSeries(text, "series.csv", bulk, "bulk.csv", series, error)) << error;

  TSeriesPath path;
  path.T_C = {1200, 1190, 1180, 1150};
  path.MeltPct = {100, 96, 84, 40};
  // SiO2 TiO2 Al2O3 FeOt MnO MgO CaO Na2O K2O P2O5 Cr2O3 H2O; P2O5 is not in the glass.
  path.Melt = {{50, 1, 15, 10, 0.2, 8, 12, 2.5, 0.3, 1, 0, 0},
               {52, 1, 15, 10, 0.2, 6, 12, 2.5, 0.3, 1, 0, 0},
               {54, 1, 13, 10, 0.2, 5, 11, 2.5, 0.3, 1, 0, 0},
               {56, 1, 12, 10, 0.2, 4, 10, 2.5, 0.3, 1, 0, 0}};
  path.Phases = {{}, {"ol"}, {"ol", "plag"}, {"ol", "plag"}};
  TSeriesRow row;
  std::vector<TSeriesResidual> residuals;
  std::vector<TSeriesPhase> phases;
  CompareSeries(series[0], path, row, residuals, phases);

  ASSERT_EQ(residuals.size(), 5u);
  EXPECT_EQ(row.N, 3);  // R1-R3; R4 holds amphibole, R5 is cooler
  EXPECT_EQ(row.Not_modelled, "amph");
  // R1 above the run's liquidus: the bulk. Sum over the glass's oxides: 99 (P2O5 left out).
  EXPECT_NEAR(residuals[0].Model[0], 50 * 100 / 99.0, 1e-12);
  EXPECT_NEAR(residuals[0].Exp[0], 50 * 100 / 99.0, 1e-12);
  EXPECT_NEAR(residuals[0].Melt_pct_model, 100, 1e-12);
  // R2 at 1195: SiO2 51, MgO 7, sum 99.
  EXPECT_NEAR(residuals[1].Model[0], 51 * 100 / 99.0, 1e-12);
  EXPECT_NEAR(residuals[1].Model[5], 7 * 100 / 99.0, 1e-12);
  EXPECT_NEAR(residuals[1].Melt_pct_model, 98, 1e-12);
  EXPECT_EQ(residuals[1].Phases_model, "liq");  // olivine from the row at 1190
  // R3 at 1185: halfway between 1190 (sum 99 without P2O5) and 1180 (sum 97); plagioclase is not
  // there before the row at 1180.
  EXPECT_NEAR(residuals[2].Model[0], 53 * 100 / 98.0, 1e-12);
  EXPECT_EQ(residuals[2].Phases_model, "liq+ol");
  EXPECT_FALSE(residuals[3].Compared);
  EXPECT_FALSE(residuals[4].Compared);
  EXPECT_TRUE(std::isnan(residuals[4].Model[0]));
  EXPECT_FALSE(std::isnan(residuals[4].Exp[0]));
  // Melt: model 100, 98, 90 against 100, 90, 80.
  EXPECT_NEAR(row.RMSE_melt, std::sqrt((0 + 64 + 100) / 3.0), 1e-12);
  EXPECT_DOUBLE_EQ(row.Liquidus_model_C, 1200);
  EXPECT_DOUBLE_EQ(row.Liquidus_exp_C, 1200);  // between 1205 (liquid) and 1195 (olivine)

  ASSERT_EQ(phases.size(), 3u);  // ol, plag, amph
  EXPECT_EQ(phases[0].Phase, "ol");
  EXPECT_DOUBLE_EQ(phases[0].T_in_exp_C, 1200);
  EXPECT_DOUBLE_EQ(phases[0].T_in_exp_bracket_C, 5);
  EXPECT_DOUBLE_EQ(phases[0].T_in_model_C, 1190);
  EXPECT_DOUBLE_EQ(phases[1].T_in_exp_C, 1190);
  EXPECT_DOUBLE_EQ(phases[1].T_in_model_C, 1180);
  EXPECT_EQ(phases[2].Phase, "amph");
  EXPECT_TRUE(std::isnan(phases[2].T_in_model_C));
  EXPECT_DOUBLE_EQ(row.Phase_in_MAE_C, 10);
}

// A fractional series: each step's melt fraction is of its own bulk, the liquid of the earlier run
// whose glass it matches; the model's melt is taken relative to its melt at that run's temperature.
TEST(SeriesComparison, AFractionalStepIsRelativeToItsBulk) {
  std::string text = SeriesHeader;
  text += Row("F", "fractional", "0", "QFM", "", "1200", "liq+ol", "A", "95");
  text += Row("F", "fractional", "0", "QFM", "", "1180", "liq+ol+plag", "B", "80",
              "53,1,14,10,0.2,6,11,2.5,0.3,,,");
  const std::string bulk =
      BulkHeader + "F,A,50,1,15,10,,,0.2,8,12,2.5,0.3,,,,,\n" + "F,B,53,1,14,10,,,0.2,6,11,2.5,0.3,,,,,\n";
  std::vector<TSeries> series;
  std::string error;
  ASSERT_TRUE(ParseSeries(text, "series.csv", bulk, "bulk.csv", series, error)) << error;
  TSeriesPath path;
  path.T_C = {1210, 1200, 1180};
  path.MeltPct = {100, 90, 72};
  path.Melt.assign(3, {50, 1, 15, 10, 0.2, 8, 12, 2.5, 0.3, 0, 0, 0});
  path.Phases = {{}, {"ol"}, {"ol", "plag"}};
  TSeriesRow row;
  std::vector<TSeriesResidual> residuals;
  std::vector<TSeriesPhase> phases;
  CompareSeries(series[0], path, row, residuals, phases);
  ASSERT_EQ(residuals.size(), 2u);
  EXPECT_NEAR(residuals[0].Melt_pct_model, 90, 1e-12);
  EXPECT_NEAR(residuals[1].Melt_pct_model, 72 * 100 / 90.0, 1e-12);  // of the melt at 1200 °C (run A)
}

}  // namespace
