// Melt liquidus association: the melt redox settled at each model's temperature, the saturation
// checks, the cotectic estimates, failing models, and the report and table rows of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/fo2.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/mla.h"
#include "models/registry.h"
#include "tests/engines/other_messages.h"
#include "tests/temp_files.h"

namespace magmarin {
using test::OtherMessages;
namespace {

namespace fs = std::filesystem;

// A mineral model with a liquidus of fixed degrees C at 1 bar rising by dTdP per bar, a diopside-
// like mineral, and a switch to fail its temperature or its composition.
class TFakeMineral : public TModel {
 public:
  TFakeMineral(int mineral, const char* name, double tC, double dTdP = 0)
      : mineral_(mineral), tC_(tC), dTdP_(dTdP) {
    SName = name;
    SNameShort = "Fake    ";
    Taccur = 0.001;
  }
  bool FailTemperature = false;
  bool FailComposition = false;
  bool NoRoot = false;     // runs a search whose residual never changes sign
  bool Drift = false;      // each call 0.1 degree above the last: never settles
  double Parameter = 0.5;  // the composition parameter of its mineral
  int Calls = 0;

  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (Flag_FindSolution) {  // the rootless search's residual
      T = 1;
      return;
    }
    ++Calls;
    if (FailTemperature) {
      SError_Message =
          "Model " + SName + " cannot be applied to this melt: a component its equations need is missing.";
      throw EModelError_GetT(SError_Message);
    }
    if (NoRoot) {
      FindTemperature(caller, *this, a, Taccur, T, 500, 2500);
      return;
    }
    T = tC_ + 273.15 + dTdP_ * (a.Parameters.pressure.value - 1) + (Drift ? 0.1 * Calls : 0);
  }
  void Get_Mineral_Composition(TAssemblage& a, double, double& parameter) override {
    if (FailComposition) {
      SError_Message = "Model " + SName + " gives no mineral for this melt.";
      throw EModelError_GetComposition(SError_Message);
    }
    // CaMgSi2O6: 216.55 g per formula unit.
    TAnalysis d;
    ClearAnalysis(d, PhaseNames[static_cast<size_t>(mineral_)], "");
    const double f = 100 / 216.55;
    d.Val[oxCaO] = f;
    d.Val[oxMgO] = f;
    d.Val[oxSiO2] = 2 * f;
    d.Volatiles[volO].value = 6 * f;
    SetPhase(a, d, PhaseNames[static_cast<size_t>(mineral_)]);
    parameter = Parameter;
  }

 private:
  int mineral_;
  double tC_, dTdP_;
};

// One melt liquidus association on the default melt, worker called directly.
struct TMLARun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  std::unique_ptr<TCalculation> run;
  std::unique_ptr<TMLAThread> worker;

  TAnalysis& StartMelt() { return ctx->StartAssemblage.Data[0]; }
  // Only the named models of the mineral are ticked (names as the registry has them).
  void Tick(int mineral, std::initializer_list<const char*> names) {
    TSetOfModels& set = ctx->Registry().MineralSet(mineral);
    for (int k = 0; k < set.Count(); ++k) {
      set.At(k)->BInCalculations_MLA = false;
      for (const char* n : names)
        if (set.At(k)->SName == n) set.At(k)->BInCalculations_MLA = true;
    }
  }
  void Prepare() {
    run = std::make_unique<TCalculation>(*ctx, "MLA");
    worker = std::make_unique<TMLAThread>(run->Registry());
    worker->Current_Assemblage = run->StartAssemblage;
    worker->FirstAnalysis = true;
  }
  // Puts a ticked fake in place of the model at `position` of the run's set (after Prepare).
  TFakeMineral* Install(int mineral, int position, std::unique_ptr<TFakeMineral> model) {
    TRegistry& reg = run->Registry();
    model->Owner = &reg;
    model->BInCalculations_MLA = true;
    TFakeMineral* raw = model.get();
    reg.MineralSet(mineral).OModels[static_cast<size_t>(position)] = std::move(model);
    return raw;
  }
  TMLAThread& Run() {
    if (!worker) Prepare();
    worker->Run();
    return *worker;
  }
  bool Reported(const std::string& text) const {
    for (const auto& l : ui.Report)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string ReportText() const {
    std::string s;
    for (const auto& l : ui.Report) s += l + "\n";
    return s;
  }
};

double Fe3OverFeT(const TAnalysis& melt) {
  return melt.Val[oxFe2O3] / (melt.Val[oxFe2O3] + melt.Val[oxFeO]);
}

// ---- Redox ----

struct TBufferCase {
  const char* buffer;
  double shift;
  double pKbar;
};

void PrintTo(const TBufferCase& c, std::ostream* os) {
  *os << c.buffer << " " << c.shift << " at " << c.pKbar << " kbar";
}

class MLARedox : public ::testing::TestWithParam<TBufferCase> {};

// Whatever the buffer and pressure, the melt that the liquidus association reports holds the
// Fe3+/FeT the Fe model gives at the buffer and the liquidus temperature, the corrected one
// (here 5 degrees per kbar above the model's own).
TEST_P(MLARedox, MeltIronSettlesOnTheBufferAtTheCorrectedLiquidus) {
  const TBufferCase c = GetParam();
  TMLARun r;
  TFugacity_control& f = r.ctx->Parameters.fugacity;
  f.buffer = true;
  f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  f.NBuf = r.ctx->Registry().RefOf(r.ctx->Registry().BufferModels.getItem(c.buffer));
  f.BufShift = c.shift;
  r.ctx->StartAssemblage.Parameters.pressure.value = c.pKbar;
  r.ctx->Options.ApplyCorrectionsToALLModels = true;
  r.ctx->MineralOptions[0].Pressure_correction = true;
  r.ctx->MineralOptions[0].Pressure_correction_coeff = 5;
  TMLAThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  ASSERT_EQ(w.Record().Pairs.size(), 1u);
  ASSERT_TRUE(w.Record().Pairs[0].Reported);

  const double T = w.LiquidusTemperature();
  const double P = c.pKbar * 1000;
  // The pair's temperature is the liquidus found for the saturated melt, within the search's
  // accuracy.
  EXPECT_NEAR(w.Record().Pairs[0].TemperatureC + 273.15, T, 0.01);

  TParameters param = w.Param;
  TOxidationState ox(r.run->Registry());
  ox.SetBufShift(param.fugacity.NBuf, c.shift);
  ox.FO2Init(param);
  const TAnalysis& melt = w.SaturatedMeltComposition();
  ox.SumFO2Calc(melt, param);
  const double ratio = ox.FeRatCalc(T, param, P);
  EXPECT_NEAR(Fe3OverFeT(melt), 1 / (ratio + 1), 2e-6);
  // At the uncorrected temperature the ratio would differ by far more than that.
  ox.SumFO2Calc(melt, param);
  const double uncorrected = ox.FeRatCalc(T - 5 * (P - 1) / 1000, param, P);
  if (c.pKbar > 1) {
    EXPECT_GT(std::fabs(1 / (uncorrected + 1) - Fe3OverFeT(melt)), 1e-4);
  }
  EXPECT_NEAR(*w.Record().LgfO2,
              r.run->Registry().BufferModels.getItem(c.buffer)->getLgfO2FromBuffer(c.shift, T, P), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Buffers, MLARedox,
                         ::testing::Values(TBufferCase{"QFM", 0, 0.001}, TBufferCase{"Ni-NiO", 1, 5},
                                           TBufferCase{"QFM", -1.5, 10}));

// A closed system without ferric iron runs on the "Fe3=0" buffer: the melt keeps (practically) no
// Fe2O3.
TEST(MLA, ClosedSystemWithoutFerricIronKeepsNone) {
  TMLARun r;
  TFugacity_control& f = r.ctx->Parameters.fugacity;
  f.buffer = f.Fe3Fo = f.Fe_ratio = false;
  f.Fe3_separate = true;
  r.StartMelt().Val[oxFe2O3] = 0;
  TMLAThread& w = r.Run();
  ASSERT_TRUE(w.Record().Pairs.at(0).Reported);
  EXPECT_LT(Fe3OverFeT(w.SaturatedMeltComposition()), 1e-5);
}

// ---- Saturation ----

// A dry melt looks for no fluid: every fluid-saturation model gets "N/A", a ticked fluid model
// reports nothing, and the report has no saturation-pressure line.
TEST(MLA, ADryMeltHasNoFluidSaturation) {
  TMLARun r;
  r.Tick(phFluid, {"Iacono-Marziano et al 2012"});
  TMLAThread& w = r.Run();
  const TMLARecord& rec = w.Record();
  EXPECT_FALSE(w.FluidSaturatedMelt());
  ASSERT_EQ(rec.Pairs.size(), 2u);
  EXPECT_TRUE(rec.Pairs[0].Reported);
  EXPECT_FALSE(rec.Pairs[1].Reported);
  int fluidModels = 0;
  for (int i = 0; i < r.run->Registry().SaturationModels.Count(); ++i)
    if (r.run->Registry().SaturationModels.At(i)->type_id == TModel_type::Fluid_Saturation) ++fluidModels;
  ASSERT_EQ(static_cast<int>(rec.SaturationPressure.size()), fluidModels);
  for (const auto& p : rec.SaturationPressure) EXPECT_FALSE(p.has_value());
  EXPECT_EQ(rec.Note, "");
  EXPECT_FALSE(r.Reported("Saturation pressure (Kbar)"));
  // The fluid pair, then the three fluid-saturation models.
  const std::string tail = "N/A,N/A,N/A,N/A,N/A,";
  ASSERT_GE(w.ResLine.size(), tail.size());
  EXPECT_EQ(w.ResLine.substr(w.ResLine.size() - tail.size()), tail);
}

// A wet melt is given to every fluid-saturation model at the liquidus: each answers with a
// pressure or its reason, in the report line and the row; the analysis still completes.
TEST(MLA, AWetMeltAsksEveryFluidSaturationModel) {
  TMLARun r;
  r.ctx->VolatileIndices = {volH + 1, volCplus + 1};
  r.StartMelt().Volatiles[volH].value = 3;        // wt% H2O
  r.StartMelt().Volatiles[volCplus].value = 500;  // ppm CO2
  TMLAThread& w = r.Run();
  // The melt is brought to its saturation at 1 bar first, and says so.
  ASSERT_EQ(OtherMessages(r.ui.Messages).size(), 1u);
  EXPECT_NE(OtherMessages(r.ui.Messages).front().find("2.918 wt% H2O and 500 ppm CO2 taken out"),
            std::string::npos)
      << OtherMessages(r.ui.Messages).front();
  ASSERT_TRUE(w.Record().Pairs.at(0).Reported);
  ASSERT_TRUE(r.Reported("Saturation pressure (Kbar): "));
  const TSetOfModels& sat = r.run->Registry().SaturationModels;
  size_t i = 0;
  for (int k = 0; k < sat.Count(); ++k) {
    const TModel* m = sat.At(k);
    if (m->type_id != TModel_type::Fluid_Saturation) continue;
    ASSERT_LT(i, w.Record().SaturationPressure.size());
    const auto& p = w.Record().SaturationPressure[i++];
    SCOPED_TRACE(m->SName);
    if (p)
      EXPECT_GE(*p, 0);
    else
      EXPECT_NE(w.Record().Note.find(m->SName), std::string::npos) << w.Record().Note;
  }
}

// A saturation that never settles ends after 21 passes with the debug line that says so.
TEST(MLA, TheSaturationLoopEndsAfter21Passes) {
  TMLARun r;
  r.Prepare();
  TFakeMineral* fake = r.Install(phOlivine, 0, std::make_unique<TFakeMineral>(phOlivine, "Restless", 1200));
  fake->Drift = true;
  r.Run();
  bool exited = false;
  for (const auto& l : r.ui.Debug)
    exited = exited || l == "Exit from the Saturation loop by the number of cycles (21). Model : Restless";
  EXPECT_TRUE(exited);
}

// ---- Failing models ----

// A model that cannot give a temperature, one whose search finds no root and one that cannot give
// its mineral each get "N/A" in the row and say why in the report and the row's note; the other
// pairs are complete, and no temperature of 0 (or the search's bound) is shown for any of them.
TEST(MLA, FailingModelsGiveNoNumberAndSayWhy) {
  TMLARun r;
  r.Tick(phClinopyroxene, {"Danyushevsky 2001", "Ariskin et al. 1993", "Langmuir et al. 1992"});
  r.Prepare();
  r.Install(phClinopyroxene, 0, std::make_unique<TFakeMineral>(phClinopyroxene, "No T", 1100))
      ->FailTemperature = true;
  r.Install(phClinopyroxene, 1, std::make_unique<TFakeMineral>(phClinopyroxene, "No root", 1100))->NoRoot =
      true;
  r.Install(phClinopyroxene, 2, std::make_unique<TFakeMineral>(phClinopyroxene, "No mineral", 1100))
      ->FailComposition = true;
  TMLAThread& w = r.Run();
  EXPECT_TRUE(r.ui.Messages.empty());
  const TMLARecord& rec = w.Record();
  ASSERT_EQ(rec.Pairs.size(), 4u);
  EXPECT_TRUE(rec.Pairs[0].Reported);  // olivine, Ford et al. 1983
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(rec.Pairs[i].Reported) << i;
  for (const char* why : {"Model No T cannot be applied",
                          "Model No root gives no liquidus temperature for this melt: no solution",
                          "Model No mineral gives no"}) {
    EXPECT_NE(rec.Note.find(why), std::string::npos) << rec.Note;
    EXPECT_TRUE(r.Reported(why)) << why;
  }
  // The pair whose mineral failed is shown without numbers; the others are not shown at all.
  const std::string& temperatures = r.ui.Report[r.ui.Report.size() - 4];
  EXPECT_EQ(temperatures.find("  0.0"), std::string::npos) << temperatures;
  EXPECT_NE(temperatures.find("N/A"), std::string::npos) << temperatures;
  EXPECT_EQ(w.ModelCnt, 2);
  // The liquidus is olivine's: the failed pyroxenes did not stand in with 0 degrees or a bound.
  EXPECT_NEAR(w.LiquidusTemperature() - 273.15, rec.Pairs[0].TemperatureC, 0.01);
}

// A melt that cannot be calculated at all ends with its message and a row that says why.
TEST(MLA, AnAnalysisThatCannotRunWritesWhy) {
  TMLARun r;
  TFugacity_control& f = r.ctx->Parameters.fugacity;
  f.buffer = f.Fe3Fo = f.Fe3_separate = false;
  f.Fe_ratio = true;
  f.Fe2_Fe3_const = 9;
  r.StartMelt().Val[oxFeO] = 0;  // no iron: a constant Fe2+/Fe3+ has no fO2
  TMLAThread& w = r.Run();
  EXPECT_TRUE(w.Failed);
  ASSERT_EQ(r.ui.Messages.size(), 1u);
  EXPECT_NE(r.ui.Messages[0].find("Oxidation state cannot be calculated"), std::string::npos);
  EXPECT_NE(w.Record().Note.find("Oxidation state cannot be calculated"), std::string::npos);
  EXPECT_FALSE(w.Record().LgfO2.has_value());
}

// A failed row gives the pressure the sample was taken at, in kbar as given: the settings' or the
// sample's own, whether the sample fails as its melt is read or at its first redox.
TEST(MLA, AFailedRowGivesThePressureInKbar) {
  struct TCase {
    const char* what;
    double settingsKbar;
    std::optional<double> sampleKbar;
    bool noOxide;
  };
  for (const TCase& c : {TCase{"no oxide, settings", 3.7, std::nullopt, true},
                         TCase{"no oxide, the sample's own", 3.7, 2.5, true},
                         TCase{"no fO2, settings", 0.6, std::nullopt, false},
                         TCase{"no fO2, the sample's own", 0.6, 7.25, false}}) {
    TMLARun r;
    r.ctx->StartAssemblage.Parameters.pressure.value = c.settingsKbar;
    r.ctx->StartAssemblage.FileConditions.PKbar = c.sampleKbar;
    if (c.noOxide) {
      r.StartMelt().Val.fill(0);
    } else {
      TFugacity_control& f = r.ctx->Parameters.fugacity;
      f.buffer = f.Fe3Fo = f.Fe3_separate = false;
      f.Fe_ratio = true;
      f.Fe2_Fe3_const = 9;
      r.StartMelt().Val[oxFeO] = 0;
    }
    TMLAThread& w = r.Run();
    EXPECT_TRUE(w.Failed) << c.what;
    EXPECT_DOUBLE_EQ(w.Record().PressureKbar, c.sampleKbar.value_or(c.settingsKbar)) << c.what;
  }
}

// The Bychkov et al. 2023 olivine follows the melt's fO2 at every trial temperature, under the
// redox setting of the worker: a sample's own buffer from its data file, not the run's.
TEST(MLA, Bychkov2023FollowsTheSamplesOwnRedox) {
  auto liquidusC = [](const char* runBuffer, double runShift, const char* sampleBuffer) {
    TMLARun r;
    r.Tick(phOlivine, {"Bychkov et al. 2023"});
    TFugacity_control& f = r.ctx->Parameters.fugacity;
    f.buffer = true;
    f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
    f.NBuf = r.ctx->Registry().RefOf(r.ctx->Registry().BufferModels.getItem(runBuffer));
    f.BufShift = runShift;
    if (sampleBuffer != nullptr) {
      r.ctx->StartAssemblage.FileConditions.BufferName = sampleBuffer;
      r.ctx->StartAssemblage.FileConditions.BufferShift = 1.5;
    }
    TMLAThread& w = r.Run();
    EXPECT_EQ(w.Record().Pairs.size(), 1u);
    EXPECT_TRUE(!w.Record().Pairs.empty() && w.Record().Pairs[0].Reported);
    return w.Record().Pairs.empty() ? 0.0 : w.Record().Pairs[0].TemperatureC;
  };
  const double own = liquidusC("QFM", 0, "NNO"), asRun = liquidusC("Ni-NiO", 1.5, nullptr);
  EXPECT_DOUBLE_EQ(own, asRun);
  EXPECT_GT(std::fabs(own - liquidusC("QFM", 0, nullptr)), 0.1);  // the redox matters to the model
}

// The report rows keep their cells aligned: one blank before a temperature above 1000 degrees C
// and before a composition parameter above 10 %, two before smaller ones.
TEST(MLA, ReportRowsAlignTheirCells) {
  TMLARun r;
  r.Tick(phClinopyroxene, {"Ariskin et al. 1993"});
  r.Prepare();
  r.Install(phOlivine, 0, std::make_unique<TFakeMineral>(phOlivine, "Hot", 1250));
  r.Install(phClinopyroxene, 1, std::make_unique<TFakeMineral>(phClinopyroxene, "Cool", 950))->Parameter =
      0.05;
  r.Run();
  const std::vector<std::string>& rep = r.ui.Report;
  ASSERT_GE(rep.size(), 6u);
  EXPECT_EQ(rep[rep.size() - 6], "  Olv      Cpx    ");
  EXPECT_EQ(rep[rep.size() - 5], "Fake     Fake     ");
  EXPECT_EQ(rep[rep.size() - 4], " 1250.0    950.0  ");
  EXPECT_EQ(rep[rep.size() - 3], " Fo       Mg#Cpx  ");
  EXPECT_EQ(rep[rep.size() - 2], " 50.00     5.00   ");
}

// ---- Cotectic estimates ----

// With olivine and clinopyroxene by Danyushevsky 2001, the cotectic pressure comes from their
// liquidus temperatures at 1 bar (here 1250 and 1200 degrees C), not at the run's 5 kbar.
TEST(MLA, CotecticPressureFromTheOneBarTemperatures) {
  TMLARun r;
  r.ctx->StartAssemblage.Parameters.pressure.value = 5;
  r.Tick(phOlivine, {"Danyushevsky 2001"});
  r.Tick(phClinopyroxene, {"Danyushevsky 2001"});
  r.Prepare();
  r.Install(phOlivine, 2, std::make_unique<TFakeMineral>(phOlivine, "Danyushevsky 2001", 1250, 0.004));
  r.Install(phClinopyroxene, 0,
            std::make_unique<TFakeMineral>(phClinopyroxene, "Danyushevsky 2001", 1200, 0.01));
  TMLAThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  EXPECT_NEAR(w.Pcalc, 9.1, 1e-9);
  ASSERT_TRUE(w.Record().Pcalc.has_value());
  EXPECT_NEAR(*w.Record().Pcalc, 9.1, 1e-9);
  EXPECT_TRUE(r.Reported(" Estimated Pressure for an Olv-Cpx cotectic = 9.100 kbar"));
  // The pairs themselves are at 5 kbar.
  EXPECT_NEAR(w.Record().Pairs.at(0).TemperatureC, 1250 + 0.004 * 4999, 1e-6);
  EXPECT_FALSE(w.Record().H2Ocalc.has_value());
}

// With olivine and plagioclase by Danyushevsky 2001, the H2O of their cotectic: a dry plagioclase
// liquidus 20 degrees above the olivine one asks for (20 / 47.3464)^(1 / 0.684861) = 0.2841 wt%
// H2O (Danyushevsky 2001), which the report and the row give.
TEST(MLA, CotecticH2OFromTheDryLiquidusGap) {
  TMLARun r;
  r.Tick(phOlivine, {"Danyushevsky 2001"});
  r.Tick(phPlagioclase, {"Danyushevsky 2001"});
  r.Prepare();
  r.Install(phOlivine, 2, std::make_unique<TFakeMineral>(phOlivine, "Danyushevsky 2001", 1250));
  r.Install(phPlagioclase, 0, std::make_unique<TFakeMineral>(phPlagioclase, "Danyushevsky 2001", 1270));
  TMLAThread& w = r.Run();
  ASSERT_TRUE(r.ui.Messages.empty()) << r.ui.Messages.front();
  const double expected = std::pow(20 / 47.3464, 1 / 0.684861);
  ASSERT_TRUE(w.Record().H2Ocalc.has_value()) << w.Record().Note;
  EXPECT_NEAR(*w.Record().H2Ocalc, expected, 1e-6);
  EXPECT_NEAR(w.H2Ocalc * 9, expected, 1e-6);
  EXPECT_TRUE(r.Reported(" Estimated H2O content for an Olv-Plg cotectic = 0.28 wt%"));
  EXPECT_FALSE(w.Record().Pcalc.has_value());
}

// The gap an earlier sample's cotectic estimate leaves for the Danyushevsky 2001 plagioclase is not
// the next sample's: a sample's worker answers as it would for the first sample of a run, whichever
// samples its registry saw before (with --jobs, a matter of which worker took them).
TEST(MLA, ASampleDoesNotInheritTheCotecticGapOfTheSampleBefore) {
  auto plagioclaseC = [](double leftByEarlierSample) {
    TMLARun r;
    r.Tick(phPlagioclase, {"Danyushevsky 2001"});
    r.run = std::make_unique<TCalculation>(*r.ctx, "MLA");
    r.run->State().CotecticTGap = leftByEarlierSample;
    r.worker = std::make_unique<TMLAThread>(r.run->Registry());
    r.worker->Current_Assemblage = r.run->StartAssemblage;
    TMLAThread& w = r.Run();
    EXPECT_TRUE(w.Record().Pairs.back().Reported);
    return w.Record().Pairs.back().TemperatureC;  // plagioclase comes after olivine
  };
  EXPECT_EQ(plagioclaseC(10), plagioclaseC(0));
}

// ---- A run through the controller ----

struct TMLAFileRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  fs::path dir;
  int workers = 0;

  explicit TMLAFileRun(const std::string& name) : dir(testing::TempFolder("mla_" + name)) {
    ctx->Options.Saving_Dir = dir.string();
    ctx->Options.User_prefix = "t";
    ctx->Options.CSV_Delimiter = ';';
    ctx->Options.OutputElementsToFiles = false;
  }
  ~TMLAFileRun() { fs::remove_all(dir); }
  void Samples(int n) {
    ctx->Options.WholeFile = true;
    ctx->FileAssemblages.clear();
    for (int i = 1; i <= n; ++i) {
      TAssemblage a = ctx->StartAssemblage;
      a.Name = a.Data[0].Name = "S" + std::to_string(i);
      a.Data[0].Val[oxMgO] = 8 + i;
      ctx->FileAssemblages.push_back(a);
    }
  }
  TRunOutcome Run() {
    const TEngineSet engines = BuildEngineSet();
    TCalcController c(std::make_unique<TCalculation>(*ctx, "MLA"), engines);
    TRunOutcome outcome = c.Execute();
    workers = c.WorkersStarted();
    return outcome;
  }
  // The cell of a row under a header label.
  static std::string Cell(const std::vector<std::string>& rows, size_t row, const std::string& label) {
    auto split = [](const std::string& line) {
      std::vector<std::string> cells;
      std::stringstream s(line);
      for (std::string c; std::getline(s, c, ';');) cells.push_back(c);
      return cells;
    };
    const std::vector<std::string> header = split(rows.at(0)), cells = split(rows.at(row));
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i)
      if (header[i] == label) return cells[i];
    return "(no column " + label + ")";
  }
  std::vector<std::string> Rows() const {
    std::istringstream in(testing::ReadFile(dir / "t_MLA__.csv"));
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    return rows;
  }
};

// Without a silicate or oxide model nothing can be calculated: one message, and the rest of the
// file is not run.
TEST(MLA, WithoutASilicateModelTheFileStopsAtOnce) {
  TMLAFileRun f("nosilicate");
  f.Samples(3);
  for (int m = 1; m <= NMinerals; ++m) {
    TSetOfModels& set = f.ctx->Registry().MineralSet(m);
    for (int k = 0; k < set.Count(); ++k) set.At(k)->BInCalculations_MLA = m == phFluid;
  }
  EXPECT_EQ(f.Run(), TRunOutcome::Failed);
  EXPECT_EQ(f.workers, 1);
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_EQ(f.ui.Messages[0],
            "Please choose at least one model for at least one silicate or oxide mineral before starting "
            "calculations");
  EXPECT_EQ(f.Rows().size(), 1u);  // the header only
}

// The run header names the ticked models, the correction wording by the all-models switch and
// the pressure VolatileCalc raises to 0.1 kbar; its D table shows the first ticked model, which
// need not be the mineral's selected one.
TEST(MLA, RunHeaderAndItsDTable) {
  TMLAFileRun f("header");
  TRegistry& reg = f.ctx->Registry();
  reg.MineralSet(phOlivine).At(0)->BInCalculations_MLA = false;
  reg.MineralSet(phOlivine).At(1)->BInCalculations_MLA = true;  // Herzberg & O'Hara 2002 (computes Ni)
  reg.MineralSet(phFluid).getByName("VolatileCalc 2002")->BInCalculations_MLA = true;
  f.ctx->MineralOptions[0].H2O_correction = true;
  f.ctx->MineralOptions[0].ModForH2O_corr = TModelForH2O_Corrections::Falloon;
  f.ctx->MineralOptions[0].TraceCalcMethod[static_cast<size_t>(TraceIndex("Ni"))] = "Model";
  f.ctx->TraceIndices = {TraceIndex("Ni") + 1};
  f.ctx->StartAssemblage.Parameters.pressure.value = 0.001;
  f.Run();
  const std::vector<std::string>& rep = f.ui.Report;
  auto has = [&](const std::string& line) { return std::find(rep.begin(), rep.end(), line) != rep.end(); };
  EXPECT_TRUE(has("   Olv: Herzberg & O'Hara 2002"));
  EXPECT_TRUE(has("   Fld: VolatileCalc 2002"));
  EXPECT_TRUE(
      has("    When applicable, the correction for the effect of H2O on Olv pseudo-liquidus temperature is "
          "calculated using the model of Falloon & Danyushevsky 2000"));
  EXPECT_TRUE(has("Pressure = 0.1 kbar"));
  EXPECT_TRUE(has("     Phase        Ni"));
  EXPECT_TRUE(has("   Olv       Herzb02"));
  const std::vector<std::string> rows = f.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(f.Cell(rows, 1, "P(kbar)"), "0.1");
}

}  // namespace
}  // namespace magmarin
