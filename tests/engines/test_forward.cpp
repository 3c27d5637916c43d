// Forward crystallisation: the invariants of a run (mass balance, stop and output levels, the
// fate of crystals), the open-system rules (pressure path, recharge), how a failing model or a
// tie on the liquidus is handled, and the arithmetic on analyses the steps rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/fr.h"
#include "models/registry.h"
#include "tests/engines/other_messages.h"
#include "tests/temp_files.h"

namespace magmarin {
using test::OtherMessages;

// Reaches the worker's private steps for the unit tests of the open-system rules.
class TFracThreadTestAccess {
 public:
  static bool Start(TFracThread& w) {
    if (!w.CheckConfiguration()) return false;
    w.Initialise();
    return true;
  }
  static void UpdatePressure(TFracThread& w) { w.UpdatePressure(); }
  static bool Replenish(TFracThread& w) { return w.Replenish(); }
  static void CheckOutput(TFracThread& w, bool recharged = false) { w.CheckOutputConditions(recharged); }
  static bool& OutputNow(TFracThread& w) { return w.OutputNow; }
  static double& LastT(TFracThread& w) { return w.PressurePath.LastT; }
  static double& LastP(TFracThread& w) { return w.PressurePath.LastP; }
  static const TPhaseBooleans& MineralChosen(TFracThread& w) { return w.MineralChosen; }
  static TAnalysis& Melt(TFracThread& w) { return w.Melt(); }
  static void CalcLiquidusT(TFracThread& w, int m) { w.CalcLiquidusT(m); }
  static std::optional<TStepOutcome> NoSolution(TFracThread& w) { return w.NoSolutionTest(); }
  static void CheckSaturation(TFracThread& w, bool initial) { w.CheckSaturation(initial); }
};

namespace {

using Access = TFracThreadTestAccess;

// A mineral model with a fixed liquidus and a diopside-like composition, that can be told to fail
// after a number of temperature calls.
class TFakeMineral : public TModel {
 public:
  TFakeMineral(int mineral, double T) : mineral_(mineral), T_(T) {
    SName = "Fake mineral";
    SNameShort = "Fake    ";
    Taccur = 0.001;
  }
  int FailAfter = -1;
  int Calls = 0;

  void Get_Temperature(const TAssemblage&, const std::string&, double& T) override {
    ++Calls;
    if (FailAfter >= 0 && Calls > FailAfter) {
      SError_Message = "The fake model gave up.";
      throw EModelError_GetT(SError_Message);
    }
    T = T_;
  }
  void Get_Mineral_Composition(TAssemblage& a, double, double& parameter) override {
    // CaMgSi2O6: 216.55 g per formula unit.
    TAnalysis d;
    ClearAnalysis(d, PhaseNames[static_cast<size_t>(mineral_)], "");
    const double f = 100 / 216.55;
    d.Val[oxCaO] = f;
    d.Val[oxMgO] = f;
    d.Val[oxSiO2] = 2 * f;
    d.Volatiles[volO].value = 6 * f;
    SetPhase(a, d, PhaseNames[static_cast<size_t>(mineral_)]);
    parameter = 1;
  }

 private:
  int mineral_;
  double T_;
};

// An orthopyroxene-like MgSiO3 whose liquidus rises steeply with the melt's MgO, so that it
// becomes unstable while olivine takes MgO from the melt: a peritectic.
class TFakeOpx : public TModel {
 public:
  TFakeOpx(double A, double B) : A_(A), B_(B) {
    SName = "Fake opx";
    SNameShort = "FakeOpx ";
    Taccur = 0.001;
  }
  void Get_Temperature(const TAssemblage& a, const std::string&, double& T) override {
    for (const auto& x : a.Data)
      if (x.Phase == "Melt") T = A_ + B_ * x.Val[oxMgO];
  }
  // The composition call of this number, counted from the first one at a pressure above the
  // starting 1 bar, raises FatalError (once).
  int FailAtHighPressureCall = -1;

  void Get_Mineral_Composition(TAssemblage& a, double, double& parameter) override {
    if (a.Parameters.pressure.value > 2 && ++highPressureCalls_ == FailAtHighPressureCall) {
      State().CalcErrorMessage = "The fake opx gave up";
      throw FatalError("The fake opx gave up");
    }
    TAnalysis d;
    ClearAnalysis(d, "Orthopyroxene", "");
    const double f = 100 / (24.31 + 28.09 + 48);
    d.Val[oxMgO] = f;
    d.Val[oxSiO2] = f;
    d.Volatiles[volO].value = 3 * f;
    SetPhase(a, d, "Orthopyroxene");
    parameter = 1;
  }

 private:
  double A_, B_;
  int highPressureCalls_ = 0;
};

// One forward run on the default melt with a context the test adjusts first.
struct TForwardRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  std::unique_ptr<TCalculation> run;
  std::unique_ptr<TFracThread> worker;

  TForwardRun() {
    ctx->Parameters.stop_conditions.LastFrac = 20;
    ctx->Parameters.output_conditions.IntofFrac = 5;
  }
  TAnalysis& StartMelt() { return ctx->StartAssemblage.Data[0]; }
  // The messages other than the calibration warnings (a model used outside its calibration, the
  // melt density and viscosity models meeting a wet melt).
  std::vector<std::string> Said() const {
    std::vector<std::string> said;
    for (const std::string& m : ui.Messages)
      if (m.find("outside its calibration") == std::string::npos &&
          m.find("outside the experiments it was tested on") == std::string::npos &&
          m.find("an extrapolation") == std::string::npos &&
          m.find("does not read the melt's H2O") == std::string::npos &&
          m.find("the model takes no H2O") == std::string::npos)
        said.push_back(m);
    return said;
  }
  // A closed system also for oxygen: the melt keeps its own Fe3+/Fe2+.
  void ClosedForOxygen() {
    ctx->Parameters.fugacity.buffer = false;
    ctx->Parameters.fugacity.Fe3_separate = true;
    StartMelt().Val[oxFe2O3] = 1.0;
    StartMelt().Val[oxFeO] = 8.1;
  }
  void Prepare() {
    run = std::make_unique<TCalculation>(*ctx, "Fractional");
    worker = std::make_unique<TFracThread>(run->Registry());
    worker->Current_Assemblage = run->StartAssemblage;
    worker->FirstAnalysis = true;
  }
  // Eruption and recharge (percent of the melt) each time `trigger` % of crystals has formed.
  void RechargeEvery(double trigger, double recharge, double eruption) {
    TReplenishmentPrameters& rp = ctx->Parameters.replenishment;
    rp.Do_Recharge = true;
    rp.Use_Recharge_trigger_percent = true;
    rp.Recharge_trigger_percent = trigger;
    rp.Recharge_fraction = recharge;
    rp.Eruption_fraction = eruption;
  }
  // Puts a model into the run's registry as the selected model of the mineral (after Prepare).
  template <class TFake>
  TFake* Install(int mineral, std::unique_ptr<TFake> model) {
    TRegistry& reg = run->Registry();
    model->Owner = &reg;
    TFake* raw = model.get();
    reg.MineralSet(mineral).OModels[0] = std::move(model);
    reg.State.SelectedMineralModels[static_cast<size_t>(mineral - 1)] = TModelRef::Mineral(mineral, 0);
    return raw;
  }
  TFracThread& Run() {
    if (!worker) Prepare();
    worker->Run();
    return *worker;
  }
  bool Reported(const std::string& text) const {
    for (const auto& l : ui.Report)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The melt of every step block as percent of melt and olivine (the report gives both in g per
  // 100 g of the starting melt), in order.
  std::vector<double> ReportedMelt() const {
    std::vector<double> out;
    const std::string melt = "Amounts (wt%) of phases in magma: Melt ",
                      olivine = "Amounts (wt%) of cumulate phases: Olv ";
    double m = 0;
    for (const auto& l : ui.Report) {
      if (l.rfind(melt, 0) == 0) m = std::stod(l.substr(melt.size()));
      if (l.rfind(olivine, 0) == 0) out.push_back(100 * m / (m + std::stod(l.substr(olivine.size()))));
    }
    return out;
  }
};

const TAnalysis* Find(const TAssemblage& a, const std::string& phase) {
  for (const auto& x : a.Data)
    if (x.Phase == phase) return &x;
  return nullptr;
}

// Every element of the system: melt, phenocrysts and cumulate, in gram-atoms per 100 g of the
// initial system. Index 0..11 the cations, 12 the oxygen.
std::array<double, NOxides + 1> SystemTotals(const TFracThread& w) {
  std::array<double, NOxides + 1> t{};
  auto add = [&](const TAnalysis& a, double amount) {
    for (size_t i = 0; i < NOxides; ++i) t[i] += a.Val[i] * amount;
    t[NOxides] += a.Volatiles[volO].value * amount;
  };
  add(*Find(w.Magma.Current, "Melt"), w.Magma.per_eq(0));
  for (int m = 1; m <= NMinerals; ++m) {
    if (w.Magma.per_eq(m) > 0)
      add(*Find(w.Magma.Phenocryst_Assemblage, PhaseNames[static_cast<size_t>(m)]), w.Magma.per_eq(m));
    if (w.Magma.per(m) > 0)
      add(*Find(w.Magma.Cumulative_Assemblage, PhaseNames[static_cast<size_t>(m)]), w.Magma.per(m));
  }
  return t;
}

void ExpectBalanced(const std::array<double, NOxides + 1>& got, const std::array<double, NOxides + 1>& want) {
  for (size_t i = 0; i <= NOxides; ++i) {
    const char* label = i < NOxides ? CationNames[i] : "O";
    EXPECT_NEAR(got[i], want[i], 1e-9 * want[i] + 1e-15) << label;
  }
}

std::array<double, NOxides + 1> Totals(const TAnalysis& a, double amount) {
  std::array<double, NOxides + 1> t{};
  for (size_t i = 0; i < NOxides; ++i) t[i] = a.Val[i] * amount;
  t[NOxides] = a.Volatiles[volO].value * amount;
  return t;
}

// In buffer mode: every cation of the starting melt is still in the system (the buffer sets the
// split of iron between Fe3+ and Fe2+, not its total).
void ExpectCationsBalanced(const TFracThread& w) {
  const auto got = SystemTotals(w);
  const auto want = Totals(w.ParentalMeltComposition(), 1);
  for (size_t i = 0; i < NOxides; ++i) {
    if (i == oxFe2O3 || i == oxFeO) continue;
    EXPECT_NEAR(got[i], want[i], 1e-9 * want[i]) << CationNames[i];
  }
  EXPECT_NEAR(got[oxFe2O3] + got[oxFeO], want[oxFe2O3] + want[oxFeO], 1e-9 * want[oxFeO]);
}

}  // namespace

// ---- Invariants of a whole run ----

class ForwardMassBalance : public ::testing::TestWithParam<std::tuple<double, double>> {};

// Closed system (no eruption, no recharge, the melt's own Fe3+/Fe2+): melt + phenocrysts +
// cumulate hold every element of the starting melt, whatever the stop and the fractionation.
TEST_P(ForwardMassBalance, ClosedSystemKeepsEveryElement) {
  const auto [stop, frac] = GetParam();
  TForwardRun r;
  r.ClosedForOxygen();
  r.ctx->Parameters.stop_conditions.LastFrac = stop;
  r.ctx->MineralOptions[0].Frac_Percent = frac;
  TFracThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  EXPECT_GE(1 - w.Magma.per_eq(0), stop / 100);
  ExpectBalanced(SystemTotals(w), Totals(w.ParentalMeltComposition(), 1));
}

INSTANTIATE_TEST_SUITE_P(StopsAndFractionation, ForwardMassBalance,
                         ::testing::Values(std::make_tuple(0.05, 100.0), std::make_tuple(5.0, 100.0),
                                           std::make_tuple(20.0, 100.0), std::make_tuple(10.0, 0.0),
                                           std::make_tuple(10.0, 40.0)));

// In buffer mode the melt exchanges oxygen with the buffer as it cools; every other element stays
// in the system.
TEST(ForwardMassBalanceBuffer, CationsStayWhenOxygenIsExchanged) {
  TForwardRun r;
  TFracThread& w = r.Run();
  ExpectCationsBalanced(w);
  // The cooling melt gives up oxygen at QFM.
  EXPECT_LT(SystemTotals(w)[NOxides], Totals(w.ParentalMeltComposition(), 1)[NOxides]);
  EXPECT_LT(w.Magma.per_eq(0) + w.Magma.per(phOlivine), 1);  // the system lost that oxygen
  EXPECT_EQ(w.Magma.Curr_Sys(), 1);                          // which is neither eruption nor recharge
}

// Developer mode checks the elements of the system after every step: silent for a closed
// system, and naming the oxygen and iron a buffer exchanges with the melt.
TEST(ForwardDeveloperCheck, NamesOnlyWhatTheSystemExchanges) {
  TForwardRun closed;
  closed.ClosedForOxygen();
  closed.ctx->DebugLogEnabled = true;
  closed.ctx->Parameters.stop_conditions.LastFrac = 0.5;
  closed.Run();
  for (const auto& l : closed.ui.Debug) EXPECT_EQ(l.find("MagmaComp check"), std::string::npos) << l;

  TForwardRun buffered;
  buffered.ctx->DebugLogEnabled = true;
  buffered.ctx->Parameters.stop_conditions.LastFrac = 0.5;
  buffered.Run();
  bool checked = false, silicon = false;
  for (const auto& l : buffered.ui.Debug) {
    if (l.rfind("MagmaComp check after subtract; CMN Olv", 0) == 0) checked = true;
    if (l.rfind("   Si,", 0) == 0) silicon = true;
  }
  EXPECT_TRUE(checked);
  EXPECT_FALSE(silicon);
}

// With eruptions and recharge the balance takes in the recharged parental melt and takes out
// the erupted melt.
TEST(ForwardRecharge, MassBalanceCountsRechargedAndEruptedMelt) {
  TForwardRun r;
  r.ClosedForOxygen();
  r.RechargeEvery(3, 5, 2);
  r.ctx->Parameters.stop_conditions.LastFrac = 12;
  TFracThread& w = r.Run();
  ASSERT_GE(w.Magma.RechargeCount(), 2);
  auto want = Totals(w.ParentalMeltComposition(), 1 + w.Magma.RechargeTotal());
  const auto erupted = Totals(w.EruptedElements(), 1);
  for (size_t i = 0; i <= NOxides; ++i) want[i] -= erupted[i];
  ExpectBalanced(SystemTotals(w), want);
  EXPECT_NEAR(w.Magma.Curr_Sys(), 1 + w.Magma.RechargeTotal() - w.EruptedTotal(), 1e-12);
  EXPECT_TRUE(r.Reported("Recharge events: " + std::to_string(w.Magma.RechargeCount())));
}

// Followed traces and volatiles are booked into olivine by their D values: Ni (D 8) leaves the
// melt, La (D 0.0001) and Cl (D 0.01) stay in it, and every one of them is held by melt,
// phenocrysts and cumulate together as the starting melt held it, whether the olivine is removed
// or half of it stays in the magma (where it keeps D times the melt's Ni).
TEST(ForwardTraces, FollowedElementsAreBookedByTheirDAndBalance) {
  const int ni = TraceIndex("Ni"), la = TraceIndex("La");
  for (double frac : {100.0, 50.0}) {
    SCOPED_TRACE(frac);
    TForwardRun r;
    r.ctx->Parameters.stop_conditions.LastFrac = 15;
    r.ctx->MineralOptions[0].Frac_Percent = frac;
    r.StartMelt().Trace_elements[static_cast<size_t>(ni)].value = 200;
    r.StartMelt().Trace_elements[static_cast<size_t>(la)].value = 10;
    r.StartMelt().Volatiles[volCl].value = 500;
    r.ctx->TraceIndices = {ni + 1, la + 1};
    r.ctx->VolatileIndices = {volCl + 1};
    auto& D = r.ctx->DValues[phOlivine - 1];
    D[static_cast<size_t>(ni)] = 8;
    D[static_cast<size_t>(la)] = 0.0001;
    D[static_cast<size_t>(NTraces + volCl)] = 0.01;
    TFracThread& w = r.Run();
    ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
    ASSERT_GE(1 - w.Magma.per_eq(0), 0.15);

    const TAnalysis& start = w.ParentalMeltComposition();
    const TAnalysis& melt = *Find(w.Magma.Current, "Melt");
    auto trace = [](const TAnalysis& a, int t) { return a.Trace_elements[static_cast<size_t>(t)].value; };
    EXPECT_LT(trace(melt, ni), 0.6 * trace(start, ni));
    EXPECT_GT(trace(melt, la), 1.1 * trace(start, la));
    EXPECT_GT(melt.Volatiles[volCl].value, 1.1 * start.Volatiles[volCl].value);

    // Melt, phenocrysts and cumulate hold what the starting melt held (gram-atoms per 100 g of it).
    auto total = [&](auto value) {
      double sum = value(melt) * w.Magma.per_eq(0);
      if (w.Magma.per_eq(phOlivine) > 0)
        sum += value(*Find(w.Magma.Phenocryst_Assemblage, "Olivine")) * w.Magma.per_eq(phOlivine);
      if (w.Magma.per(phOlivine) > 0)
        sum += value(*Find(w.Magma.Cumulative_Assemblage, "Olivine")) * w.Magma.per(phOlivine);
      return sum;
    };
    for (int t : {ni, la}) {
      auto value = [t](const TAnalysis& a) { return a.Trace_elements[static_cast<size_t>(t)].value; };
      EXPECT_NEAR(total(value), value(start), 1e-9 * value(start))
          << TraceElementNames[static_cast<size_t>(t)];
    }
    auto cl = [](const TAnalysis& a) { return a.Volatiles[volCl].value; };
    EXPECT_NEAR(total(cl), cl(start), 1e-9 * cl(start));
    if (frac < 100) {
      ASSERT_GT(w.Magma.per_eq(phOlivine), 0);
      EXPECT_NEAR(trace(*Find(w.Magma.Phenocryst_Assemblage, "Olivine"), ni) / trace(melt, ni), 8, 0.08);
    }
  }
}

// StopFrac 20 % ends the run at the first step that reaches it; output every 5 % reports at 5,
// 10 and 15 % (the level grows by the interval), then the final block.
TEST(ForwardConditions, StopAndOutputLevels) {
  TForwardRun r;
  TFracThread& w = r.Run();
  // The crystals are all in the cumulate; the last step added 0.01 % of the melt before it.
  const double system = w.Magma.per_eq(0) + w.Magma.per(phOlivine);
  EXPECT_GE(w.Magma.per(phOlivine) / system, 0.2);
  EXPECT_LT((w.Magma.per(phOlivine) - 0.0001 * w.Magma.per_eq(0) / (1 - 0.0001)) / system, 0.2);
  const std::vector<double> melt = r.ReportedMelt();
  ASSERT_EQ(melt.size(), 4u);
  EXPECT_NEAR(melt[0], 95, 0.01);
  EXPECT_NEAR(melt[1], 90, 0.01);
  EXPECT_NEAR(melt[2], 85, 0.01);
  EXPECT_NEAR(melt[3], 80, 0.01);
  EXPECT_LE(melt[0], 95.0);
  EXPECT_TRUE(r.Reported("                    The final composition:"));
  EXPECT_EQ(OtherMessages(r.ui.Messages).size(), 0u);
}

// Frac_Percent 100 keeps no crystals in the magma; 0 keeps them all (equilibrium
// crystallisation); the olivine Fo of the cumulate of a fractional run is higher than that of
// its last crystals.
TEST(ForwardConditions, FractionationSplitsCrystals) {
  TForwardRun perfect;
  TFracThread& a = perfect.Run();
  EXPECT_EQ(a.Magma.per_eq(phOlivine), 0);
  EXPECT_NEAR(a.Magma.per(phOlivine), a.Magma.Curr_Sys() - a.Magma.per_eq(0), 1e-3);
  EXPECT_GT(a.Magma.MinCompParam_Cumulate[phOlivine], a.Magma.MinCompParam[phOlivine]);

  TForwardRun equilibrium;
  equilibrium.ctx->MineralOptions[0].Frac_Percent = 0;
  TFracThread& b = equilibrium.Run();
  EXPECT_EQ(b.Magma.per(phOlivine), 0);
  EXPECT_NEAR(b.Magma.per_eq(phOlivine), b.Magma.Curr_Sys() - b.Magma.per_eq(0), 1e-3);
  // The phenocrysts are one homogeneous olivine that follows the melt (within the last step's
  // change of redox and temperature).
  EXPECT_NEAR(b.Magma.MinCompParam_Phenocr[phOlivine], b.Magma.MinCompParam[phOlivine], 2e-3);
  EXPECT_GT(b.Magma.MinCompParam_Phenocr[phOlivine], 0.7);
}

// A mineral fractionated below 100 % turns recharge off: the events still erupt, nothing is
// recharged.
TEST(ForwardRecharge, PartialFractionationSwitchesRechargeOff) {
  TForwardRun r;
  r.ctx->MineralOptions[0].Frac_Percent = 50;
  r.RechargeEvery(4, 5, 2);
  r.ctx->Parameters.stop_conditions.LastFrac = 10;
  TFracThread& w = r.Run();
  EXPECT_GE(w.Magma.RechargeCount(), 1);
  EXPECT_EQ(w.Magma.RechargeTotal(), 0);
  EXPECT_LT(w.Magma.Curr_Sys(), 1);
}

// A run converts its settings into engine units in a type of their own: the settings it was given
// keep the user's units (per cent, kbar, degrees Celsius) through the run, also where the run
// changes its own copy (recharge off for crystals kept; the pressure path passing its steps), and a
// second sample of the run starts from the same settings as the first.
TEST(ForwardSettings, ARunLeavesTheSettingsInTheUsersUnits) {
  TForwardRun r;
  r.ctx->MineralOptions[0].Frac_Percent = 60;
  r.RechargeEvery(4, 5, 2);
  r.ctx->Parameters.stop_conditions.LastFrac = 12;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.value = 1;
  p.Pressure_step = true;
  p.steps[0] = {1, 0};
  p.steps[1] = {2, 5};
  const TPressureSettings path = p;
  r.Prepare();
  const TParameters given = r.run->State().ThreadParameters;
  const TSetOfMineralOptions givenMinerals = r.run->State().MineralOptions;
  TFracThread& first = r.Run();
  EXPECT_EQ(first.Param, given);
  EXPECT_EQ(r.run->State().ThreadParameters, given);
  EXPECT_EQ(r.run->State().MineralOptions, givenMinerals);
  EXPECT_EQ(first.Settings.replenishment.Recharge_fraction, 0);  // the run's own copy
  EXPECT_EQ(first.Settings.stop_conditions.LastFrac, 0.12);
  // The path was passed (a segment beyond 5 % crystallised) and is still the user's.
  EXPECT_EQ(first.Current_Assemblage.Parameters.pressure.steps, path.steps);
  EXPECT_TRUE(first.Current_Assemblage.Parameters.pressure.Pressure_step);
  const std::vector<std::string> report = r.ui.Report;

  r.ui.Report.clear();
  TFracThread second(r.run->Registry());
  second.Current_Assemblage = r.run->StartAssemblage;
  second.FirstAnalysis = true;
  second.Run();
  EXPECT_EQ(r.ui.Report, report);
  EXPECT_EQ(second.Settings, first.Settings);
}

// ---- Open-system rules on a started worker ----

TEST(ForwardPressure, GradientFollowsWholeDegreesOnly) {
  TForwardRun r;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.value = 1;
  p.Pressure_Grad = true;
  p.dPdT = 10;
  r.Prepare();
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  const int c = w.CurrentMineralNumber;
  const double T0 = w.Magma.Temperature[c];
  ASSERT_DOUBLE_EQ(w.Magma.Current.Parameters.pressure.value, 1000);
  Access::LastT(w) = T0;
  w.Magma.Temperature[c] = T0 - 0.6;
  Access::UpdatePressure(w);
  EXPECT_DOUBLE_EQ(w.Magma.Current.Parameters.pressure.value, 1000);
  w.Magma.Temperature[c] = T0 - 1.2;
  Access::UpdatePressure(w);
  EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 1000 - 12, 1e-9);
  // Cooling never raises the pressure back with a positive gradient.
  w.Magma.Temperature[c] = T0 + 5;
  Access::LastT(w) = T0 + 5;
  Access::UpdatePressure(w);
  EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 988, 1e-9);
}

TEST(ForwardPressure, StepsAgainstCrystallisedFraction) {
  TForwardRun r;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.value = 1;
  p.Pressure_step = true;
  p.steps[0] = {1, 0};
  p.steps[1] = {3, 20};
  r.ctx->Parameters.output_conditions.OutputFrac = false;
  r.Prepare();
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  w.Magma.Exchange(phOlivine, w.Magma.per_eq(0) - 0.9);  // crystallised
  Access::UpdatePressure(w);
  EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 2000, 1e-9);
  Access::OutputNow(w) = false;
  Access::CheckOutput(w);
  EXPECT_FALSE(Access::OutputNow(w));
  w.Magma.Exchange(phOlivine, w.Magma.per_eq(0) - 0.8);  // crystallised
  Access::UpdatePressure(w);
  EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 3000, 1e-9);
  Access::CheckOutput(w);
  EXPECT_TRUE(Access::OutputNow(w));                     // reaching a step is reported
  w.Magma.Exchange(phOlivine, w.Magma.per_eq(0) - 0.7);  // crystallised
  Access::UpdatePressure(w);
  EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 3000, 1e-9);
}

TEST(ForwardRecharge, TriggerByCrystalsFormed) {
  TForwardRun r;
  r.RechargeEvery(10, 50, 0);
  r.Prepare();
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  w.Magma.Exchange(phOlivine, w.Magma.per_eq(0) - 0.91);  // 9 % crystallised
  EXPECT_FALSE(Access::Replenish(w));
  EXPECT_EQ(w.Magma.RechargeCount(), 0);
  w.Magma.Exchange(phOlivine, w.Magma.per_eq(0) - 0.9);  // 10 %
  const double si = Access::Melt(w).Val[oxSiO2];
  const double siParental = w.ParentalMeltComposition().Val[oxSiO2];
  const bool recharged = Access::Replenish(w);
  EXPECT_TRUE(recharged);
  EXPECT_EQ(w.Magma.RechargeCount(), 1);
  // 0.9 of the melt and 0.45 of parental melt, by hand.
  EXPECT_NEAR(Access::Melt(w).Val[oxSiO2] * w.Magma.per_eq(0), 0.9 * si + 0.45 * siParental, 1e-12);
  EXPECT_NEAR(w.Magma.per_eq(0), 1.35, 1e-6);  // and the oxygen the redox update then exchanged
  EXPECT_NEAR(w.Magma.Curr_Sys(), 1.45, 1e-12);
  EXPECT_NEAR(w.Magma.Total_Sys(), 1.45, 1e-12);
  Access::CheckOutput(w, recharged);
  EXPECT_TRUE(Access::OutputNow(w));
}

TEST(ForwardConditions, StopTemperatureInCelsius) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.StopFrac = false;
  r.ctx->Parameters.stop_conditions.StopTemp = true;
  r.ctx->Parameters.stop_conditions.LastTemp = 1150;
  TFracThread& w = r.Run();
  const int c = w.CurrentMineralNumber;
  EXPECT_LE(w.Magma.Temperature[c], 1150 + 273.15);
  EXPECT_GT(w.Magma.Temperature[c], 1150 + 273.15 - 1);
}

// ---- Liquidus mineral choice and failing models ----

TEST(ForwardLiquidus, EqualTemperaturesGoToTheLowerMineralNumber) {
  TForwardRun r;
  r.Prepare();
  for (int m : {phPlagioclase, phClinopyroxene}) r.Install(m, std::make_unique<TFakeMineral>(m, 1900));
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  EXPECT_EQ(w.CurrentMineralNumber, phPlagioclase);
  EXPECT_DOUBLE_EQ(w.Magma.Temperature[phPlagioclase], w.Magma.Temperature[phClinopyroxene]);
}

TEST(ForwardLiquidus, UnavailableModelIsExcludedWithItsMessage) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.LastFrac = 1;
  r.Prepare();
  auto unavailable = std::make_unique<TModelNotAvailable>();
  unavailable->SName = "A plagioclase model";
  r.Install(phPlagioclase, std::move(unavailable));
  TFracThread& w = r.Run();
  EXPECT_TRUE(w.mineral_excluded[phPlagioclase]);
  EXPECT_FALSE(Access::MineralChosen(w)[phPlagioclase]);
  EXPECT_TRUE(r.Reported("not yet available"));
  EXPECT_GE(1 - w.Magma.per_eq(0), 0.01);  // olivine went on crystallising
  EXPECT_TRUE(OtherMessages(r.ui.Messages).empty());
}

TEST(ForwardLiquidus, FailingModelIsHalvedExcludedAndReported) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.LastFrac = 2;
  r.ctx->Parameters.output_conditions.IntofFrac = 50;
  r.Prepare();
  TFakeMineral* f = r.Install(phClinopyroxene, std::make_unique<TFakeMineral>(phClinopyroxene, 900));
  f->FailAfter = 40;
  TFracThread& w = r.Run();
  EXPECT_GT(f->Calls, 40);
  EXPECT_TRUE(w.mineral_excluded[phClinopyroxene]);
  EXPECT_TRUE(r.Reported("The fake model gave up."));
  EXPECT_GE(1 - w.Magma.per_eq(0), 0.02);
  // The step where it failed was reported although no output interval was reached.
  EXPECT_GE(r.ReportedMelt().size(), 2u);
}

// The temperature line of a step block lists the minerals still in the run: one whose model failed
// at its first call has no temperature to show (it printed "TPlg=-273.1").
TEST(ForwardLiquidus, ExcludedMineralLeavesTheTemperatureLine) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.LastFrac = 2;
  r.ctx->Parameters.output_conditions.IntofFrac = 1;
  r.Prepare();
  r.Install(phPlagioclase, std::make_unique<TFakeMineral>(phPlagioclase, 1000))->FailAfter = 0;
  r.Install(phClinopyroxene, std::make_unique<TFakeMineral>(phClinopyroxene, 900));
  TFracThread& w = r.Run();
  ASSERT_TRUE(w.mineral_excluded[phPlagioclase]);
  int lines = 0;
  for (const auto& l : r.ui.Report) {
    if (l.rfind("T=", 0) != 0) continue;
    ++lines;
    EXPECT_EQ(l.find("TPlg"), std::string::npos) << l;
    EXPECT_NE(l.find(" TCpx=" + TemperatureText(900 - 273.15)), std::string::npos) << l;
  }
  EXPECT_GE(lines, 2);
}

TEST(ForwardLiquidus, FailingTemperatureIsHalved) {
  TForwardRun r;
  r.Prepare();
  TFakeMineral* f = r.Install(phClinopyroxene, std::make_unique<TFakeMineral>(phClinopyroxene, 900));
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  Access::CalcLiquidusT(w, phClinopyroxene);
  EXPECT_DOUBLE_EQ(w.Magma.Temperature[phClinopyroxene], 900);
  f->FailAfter = 0;
  EXPECT_THROW(Access::CalcLiquidusT(w, phClinopyroxene), EModelError_GetT);
  EXPECT_DOUBLE_EQ(w.Magma.Temperature[phClinopyroxene], 450);
  EXPECT_TRUE(w.mineral_excluded[phClinopyroxene]);
  EXPECT_FALSE(Access::MineralChosen(w)[phClinopyroxene]);
  EXPECT_TRUE(Access::OutputNow(w));
}

// A mineral in the magma whose liquidus lies far below the crystallising one's ends the run with
// a message naming both.
TEST(ForwardLiquidus, NoSolutionNamesBothMinerals) {
  TForwardRun r;
  r.Prepare();
  r.Install(phOrthopyroxene, std::make_unique<TFakeOpx>(1000, 0));
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  ASSERT_EQ(w.CurrentMineralNumber, phOlivine);
  w.Magma.Exchange(phOrthopyroxene, 0.01);  // 0.99 melt and 0.01 orthopyroxene in the magma
  w.Magma.Temperature[phOlivine] = 1500;
  w.Magma.Temperature[phOrthopyroxene] = 1500 - 3.0;  // TErrorLimit 3 K / 0.99 x 1 = 3.03 K: still a solution
  EXPECT_FALSE(Access::NoSolution(w).has_value());
  w.Magma.Temperature[phOrthopyroxene] = 1500 - 3.1;
  const std::optional<TStepOutcome> none = Access::NoSolution(w);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Kind, TStepOutcome::NoSolution);
  EXPECT_EQ(none->Message,
            "Calculations stopped as there is no solution possible for this extent of fractionation with the "
            "current "
            "set of models and parameters: \r\rOlivine: 0.000 % in magma; Melt: 99.000 %; T: "
            "1226.8\rOrthopyroxene: "
            "1.000 % in magma; Melt: 99.000 %; T: 1223.8\r\rYou can try to increase the extent of "
            "fractionation for "
            "Olivine or Orthopyroxene, if they are < 100%, or change the models");
}

TEST(ForwardLiquidus, NoMineralLeftEndsTheRun) {
  TForwardRun r;
  r.Prepare();
  r.Install(phOlivine, std::make_unique<TFakeMineral>(phOlivine, 1500))->FailAfter = 30;
  TFracThread& w = r.Run();
  ASSERT_EQ(r.ui.Messages.size(), 1u);
  EXPECT_EQ(r.ui.Messages[0], "No minerals left in calculations with MagmarinDefault. Calculation aborted.");
  // The run had results: it ended before its stop condition, with a plain reason.
  EXPECT_TRUE(w.EndedEarly);
  EXPECT_FALSE(w.Failed);
  EXPECT_EQ(w.EndReason.rfind("no mineral is left to crystallise", 0), 0u) << w.EndReason;
  EXPECT_NE(w.EndReason.find(" % crystallised"), std::string::npos) << w.EndReason;
}

// A chosen model that fails at its first call: the window's run leaves the mineral out and says
// so in LeftOut; a run that requires every chosen model (the command line's) fails before any
// step, naming the model.
TEST(ForwardLiquidus, ModelFailingAtItsFirstCall) {
  for (bool require : {false, true}) {
    SCOPED_TRACE(require ? "required" : "left out");
    TForwardRun r;
    r.ctx->Parameters.stop_conditions.LastFrac = 1;
    r.Prepare();
    r.Install(phPlagioclase, std::make_unique<TFakeMineral>(phPlagioclase, 1000))->FailAfter = 0;
    r.worker->RequireChosenModels = require;
    TFracThread& w = r.Run();
    ASSERT_EQ(w.LeftOut.size(), 1u);
    EXPECT_EQ(w.LeftOut[0], "Plagioclase (Fake mineral): The fake model gave up.");
    EXPECT_EQ(w.Failed, require);
    EXPECT_EQ(w.MissingModel, require);
    EXPECT_FALSE(w.EndedEarly);
    EXPECT_EQ(r.Reported("The final composition"), !require);
    if (require) {
      EXPECT_EQ(w.EndReason, "the model of Plagioclase (Fake mineral) cannot run: The fake model gave up");
    }
  }
  // A model that fails later, after it gave answers, is left out as before, without LeftOut.
  TForwardRun later;
  later.ctx->Parameters.stop_conditions.LastFrac = 2;
  later.Prepare();
  later.Install(phClinopyroxene, std::make_unique<TFakeMineral>(phClinopyroxene, 900))->FailAfter = 40;
  later.worker->RequireChosenModels = true;
  TFracThread& w = later.Run();
  EXPECT_TRUE(w.mineral_excluded[phClinopyroxene]);
  EXPECT_TRUE(w.LeftOut.empty());
  EXPECT_FALSE(w.Failed);
}

// Olivine alone uses up the melt's MgO and FeO near 30 % crystallised. The step whose olivine the
// melt can no longer supply stops the run with the final block of the last sound step: no
// negative content, every cation still in the system, the message naming the element. (Steps of
// 2 % reach that step while the olivine liquidus is still above the lowest temperature of a run;
// smaller ones stop there first.)
TEST(ForwardExhaustedMelt, OnlyMineralStopsTheRunWhenTheMeltRunsOut) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.LastFrac = 50;
  r.ctx->Parameters.CalcStep = 2;
  TFracThread& w = r.Run();
  ASSERT_EQ(OtherMessages(r.ui.Messages).size(), 1u);
  const std::string m = OtherMessages(r.ui.Messages)[0];
  EXPECT_EQ(m.rfind("Analysis MagmarinDefault. Assessed in CheckTanalysis_NegVal: ", 0), 0u) << m;
  EXPECT_NE(
      m.find(". Calculation stopped.\rCalled from SubtractMineral.pre_subtract for the melt composition "
             "(step 3). Mineral Olivine. Analysis: \"MagmarinDefault\""),
      std::string::npos)
      << m;
  EXPECT_TRUE(r.Reported("                    The final composition:"));
  EXPECT_GT(1 - w.Magma.per_eq(0), 0.25);
  EXPECT_LT(1 - w.Magma.per_eq(0), 0.35);
  // It ended before its stop condition, and says why in plain words.
  EXPECT_TRUE(w.EndedEarly);
  EXPECT_FALSE(w.Failed);
  EXPECT_EQ(w.EndReason.rfind("the melt ran out of ", 0), 0u) << w.EndReason;
  EXPECT_EQ(w.EndReason.substr(w.EndReason.size() - 15), " % crystallised") << w.EndReason;
  const TAnalysis& melt = Access::Melt(w);
  for (size_t i = 0; i < NOxides; ++i) EXPECT_GE(melt.Val[i], 0) << CationNames[i];
  ExpectCationsBalanced(w);
}

namespace {
// An orthopyroxene (TFakeOpx, kept whole in the magma) whose liquidus lies 5 degrees above the
// olivine's of the closed-system default melt and falls by B degrees per unit of melt MgO, in a
// run in developer mode; the caller sets the rest of the run, then Prepare().
TFakeOpx* OpxAboveOlivine(TForwardRun& r, double B) {
  TForwardRun probe;
  probe.ClosedForOxygen();
  probe.Prepare();
  if (!Access::Start(*probe.worker)) return nullptr;
  const double Tol = probe.worker->Magma.Temperature[phOlivine];
  const double Mg0 = Access::Melt(*probe.worker).Val[oxMgO];
  r.ClosedForOxygen();
  r.ctx->MineralOptions[phOrthopyroxene - 1].Frac_Percent = 0;
  r.ctx->DebugLogEnabled = true;
  r.Prepare();
  return r.Install(phOrthopyroxene, std::make_unique<TFakeOpx>(Tol + 5 - B * Mg0, B));
}

// The dissolution run: a pressure rise to 3 kbar between 1 and 1.5 % crystallised lifts the
// olivine liquidus (pressure correction) above that of the orthopyroxene in the magma.
TFakeOpx* DissolutionRun(TForwardRun& r) {
  r.ctx->Options.ApplyCorrectionsToALLModels = true;
  r.ctx->MineralOptions[phOlivine - 1].Pressure_correction = true;
  r.ctx->MineralOptions[phOlivine - 1].Pressure_correction_coeff = 20;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.Pressure_step = true;
  p.steps[0] = {0.001, 0};
  p.steps[1] = {0.001, 1};
  p.steps[2] = {3, 1.5};
  r.ctx->Parameters.stop_conditions.LastFrac = 3;
  return OpxAboveOlivine(r, 1500);
}
}  // namespace

// An orthopyroxene kept in the magma becomes unstable while olivine grows: it reacts back into
// the melt (peritectic) or dissolves, and the system still holds every element.
TEST(ForwardPeritectic, ResorbedMineralKeepsTheMassBalance) {
  TForwardRun r;
  r.ctx->Parameters.stop_conditions.LastFrac = 6;
  r.ctx->Parameters.output_conditions.IntofFrac = 0.5;
  ASSERT_NE(OpxAboveOlivine(r, 3000), nullptr);
  TFracThread& w = r.Run();
  ASSERT_TRUE(r.ui.Messages.empty()) << r.ui.Messages.front();
  bool resorbed = false;
  for (const auto& l : r.ui.Report)
    if (l.find("Opx") != std::string::npos && l.find("*;") != std::string::npos) resorbed = true;
  EXPECT_TRUE(resorbed);
  bool logged = false;  // developer mode names the reaction
  for (const auto& l : r.ui.Debug)
    if (l.rfind("Peritectic occured. Dissolving: ,Opx, Forming: ,Olv", 0) == 0) logged = true;
  EXPECT_TRUE(logged);
  EXPECT_GT(w.Magma.per(phOlivine), 0);
  ExpectBalanced(SystemTotals(w), Totals(w.ParentalMeltComposition(), 1));
}

// A pressure rise lifts the olivine liquidus (pressure correction) above that of the
// orthopyroxene in the magma: the orthopyroxene dissolves, and the system still holds every
// element.
TEST(ForwardDissolution, DissolvedMineralKeepsTheMassBalance) {
  TForwardRun r;
  ASSERT_NE(DissolutionRun(r), nullptr);
  TFracThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  bool triggered = false, dissolved = false;
  for (const auto& l : r.ui.Debug) {
    if (l.rfind("Dissolve triggered. Mineral to dissolve: Orthopyroxene", 0) == 0) triggered = true;
    if (l.rfind("Dissolve cycles: ,", 0) == 0) dissolved = true;
  }
  EXPECT_TRUE(triggered);
  EXPECT_TRUE(dissolved);
  ExpectBalanced(SystemTotals(w), Totals(w.ParentalMeltComposition(), 1));
}

// A subtraction that fails part-way through a dissolution ends the dissolution, not the run: what
// the accepted passes dissolved stays dissolved, booked against the phenocrysts, and the run goes on
// to its stop with a balanced system.
TEST(ForwardDissolution, FailureMidwayKeepsWhatDissolved) {
  TForwardRun r;
  TFakeOpx* opx = DissolutionRun(r);
  ASSERT_NE(opx, nullptr);
  opx->FailAtHighPressureCall = 12;
  TFracThread& w = r.Run();
  EXPECT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  bool ended = false, accepted = false;  // a pass dissolved some orthopyroxene before the failure
  for (const auto& l : r.ui.Debug) {
    if (l.rfind("Dissolve ended: The fake opx gave up", 0) == 0) ended = true;
    if (l.rfind("Dissolve cycles: ,", 0) == 0 && l.find("Total dissolved amount: ,0,%") == std::string::npos)
      accepted = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(accepted);
  ExpectBalanced(SystemTotals(w), Totals(w.ParentalMeltComposition(), 1));
}

// ---- Configuration checks ----

// A refusal of the settings ends a whole-file run; one of a sample's own melt fails that sample
// only, and the run goes on with the next.
TEST(ForwardConfiguration, RefusesWhatItCannotModel) {
  struct TCase {
    const char* what;
    std::function<void(TForwardRun&)> set;
    const char* message;
    bool everySample;
  };
  const std::vector<TCase> cases = {
      {"no silicate model", [](TForwardRun& r) { r.ctx->SelectedMineralModels.fill(TModelRef{}); },
       "Please choose a model for at least one silicate or oxide mineral before starting calculations", true},
      {"H2O", [](TForwardRun& r) { r.StartMelt().Volatiles[volH].value = 1; },
       "Please choose a model for calculating fluid composition before starting calculations", false},
      {"fluid saturated", [](TForwardRun& r) { r.ctx->Parameters.H2Osaturated = true; },
       "Please choose a model for calculating fluid composition before starting calculations", true},
      {"S", [](TForwardRun& r) { r.StartMelt().Volatiles[volSminus].value = 800; },
       "Please choose models for calculating sulfide and sulfate compositions before starting calculations",
       false},
      {"S with a sulfide model but no sulfate model",
       [](TForwardRun& r) {
         r.StartMelt().Volatiles[volSminus].value = 800;
         r.ctx->SelectedMineralModels[phSulfide - 1] = TModelRef::Mineral(phSulfide, 0);
       },
       "Please choose models for calculating sulfide and sulfate compositions before starting calculations",
       false},
      {"H2O with sulfide and sulfate models but no fluid model",
       [](TForwardRun& r) {
         r.StartMelt().Volatiles[volH].value = 1;
         r.ctx->SelectedMineralModels[phSulfide - 1] = TModelRef::Mineral(phSulfide, 0);
         r.ctx->SelectedMineralModels[phSulfate - 1] = TModelRef::Mineral(phSulfate, 0);
       },
       "Please choose a model for calculating fluid composition before starting calculations", false},
      {"no Fe",
       [](TForwardRun& r) {
         r.StartMelt().Val[oxFeO] = 0;
         r.StartMelt().Val[oxFe2O3] = 0;
       },
       "Magmarin does not work with compositions that do not contain Fe. Calculations aborted", false},
  };
  for (const TCase& c : cases) {
    TForwardRun r;
    c.set(r);
    TFracThread& w = r.Run();
    ASSERT_EQ(r.ui.Messages.size(), 1u) << c.what;
    EXPECT_EQ(r.ui.Messages[0], c.message) << c.what;
    EXPECT_TRUE(w.Failed) << c.what;
    EXPECT_EQ(w.TerminateAllAnalyses, c.everySample) << c.what;
    EXPECT_EQ(w.StepCount(), 0) << c.what;
  }
}

TEST(ForwardConfiguration, MissingIronOxideStartsWithTenPercent) {
  // Outside buffer mode a melt without Fe2O3 gets a tenth of its iron as Fe3+.
  TForwardRun r;
  r.ctx->Parameters.fugacity.buffer = false;
  r.ctx->Parameters.fugacity.Fe_ratio = true;
  r.ctx->Parameters.fugacity.Fe2_Fe3_const = 9;
  r.ctx->Parameters.stop_conditions.LastFrac = 0.01;
  TFracThread& w = r.Run();
  const TAnalysis& melt = Access::Melt(w);
  EXPECT_NEAR(melt.Val[oxFeO] / melt.Val[oxFe2O3], 9, 1e-6);
  // Closed system without Fe2O3 runs in the "Fe3=0" buffer.
  TForwardRun closed;
  closed.ctx->Parameters.fugacity.buffer = false;
  closed.ctx->Parameters.fugacity.Fe3_separate = true;
  closed.ctx->Parameters.stop_conditions.LastFrac = 0.01;
  TFracThread& c = closed.Run();
  EXPECT_TRUE(c.Param.fugacity.buffer);
  EXPECT_EQ(c.Param.fugacity.NBuf,
            closed.run->Registry().RefOf(closed.run->Registry().BufferModels.getItem("Fe3=0")));
}

// The buffer a sample without Fe2O3 falls back to is that sample's alone: the next sample of the
// same run keeps the closed system.
TEST(ForwardConfiguration, RedoxFallbackStaysWithItsSample) {
  TForwardRun r;
  r.ctx->Parameters.fugacity.buffer = false;
  r.ctx->Parameters.fugacity.Fe3_separate = true;
  r.ctx->Parameters.stop_conditions.LastFrac = 0.01;
  r.Run();
  EXPECT_TRUE(r.worker->Param.fugacity.buffer);
  TFracThread second(r.run->Registry());
  second.Current_Assemblage = r.run->StartAssemblage;
  second.Current_Assemblage.Data[0].Val[oxFe2O3] = 1;
  second.Run();
  EXPECT_FALSE(second.Param.fugacity.buffer);
  EXPECT_TRUE(second.Param.fugacity.Fe3_separate);
}

// ---- Interruption and tables ----

namespace {
// Asks the run to stop once a given number of step blocks has been reported.
class TInterruptingChannel : public TRecordingChannel {
 public:
  TCalculation* run = nullptr;
  int stopAfter = 2;
  int blocks = 0;
  void ReportLine(const std::string& line) override {
    TRecordingChannel::ReportLine(line);
    if (line.rfind("Amounts (wt%) of cumulate phases:", 0) == 0 && ++blocks == stopAfter && run)
      run->Terminate();
  }
};
}  // namespace

TEST(ForwardTables, InterruptedRunKeepsEveryFinishedRow) {
  TInterruptingChannel ui;
  auto ctx = CreateContext(&ui);
  const auto dir = std::filesystem::temp_directory_path() / "magmarin_forward_tables";
  std::filesystem::create_directories(dir);
  ctx->Parameters.stop_conditions.LastFrac = 50;
  ctx->Parameters.output_conditions.IntofFrac = 1;
  ctx->Options.ExportFilePrefix = (dir / "run_FRAC").string();
  TCalculation run(*ctx, "Fractional");
  ui.run = &run;
  const TStepTableLayout layout = StepTableLayout(run.State(), true);
  run.CreateTables(StepTableHeaders(layout));
  auto worker = MakeFractionalEngine()->CreateWorker(run);
  auto& w = dynamic_cast<TFracThread&>(*worker);
  w.Current_Assemblage = run.StartAssemblage;
  w.FirstAnalysis = true;
  w.Execute(run);
  EXPECT_EQ(ui.blocks, 2);
  EXPECT_LT(1 - w.Magma.per_eq(0), 0.03);
  std::ifstream in(dir / "run_FRAC__.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);  // header + the two reported steps
  for (const auto& l : lines) EXPECT_EQ(l.back(), ',');
  EXPECT_TRUE(OtherMessages(ui.Messages).empty());
  std::filesystem::remove_all(dir);
}

// The developer switches of the main window select nothing but the combined subtraction; a run
// that asks for another says so once and crystallises as usual.
TEST(ForwardTables, OtherSubtractionIsAnnouncedOnce) {
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  ctx->UseNewSubtract = true;
  ctx->Parameters.stop_conditions.LastFrac = 0.1;
  TCalculation run(*ctx, "Fractional");
  auto worker = MakeFractionalEngine()->CreateWorker(run);
  worker->Current_Assemblage = run.StartAssemblage;
  worker->Execute(run);
  int said = 0;
  for (const auto& l : ui.Report)
    if (l == "Only the combined subtraction is available: it is used for this calculation.") ++said;
  EXPECT_EQ(said, 1);
  EXPECT_GE(1 - dynamic_cast<TFracThread&>(*worker).Magma.per_eq(0), 0.001);
}

// A whole data file through the controller: one run header, one start block and the table rows
// of every sample; a sample the engine refuses ends the file there.
TEST(ForwardTables, WholeFileThroughTheController) {
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  const auto dir = std::filesystem::temp_directory_path() / "magmarin_forward_file";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ctx->Options.Saving_Dir = dir.string();
  ctx->Options.User_prefix = "file";
  ctx->Options.WholeFile = true;
  ctx->Options.OutputElementsToFiles = false;
  ctx->Parameters.stop_conditions.LastFrac = 1;
  ctx->StartAssemblage.Stop_conditions = ctx->Parameters.stop_conditions;
  for (const char* name : {"A", "B", "C"}) {
    TAssemblage sample = ctx->StartAssemblage;
    sample.Name = name;
    sample.Data[0].Name = name;
    ctx->FileAssemblages.push_back(sample);
  }
  ctx->FileAssemblages[1].Data[0].Val[oxMgO] = 12;
  ctx->FileAssemblages[2].Data[0].Volatiles[volH].value = 1;  // refused: no fluid model
  const TEngineSet engines = BuildEngineSet();
  TCalcController controller(std::make_unique<TCalculation>(*ctx, "Fractional"), engines);
  controller.Execute();
  int headers = 0, starts = 0;
  for (const auto& l : ui.Report) {
    if (l == "****************** New calculation ********************") ++headers;
    if (l.rfind("The starting composition \"", 0) == 0) ++starts;
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(starts, 2);
  ASSERT_EQ(OtherMessages(ui.Messages).size(), 1u);
  EXPECT_EQ(OtherMessages(ui.Messages)[0],
            "Please choose a model for calculating fluid composition before starting calculations");
  std::ifstream in(dir / "file_FRAC__.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[1].find(",A,"), std::string::npos);
  EXPECT_NE(lines.back().find(",B,"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "file_FRAC__EL.csv"));
  std::filesystem::remove_all(dir);
}

// A table that can no longer be written (here its file was replaced by a folder while the run
// went on) ends the whole run with the export message: the next sample does not start.
TEST(ForwardTables, TableWriteFailureEndsTheRun) {
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  const auto dir = testing::TempFolder("forward_unwritable");
  ctx->Options.Saving_Dir = dir.string();
  ctx->Options.User_prefix = "file";
  ctx->Options.WholeFile = true;
  ctx->Options.OutputElementsToFiles = false;
  ctx->Parameters.stop_conditions.LastFrac = 1;
  ctx->StartAssemblage.Stop_conditions = ctx->Parameters.stop_conditions;
  for (const char* name : {"A", "B", "C"}) {
    TAssemblage sample = ctx->StartAssemblage;
    sample.Name = name;
    sample.Data[0].Name = name;
    ctx->FileAssemblages.push_back(sample);
  }
  const TEngineSet engines = BuildEngineSet();
  TCalcController controller(std::make_unique<TCalculation>(*ctx, "Fractional"), engines);
  const auto table = dir / "file_FRAC__.csv";
  controller.OnWorkerStart = [&](const TAssemblage& sample) {
    if (sample.Name != "B") return;
    std::filesystem::remove(table);
    std::filesystem::create_directory(table);
  };
  EXPECT_EQ(controller.Execute(), TRunOutcome::Failed);
  EXPECT_EQ(controller.WorkersStarted(), 2);
  ASSERT_EQ(OtherMessages(ui.Messages).size(), 1u);
  EXPECT_EQ(OtherMessages(ui.Messages)[0],
            "Cannot write to the table " + (dir / "file_FRAC__.csv").string() +
                ": it was removed or replaced while the run went on; no more rows are written to it.");
  for (const auto& l : ui.Report) EXPECT_EQ(l.find("\"C\""), std::string::npos) << l;
  std::filesystem::remove_all(dir);
}

// ---- Arithmetic on analyses ----

namespace {
TAnalysis Analysis(double si, double mg, double o = 0) {
  TAnalysis a;
  ClearAnalysis(a, "", "");
  a.Val[oxSiO2] = si;
  a.Val[oxMgO] = mg;
  a.Volatiles[volO].value = o;
  return a;
}
}  // namespace

TEST(ForwardArithmetic, MixAndSubtract) {
  TForwardRun r;
  r.Prepare();
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  // (add x + target b - remove a) / (x + b - a) = (1 + 6 - 0.25) / 3.5 by hand.
  TAnalysis target = Analysis(2, 0, 4);
  w.MixAnalyses(Analysis(1, 0, 2), Analysis(0.5, 0, 1), target, 1, 0.5, 3);
  EXPECT_NEAR(target.Val[oxSiO2], 6.75 / 3.5, 1e-15);
  EXPECT_NEAR(target.Volatiles[volO].value, 13.5 / 3.5, 1e-15);  // oxygen is always mixed

  // bulk = A + target = (3, 0.5); minus 0.4 of the mineral over 1.6: Si 2.84 / 1.6, Mg 0.1 / 1.6.
  TAnalysis t2 = Analysis(2, 0);
  std::string names;
  EXPECT_TRUE(w.Magma.SubtractFromBulk(Analysis(1, 0.5), Analysis(0.4, 1.0), t2, 1, 0.4, 1, names));
  EXPECT_NEAR(t2.Val[oxSiO2], 2.84 / 1.6, 1e-15);
  EXPECT_NEAR(t2.Val[oxMgO], 0.0625, 1e-15);
  EXPECT_TRUE(names.empty());
  // Removing 0.6 would take more Mg than the bulk holds: refused, target kept, Mg named.
  TAnalysis t3 = Analysis(2, 0);
  EXPECT_FALSE(w.Magma.SubtractFromBulk(Analysis(1, 0.5), Analysis(0.4, 1.0), t3, 1, 0.6, 1, names));
  EXPECT_EQ(t3.Val[oxSiO2], 2);
  EXPECT_NE(names.find("Mg"), std::string::npos);
  // Forced: the mineral's Mg becomes 0.95 x the target's (0.2 here): Mg = (0.5 - 0.19 x 0.6) / 1.4.
  TAnalysis t4 = Analysis(2, 0.2);
  std::string forced;
  w.ForceSubtractFromBulk(Analysis(1, 0.5), Analysis(0.4, 1.0), t4, 1, 0.6, 0, 0.95, forced);
  EXPECT_NEAR(t4.Val[oxMgO], (0.5 - 0.19 * 0.6) / 0.4, 1e-12);
  EXPECT_NE(forced.find("Mg"), std::string::npos);

  std::string label;
  EXPECT_NEAR(w.MaxRelativeDifference(Analysis(1.0, 0.9), Analysis(1.1, 1.0), label), -0.1, 1e-12);
  EXPECT_NE(label.find("Mg"), std::string::npos);
}

// ---- Fluid, sulfide and sulfate saturation ----

namespace {

// The model of a mineral by its name, chosen for the run.
void Choose(TContext& ctx, int mineral, const std::string& name) {
  const TSetOfModels& set = ctx.Registry().MineralSet(mineral);
  for (int i = 0; i < set.Count(); ++i)
    if (set.At(i)->SName == name) {
      ctx.SelectedMineralModels[static_cast<size_t>(mineral - 1)] = TModelRef::Mineral(mineral, i);
      return;
    }
  ADD_FAILURE() << "no " << PhaseNames[static_cast<size_t>(mineral)] << " model " << name;
}

// A melt as oxides (wt%), volatiles (H2O wt%, CO2 and S ppm) and pressure (kbar), followed as the
// command line follows what it is given.
struct TSaturationMelt {
  std::array<double, NOxides> oxides{};
  double H2O = 0, CO2 = 0, S = 0, P = 0.001;
};

void SetMelt(TForwardRun& r, const TSaturationMelt& m) {
  TAnalysis& melt = r.StartMelt();
  melt.Val = m.oxides;
  melt.Und.fill(false);
  melt.Volatiles[volH].value = m.H2O;
  melt.Volatiles[volCplus].value = m.CO2;
  melt.Volatiles[volSminus].value = m.S;
  r.ctx->VolatileIndices.clear();
  if (m.H2O > 0) r.ctx->VolatileIndices.push_back(volH + 1);
  if (m.CO2 > 0) r.ctx->VolatileIndices.push_back(volCplus + 1);
  if (m.S > 0) r.ctx->VolatileIndices.push_back(volSminus + 1);
  r.ctx->StartAssemblage.Parameters.pressure.value = m.P;
}

// An arc basalt with 4 wt% H2O and 1000 ppm CO2 at 2 kbar (above its saturation pressure), and a
// MORB with 1200 ppm S at 1 kbar.
const TSaturationMelt ArcBasalt{{51, 0.9, 17, 0, 8.5, 0.17, 7, 10.5, 2.8, 0.8, 0.2, 0}, 4, 1000, 0, 2};
const TSaturationMelt SulfurMORB{
    {50.5, 1.5, 15.5, 0, 9.5, 0.17, 8, 11.5, 2.7, 0.15, 0.15, 0.05}, 0, 0, 1200, 1};

// A volatile summed over melt, phenocrysts and cumulate, gram-atoms per 100 g of the initial system.
double VolatileTotal(const TFracThread& w, int v) {
  auto value = [v](const TAnalysis& a) { return a.Volatiles[static_cast<size_t>(v)].value; };
  double sum = value(*Find(w.Magma.Current, "Melt")) * w.Magma.per_eq(0);
  for (int m = 1; m <= NMinerals; ++m) {
    const std::string name = PhaseNames[static_cast<size_t>(m)];
    if (w.Magma.per_eq(m) > 0) sum += value(*Find(w.Magma.Phenocryst_Assemblage, name)) * w.Magma.per_eq(m);
    if (w.Magma.per(m) > 0) sum += value(*Find(w.Magma.Cumulative_Assemblage, name)) * w.Magma.per(m);
  }
  return sum;
}

double TotalS(const TAnalysis& a) {
  return a.Volatiles[volSminus].value + a.Volatiles[volSplus].value;
}

// The fluid saturation pressure (bar) of the melt of the worker, by the run's saturation model at
// the crystallising mineral's temperature.
double MeltSaturationPressure(TForwardRun& r) {
  TFracThread& w = *r.worker;
  TModel* model = r.run->Registry().Resolve(w.Param.ModFor_Fluid_Saturation);
  double P = 0;
  model->Get_Sat_Pressure(w.Magma.Current, w.Magma.Temperature[w.CurrentMineralNumber], P);
  return P;
}

double MeltSCSS(TRegistry& reg, const TFracThread& w) {
  double S = 0;
  reg.Resolve(w.Param.ModFor_S_Saturation)
      ->getMeltS(w.Magma.Current, w.Magma.Temperature[w.CurrentMineralNumber],
                 w.Magma.Current.Parameters.pressure.value / 1000, S);
  return S;
}

// Records, at every reported step once sulfide has formed, the melt S2- and the SCSS of the run's
// model for that melt.
class TSCSSWatcher : public TRecordingChannel {
 public:
  TForwardRun* run = nullptr;
  std::vector<std::pair<double, double>> meltAndSCSS;
  void ReportLine(const std::string& line) override {
    TRecordingChannel::ReportLine(line);
    if (run == nullptr || !run->worker || line.rfind("Amounts (wt%) of cumulate phases:", 0) != 0) return;
    const TFracThread& w = *run->worker;
    if (w.Magma.per(phSulfide) + w.Magma.per_eq(phSulfide) <= 0) return;
    meltAndSCSS.emplace_back(Find(w.Magma.Current, "Melt")->Volatiles[volSminus].value,
                             MeltSCSS(run->run->Registry(), w));
  }
};

}  // namespace

// A wet arc basalt crystallising olivine, plagioclase and clinopyroxene at 2 kbar: the starting
// melt is brought down to its saturation content, the melt degasses as crystals concentrate its
// water, and its H and C+ and those of the fluid given off add up to the starting melt's.
TEST(ForwardSaturation, WetRunDegassesAndBalancesItsVolatiles) {
  TForwardRun r;
  SetMelt(r, ArcBasalt);
  Choose(*r.ctx, phOlivine, "Danyushevsky 2001");
  Choose(*r.ctx, phPlagioclase, "Danyushevsky 2001");
  Choose(*r.ctx, phClinopyroxene, "Danyushevsky 2001");
  Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
  r.ctx->Parameters.CalcStep = 0.05;
  r.ctx->Parameters.stop_conditions.LastFrac = 35;
  r.ctx->Parameters.output_conditions.IntofFrac = 10;
  TFracThread& w = r.Run();
  // The one message besides the calibration warnings (the melt leaves the basalts of the Danyushevsky
  // 2001 models) says what the start took out of the melt.
  ASSERT_EQ(r.Said().size(), 1u);
  EXPECT_NE(r.Said().front().find("the starting melt was brought to saturation at 2 kbar"), std::string::npos)
      << r.Said().front();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  EXPECT_GE(1 - w.Magma.per_eq(0), 0.35);
  for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) EXPECT_GT(w.Magma.per(m), 0) << PhaseNames[m];
  EXPECT_TRUE(r.Reported("The starting composition was significantly fluid-oversaturated"));
  ASSERT_GT(w.Magma.per(phFluid), 0.002);
  EXPECT_TRUE(r.Reported("      Fld "));
  EXPECT_TRUE(r.Reported(" Fld  0."));  // the fluid given off, among the cumulate phases

  const TAnalysis& start = w.ParentalMeltComposition();
  for (int v : {volH, volCplus}) {
    const double want = start.Volatiles[static_cast<size_t>(v)].value;
    EXPECT_NEAR(VolatileTotal(w, v), want, 1e-9 * want) << VolatileNames[static_cast<size_t>(v)];
  }
  ExpectCationsBalanced(w);
  // The melt is left at its saturation pressure; the fluid holds less CO2 as the melt runs out of it.
  EXPECT_NEAR(MeltSaturationPressure(r), 2000, 10);
  const TAnalysis& fluid = *Find(w.Magma.Current, "Fluid");
  EXPECT_GT(fluid.Volatiles[volH].value, 0);
  EXPECT_GE(w.Magma.MinCompParam[phFluid], 0);
  EXPECT_LT(w.Magma.MinCompParam[phFluid], 0.5);
}

// A MORB with 1200 ppm S reaches sulfide saturation as it crystallises; from then on its S2- stays
// at the SCSS of the run's model (Smythe et al. 2017), the sulfide (O'Neill 2021) shows in the
// report, and the sulfur of melt and sulfide adds up to the starting melt's.
TEST(ForwardSaturation, SulfurRunHoldsTheMeltAtTheSCSS) {
  TForwardRun r;
  TSCSSWatcher watcher;
  watcher.run = &r;
  r.ctx->SetUI(&watcher);
  SetMelt(r, SulfurMORB);
  Choose(*r.ctx, phPlagioclase, "Ariskin et al. 1993");
  Choose(*r.ctx, phClinopyroxene, "Ariskin et al. 1993");
  Choose(*r.ctx, phSulfide, "O'Neill 2021");
  Choose(*r.ctx, phSulfate, "Ca sulphate");
  r.ctx->Parameters.CalcStep = 0.05;
  r.ctx->Parameters.stop_conditions.LastFrac = 50;
  r.ctx->Parameters.output_conditions.IntofFrac = 2;
  TFracThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(watcher.Messages).empty()) << OtherMessages(watcher.Messages).front();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  ASSERT_GT(w.Magma.per(phSulfide), 0);
  // The starting melt was below its SCSS: it kept its sulfur.
  EXPECT_NEAR(TotalS(w.ParentalMeltComposition()) * 32.06 * 10000, 1200, 5);
  ASSERT_GE(watcher.meltAndSCSS.size(), 3u);
  for (const auto& [S, SCSS] : watcher.meltAndSCSS) {
    EXPECT_LE(S, SCSS * 1.000125 * (1 + 1e-6));
    EXPECT_GE(S, SCSS * 0.99);
  }
  const double S0 = TotalS(w.ParentalMeltComposition());
  EXPECT_NEAR(VolatileTotal(w, volSminus) + VolatileTotal(w, volSplus), S0, 1e-9 * S0);
  ExpectCationsBalanced(w);
  bool sulfideRow = false, sulfideAmount = false;
  for (const auto& l : watcher.Report) {
    if (l.rfind("      Slf ", 0) == 0 && l.find("Fe#Slf= 100.000; (ONeill21)") != std::string::npos)
      sulfideRow = true;
    if (l.rfind("Amounts (wt%) of cumulate phases:", 0) == 0 && l.find(" Slf ") != std::string::npos)
      sulfideAmount = true;
  }
  EXPECT_TRUE(sulfideRow);
  EXPECT_TRUE(sulfideAmount);
}

// A fluid kept in the magma (fractionation 0) grows while the pressure falls and dissolves back
// while it rises again, marked as resorbed; the H and C+ of melt and fluid stay those of the
// starting melt throughout.
TEST(ForwardSaturation, FluidKeptInTheMagmaFollowsThePressure) {
  TForwardRun r;
  SetMelt(r, ArcBasalt);
  r.ctx->StartAssemblage.Parameters.pressure.value = 3;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.Pressure_step = true;
  p.steps[0] = {3, 0};
  p.steps[1] = {0.5, 10};
  p.steps[2] = {3, 20};
  Choose(*r.ctx, phOlivine, "Danyushevsky 2001");
  Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
  r.ctx->MineralOptions[phFluid - 1].Frac_Percent = 0;
  r.ctx->Parameters.CalcStep = 0.05;
  r.ctx->Parameters.stop_conditions.LastFrac = 20;
  r.ctx->Parameters.output_conditions.IntofFrac = 2;
  TFracThread& w = r.Run();
  ASSERT_TRUE(r.Said().empty()) << r.Said().front();
  EXPECT_EQ(w.Magma.per(phFluid), 0);  // none of it left the magma
  double most = 0, last = 0;
  bool resorbed = false;
  const std::string amounts = "Amounts (wt%) of phases in magma: Melt ";
  for (const auto& l : r.ui.Report) {
    if (l.rfind(amounts, 0) != 0) continue;
    const size_t at = l.find(" Fld ");
    last = at == std::string::npos ? 0 : std::stod(l.substr(at + 5));
    most = std::max(most, last);
    if (l.find(" Fld ") != std::string::npos && l.find("*;") != std::string::npos) resorbed = true;
  }
  EXPECT_GT(most, 1.0);         // g per 100 g of the starting melt at the lowest pressure
  EXPECT_LT(last, 0.6 * most);  // back at 3 kbar
  EXPECT_TRUE(resorbed);
  const TAnalysis& start = w.ParentalMeltComposition();
  for (int v : {volH, volCplus}) {
    const double want = start.Volatiles[static_cast<size_t>(v)].value;
    EXPECT_NEAR(VolatileTotal(w, v), want, 1e-9 * want) << VolatileNames[static_cast<size_t>(v)];
  }
  ExpectCationsBalanced(w);
  EXPECT_NEAR(MeltSaturationPressure(r), 3000, 10);
}

// "Fluid saturated" gives a dry melt water until it saturates at the pressure, and "Sulfide
// saturated" gives a sulfur-free melt the S2- of its SCSS; both are followed, and the reset
// counts what was put in.
TEST(ForwardSaturation, SaturatedSettingsBringTheStartingMeltToSaturation) {
  {
    TForwardRun r;
    r.ctx->StartAssemblage.Parameters.pressure.value = 1;
    Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
    r.ctx->Parameters.H2Osaturated = true;
    r.Prepare();
    TFracThread& w = *r.worker;
    ASSERT_TRUE(Access::Start(w));
    const TAnalysis& melt = Access::Melt(w);
    EXPECT_GT(melt.Volatiles[volH].value, 0.2);
    EXPECT_NEAR(MeltSaturationPressure(r), 1000, 4);
    EXPECT_TRUE(r.Reported("Since \"Fluid saturated\" option is selected"));
    EXPECT_FALSE(r.Reported("fluid-oversaturated"));
    // Water put in: the H2O of the melt made from 100 g of the entered melt.
    EXPECT_NEAR(w.VolatilesReset(), -melt.Volatiles[volH].value * 9 / 100 * w.ReportedAmount(1), 1e-12);
  }
  {
    TForwardRun r;
    r.ctx->StartAssemblage.Parameters.pressure.value = 1;
    Choose(*r.ctx, phSulfide, "O'Neill 2021");
    Choose(*r.ctx, phSulfate, "Ca sulphate");
    r.ctx->Parameters.Sulfide_saturated = true;
    r.Prepare();
    TFracThread& w = *r.worker;
    ASSERT_TRUE(Access::Start(w));
    const TAnalysis& melt = Access::Melt(w);
    const double SCSS = MeltSCSS(r.run->Registry(), w);
    EXPECT_GT(SCSS, 0.001);
    EXPECT_NEAR(melt.Volatiles[volSminus].value, SCSS, 1e-4 * SCSS);
    EXPECT_TRUE(r.Reported("Since \"Sulfide saturated\" option is selected"));
    const std::vector<int>& followed = r.run->Registry().State.VolatileIndices;
    EXPECT_EQ(followed, (std::vector<int>{volSminus + 1, volSplus + 1}));
    EXPECT_NEAR(w.VolatilesReset(), -TotalS(melt) * 32.06 / 100 * w.ReportedAmount(1), 1e-12);
  }
}

// A melt with 20 wt% H2O at 50 bar degasses to its saturation content; no loop hangs. VolatileCalc,
// found by what it can do whatever its name, lifts the pressure to 100 bar and stops the run when
// the melt keeps less than 10 ppm CO2 at saturation.
TEST(ForwardSaturation, NoLoopHangsAndVolatileCalcKeepsItsLimits) {
  TSaturationMelt soaked = ArcBasalt;
  soaked.H2O = 20;
  soaked.CO2 = 500;
  soaked.P = 0.05;
  for (const char* model : {"Iacono-Marziano et al 2012", "Pure H2O"}) {
    SCOPED_TRACE(model);
    TForwardRun r;
    SetMelt(r, soaked);
    Choose(*r.ctx, phFluid, model);
    r.ctx->Parameters.ModFor_Fluid_Saturation = r.ctx->Registry().RefOf(
        r.ctx->Registry().SaturationModels.getByName(r.ctx->SelectedModel(phFluid)->SaturationCounterpart));
    r.ctx->Parameters.stop_conditions.LastFrac = 1;
    TFracThread& w = r.Run();
    // Besides the H2O-blind olivine of Ford et al. 1983 meeting the wet melt.
    ASSERT_EQ(r.Said().size(), 1u);
    EXPECT_NE(r.Said().front().find("the starting melt was brought to saturation at 0.05 kbar"),
              std::string::npos)
        << r.Said().front();
    EXPECT_TRUE(r.Reported("The starting composition was significantly fluid-oversaturated"));
    const double H2O = w.ParentalMeltComposition().Volatiles[volH].value * 9;
    EXPECT_GT(H2O, 0.3);
    EXPECT_LT(H2O, 1.0);
    EXPECT_NEAR(MeltSaturationPressure(r), 50, 3);  // within the precision of the Iacono-Marziano searches
  }
  TForwardRun r;
  SetMelt(r, soaked);
  Choose(*r.ctx, phFluid, "VolatileCalc 2002");
  r.Prepare();
  TModel* volatileCalc =
      r.run->Registry().Resolve(r.run->Registry().State.SelectedMineralModels[phFluid - 1]);
  volatileCalc->SName = "Renamed fluid model";
  TFracThread& w = r.Run();
  EXPECT_EQ(w.Magma.Current.Parameters.pressure.value, 100);  // bar
  EXPECT_TRUE(w.Failed);
  ASSERT_EQ(r.ui.Messages.size(), 1u);
  EXPECT_EQ(r.ui.Messages[0].rfind(
                "Renamed fluid model is not applicable for melt CO2 < 10 ppm at fluid saturation", 0),
            0u)
      << r.ui.Messages[0];
}

// The olivine-plagioclase cotectic gives the starting melt the water of Danyushevsky 2001; where
// that water oversaturates the melt at the pressure, the melt keeps its saturation content and the
// report says so.
TEST(ForwardSaturation, CotecticWaterIsCappedAtSaturation) {
  const TSaturationMelt highAlumina{{50, 1.2, 18.5, 0, 8, 0.15, 6.5, 11.5, 3.2, 0.4, 0.1, 0}, 0, 0, 0, 2};
  const std::string capped =
      "CommandLine : H2O content required for the Olv-Plg cotectic leads to fluid oversaturation at the "
      "chosen "
      "pressure. Melt volatiles content is adjusted to the saturation value.\rThis may move the melt off the "
      "cotectic. To keep the melt on the Olv-Plg cotectic, increase pressure.";
  double water[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const double P = i == 0 ? 2 : 0.05;
    SCOPED_TRACE(P);
    TForwardRun r;
    SetMelt(r, highAlumina);
    r.ctx->StartAssemblage.Name = "CommandLine";
    r.ctx->StartAssemblage.Parameters.pressure.value = P;
    Choose(*r.ctx, phOlivine, "Danyushevsky 2001");
    Choose(*r.ctx, phPlagioclase, "Danyushevsky 2001");
    Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
    r.ctx->Parameters.H2OCotectic = true;
    r.Prepare();
    ASSERT_TRUE(Access::Start(*r.worker));
    water[i] = Access::Melt(*r.worker).Volatiles[volH].value * 9;
    EXPECT_EQ(r.Reported(capped), i == 1);
    if (i == 1) {
      EXPECT_NEAR(MeltSaturationPressure(r), 50, 3);
    }
  }
  EXPECT_GT(water[0], 1);             // wt% H2O of the cotectic
  EXPECT_LT(water[1], water[0] / 2);  // what the melt dissolves at 50 bar
}

// A sulfide in the magma beside a melt below its SCSS dissolves back until the melt is at the
// SCSS again, keeping its composition; sulfur and iron stay in the system.
TEST(ForwardSaturation, SulfideDissolvesIntoAnUndersaturatedMelt) {
  TForwardRun r;
  r.ctx->StartAssemblage.Parameters.pressure.value = 1;
  Choose(*r.ctx, phSulfide, "O'Neill 2021");
  Choose(*r.ctx, phSulfate, "Ca sulphate");
  r.ctx->Parameters.Sulfide_saturated = true;
  r.ctx->MineralOptions[phSulfide - 1].Frac_Percent = 0;
  r.Prepare();
  TFracThread& w = *r.worker;
  ASSERT_TRUE(Access::Start(w));
  // One percent of sulfide in the magma, and a melt that has lost half of its S2-.
  TAssemblage copy = w.Magma.Current;
  double parameter = 0;
  TModel* sulfideModel =
      r.run->Registry().Resolve(r.run->Registry().State.SelectedMineralModels[phSulfide - 1]);
  sulfideModel->Get_Mineral_Composition(copy, w.Magma.Temperature[w.CurrentMineralNumber], parameter);
  const TAnalysis sulfide = *Find(copy, "Sulfide");
  SetPhase(w.Magma.Phenocryst_Assemblage, sulfide, "Sulfide");
  SetPhase(w.Magma.Current, sulfide, "Sulfide");
  w.Magma.Exchange(phSulfide, 0.01);  // 0.99 melt
  TAnalysis& melt = Access::Melt(w);
  const double lost = melt.Volatiles[volSminus].value / 2;
  melt.Volatiles[volSminus].value -= lost;
  melt.Volatiles[volO].value += lost;  // its iron is FeO again
  const double S0 = VolatileTotal(w, volSminus) + VolatileTotal(w, volSplus);
  const auto cations0 = SystemTotals(w);

  Access::CheckSaturation(w, false);
  EXPECT_LT(w.Magma.per_eq(phSulfide), 0.01);
  EXPECT_GT(w.Magma.per_eq(phSulfide), 0);
  const double SCSS = MeltSCSS(r.run->Registry(), w);
  EXPECT_NEAR(Access::Melt(w).Volatiles[volSminus].value, SCSS, 0.005 * SCSS);  // the dissolution threshold
  EXPECT_NEAR(Find(w.Magma.Phenocryst_Assemblage, "Sulfide")->Val[oxFeO], sulfide.Val[oxFeO], 1e-12);
  EXPECT_NEAR(VolatileTotal(w, volSminus) + VolatileTotal(w, volSplus), S0, 1e-12 * S0);
  const auto cations = SystemTotals(w);
  EXPECT_NEAR(cations[oxFe2O3] + cations[oxFeO], cations0[oxFe2O3] + cations0[oxFeO], 1e-12);
  EXPECT_NEAR(cations[oxMgO], cations0[oxMgO], 1e-12);
}

// ---- Crystals kept in the magma, and a fluid that forms on time ----

namespace {

// Calls Row with the worker at every reported step (the last line of a step block).
class TRowWatcher : public TRecordingChannel {
 public:
  TForwardRun* run = nullptr;
  std::function<void(const TFracThread&)> Row;
  void ReportLine(const std::string& line) override {
    TRecordingChannel::ReportLine(line);
    if (run != nullptr && run->worker && Row && line.rfind("Amounts (wt%) of cumulate phases:", 0) == 0)
      Row(*run->worker);
  }
};

// The synthetic Icelandic basalt of Neave et al. (2019), whose crystallisation they followed with
// every crystal kept (olivine, plagioclase and clinopyroxene with 57 % melt at 1140 degrees C).
const std::array<double, NOxides> NeaveBasalt{49.87, 0.65,  16.14, 0,    8.72, 0.12,
                                              10.23, 13.43, 1.50,  0.07, 0.11, 0.08};

// Published basalts kept crystals are followed in besides the Neave et al. (2019) one (wt%, total
// iron as FeO; none reports Cr2O3):
// - VG-2, the basalt glass of the Juan de Fuca Ridge (USNM 111240/52) analysed by Jarosewich,
//   Nelen & Norberg (1980, Geostandards Newsletter 4, 43-47): a mid-ocean ridge basalt;
// - BIR-1, the olivine tholeiite of the Icelandic rift the USGS distributes as a reference basalt
//   (Flanagan 1984, Geostandards Newsletter 8, 3-15; Fe2O3t 11.30 as FeO 10.17): a primitive,
//   depleted ridge basalt (MgO 9.7, K2O 0.03);
// - BHVO-2, the Kilauea tholeiite of the 1919 flow, USGS certificate of analysis (Wilson 1997;
//   Fe2O3t 12.3 as FeO 11.07).
const std::array<double, NOxides> MorbVG2{50.81, 1.85,  14.06, 0,    11.84, 0.22,
                                          6.71,  11.12, 2.62,  0.19, 0.20,  0};
const std::array<double, NOxides> RidgeBIR1{47.96, 0.96,  15.50, 0,    10.17, 0.175,
                                            9.70,  13.30, 1.82,  0.03, 0.021, 0};
const std::array<double, NOxides> KilaueaBHVO2{49.9, 2.73, 13.5, 0,    11.07, 0.17,
                                               7.23, 11.4, 2.22, 0.52, 0.27,  0};

// The model sets of the cases: Danyushevsky (2001) for the three minerals; Ariskin et al. (1993)
// for plagioclase and clinopyroxene with Ford et al. (1983) olivine (the program's default); the
// preset basalt of settings/mineral_sets.cpp (Ford et al. 1983, Drake 1976, Ariskin et al. 1993).
enum class TKeptSet { Danyushevsky, Ariskin, Basalt };

}  // namespace

struct TKeptCase {
  double PKbar;
  TKeptSet set;
  bool chromium;
  const std::array<double, NOxides>* bulk = &NeaveBasalt;
  const char* name = "";  // of a bulk other than the Neave et al. (2019) basalt
  double shift = 0.5;     // above QFM
  double lastFrac = 60;   // % crystallised; 100: down to 1140 degrees C only
};

namespace {

// Every crystal kept in the magma at QFM+shift and PKbar, down to 1140 degrees C or lastFrac %
// crystallised, under the model set; a row every 2 %.
void KeepEveryCrystal(TForwardRun& r, double PKbar, TKeptSet set, bool chromium,
                      const std::array<double, NOxides>& bulk = NeaveBasalt, double shift = 0.5,
                      double lastFrac = 60) {
  TAnalysis& melt = r.StartMelt();
  melt.Val = bulk;
  if (!chromium) melt.Val[oxCr2O3] = 0;
  melt.Und.fill(false);
  for (auto& v : melt.Volatiles) v.value = 0;
  for (auto& t : melt.Trace_elements) t.value = 0;
  r.ctx->VolatileIndices.clear();
  r.ctx->TraceIndices.clear();
  r.ctx->StartAssemblage.Parameters.pressure.value = PKbar;
  TFugacity_control& f = r.ctx->Parameters.fugacity;
  f.buffer = true;
  f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  f.NBuf = r.ctx->Registry().RefOf(r.ctx->Registry().BufferModels.getItem("QFM"));
  f.BufShift = shift;
  switch (set) {
    case TKeptSet::Danyushevsky:
      for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) Choose(*r.ctx, m, "Danyushevsky 2001");
      break;
    case TKeptSet::Ariskin:
      Choose(*r.ctx, phOlivine, "Ford et al. 1983");
      Choose(*r.ctx, phPlagioclase, "Ariskin et al. 1993");
      Choose(*r.ctx, phClinopyroxene, "Ariskin et al. 1993");
      break;
    case TKeptSet::Basalt:
      Choose(*r.ctx, phOlivine, "Ford et al. 1983");
      Choose(*r.ctx, phPlagioclase, "Drake 1976");
      Choose(*r.ctx, phClinopyroxene, "Ariskin et al. 1993");
      break;
  }
  for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) r.ctx->MineralOptions[m - 1].Frac_Percent = 0;
  TStopConditions& stop = r.ctx->Parameters.stop_conditions;
  stop.StopFrac = stop.StopTemp = true;
  stop.StopFrac = lastFrac < 100;
  stop.LastFrac = lastFrac;
  stop.LastTemp = 1140;
  r.ctx->Parameters.output_conditions.IntofFrac = 2;
}

}  // namespace

class ForwardKeptCrystals : public ::testing::TestWithParam<TKeptCase> {};

// Equilibrium crystallisation of the Neave et al. (2019) basalt goes on to its stop (1140 degrees C
// or 60 % crystallised; their experiments hold olivine, plagioclase and clinopyroxene with 57 %
// melt at 1140) at 1, 3 and 6 kbar, with and without its chromium: minerals that fall behind react
// back into the melt instead of ending the run, the temperature falls from row to row (a rise only
// with its Note), no oxide of the melt goes negative (the chromium the clinopyroxene takes is held
// to what the magma has), and every cation stays in the magma.
TEST_P(ForwardKeptCrystals, ReachesItsStop) {
  const TKeptCase c = GetParam();
  TForwardRun r;
  TRowWatcher watcher;
  watcher.run = &r;
  r.ctx->SetUI(&watcher);
  KeepEveryCrystal(r, c.PKbar, c.set, c.chromium, *c.bulk, c.shift, c.lastFrac);
  std::vector<double> T;
  watcher.Row = [&](const TFracThread& w) {
    T.push_back(w.Magma.Temperature[w.CurrentMineralNumber] - 273.15);
    const TAnalysis& melt = *Find(w.Magma.Current, "Melt");
    for (size_t i = 0; i < NOxides; ++i) EXPECT_GE(melt.Val[i], 0) << OxideNames[i] << " at " << T.back();
    EXPECT_EQ(w.Magma.per(phOlivine) + w.Magma.per(phPlagioclase) + w.Magma.per(phClinopyroxene), 0);
  };
  r.Prepare();
  TFracThread& w = r.Run();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  const double F = 1 - w.Magma.per_eq(0);
  EXPECT_TRUE(F >= c.lastFrac / 100 - 1e-3 || T.back() <= 1140 + 0.5) << F << " " << T.back();
  // A rise of more than the noted threshold carries its Note line after its block.
  size_t notes = 0;
  for (const auto& l : watcher.Report)
    if (l.rfind("Note: the temperature rose", 0) == 0) ++notes;
  size_t rises = 0;
  for (size_t i = 1; i < T.size(); ++i)
    if (T[i] > T[i - 1] + 0.05) ++rises;
  EXPECT_LE(rises, notes);
  EXPECT_LE(rises, T.size() / 10) << "the temperature rises at many rows";
  // Every cation stays in the magma; chromium at trace level leaves the melt (no mineral takes it
  // from there), so it is left out.
  const auto got = SystemTotals(w);
  const auto want = Totals(w.ParentalMeltComposition(), 1);
  for (size_t i = 0; i < NOxides; ++i)
    if (i != oxFe2O3 && i != oxFeO && i != oxCr2O3) {
      EXPECT_NEAR(got[i], want[i], 1e-9 * want[i]) << CationNames[i];
    }
  EXPECT_NEAR(got[oxFe2O3] + got[oxFeO], want[oxFe2O3] + want[oxFeO], 1e-9 * want[oxFeO]);
}

INSTANTIATE_TEST_SUITE_P(
    NeaveBasalt, ForwardKeptCrystals,
    ::testing::Values(TKeptCase{1, TKeptSet::Basalt, true}, TKeptCase{1, TKeptSet::Basalt, false},
                      TKeptCase{3, TKeptSet::Basalt, true}, TKeptCase{3, TKeptSet::Basalt, false},
                      TKeptCase{6, TKeptSet::Basalt, true}, TKeptCase{6, TKeptSet::Basalt, false},
                      TKeptCase{1, TKeptSet::Ariskin, true}, TKeptCase{1, TKeptSet::Ariskin, false},
                      TKeptCase{3, TKeptSet::Ariskin, true}, TKeptCase{3, TKeptSet::Ariskin, false},
                      TKeptCase{6, TKeptSet::Ariskin, true}, TKeptCase{6, TKeptSet::Ariskin, false},
                      TKeptCase{1, TKeptSet::Danyushevsky, true}, TKeptCase{1, TKeptSet::Danyushevsky, false},
                      TKeptCase{3, TKeptSet::Danyushevsky, true}, TKeptCase{3, TKeptSet::Danyushevsky, false},
                      TKeptCase{6, TKeptSet::Danyushevsky, false},
                      // The 6 kbar series of Neave et al. (2019) as `validate --series` runs it under
                      // the program's default minerals: QFM+0.56, down to their coolest run (1140).
                      TKeptCase{6, TKeptSet::Ariskin, true, &NeaveBasalt, "", 0.56, 100},
                      TKeptCase{1, TKeptSet::Basalt, false, &MorbVG2, "MorbVG2"},
                      TKeptCase{6, TKeptSet::Basalt, false, &MorbVG2, "MorbVG2"},
                      TKeptCase{1, TKeptSet::Ariskin, false, &MorbVG2, "MorbVG2"},
                      TKeptCase{6, TKeptSet::Ariskin, false, &MorbVG2, "MorbVG2"},
                      TKeptCase{1, TKeptSet::Basalt, false, &RidgeBIR1, "RidgeBIR1"},
                      TKeptCase{6, TKeptSet::Basalt, false, &RidgeBIR1, "RidgeBIR1"},
                      TKeptCase{1, TKeptSet::Ariskin, false, &RidgeBIR1, "RidgeBIR1"},
                      TKeptCase{6, TKeptSet::Ariskin, false, &RidgeBIR1, "RidgeBIR1"},
                      TKeptCase{1, TKeptSet::Basalt, false, &KilaueaBHVO2, "KilaueaBHVO2"},
                      TKeptCase{6, TKeptSet::Basalt, false, &KilaueaBHVO2, "KilaueaBHVO2"},
                      TKeptCase{1, TKeptSet::Ariskin, false, &KilaueaBHVO2, "KilaueaBHVO2"},
                      TKeptCase{6, TKeptSet::Ariskin, false, &KilaueaBHVO2, "KilaueaBHVO2"}),
    [](const ::testing::TestParamInfo<TKeptCase>& info) {
      const TKeptCase& c = info.param;
      const char* set = c.set == TKeptSet::Basalt    ? "Basalt"
                        : c.set == TKeptSet::Ariskin ? "Ariskin"
                                                     : "Danyushevsky";
      return (*c.name != 0 ? std::string(c.name) + "_" : std::string()) + set + "_" +
             std::to_string(static_cast<int>(c.PKbar)) + "kbar" + (c.chromium ? "_Cr2O3" : "_noCr2O3") +
             (c.lastFrac < 100 ? "" : "_to1140");
    });

// With every crystal kept, a mineral that falls behind reacts back into the melt (alone, or with the
// others as they are brought to saturation together): the mass it gives back is the melt's again,
// and melt and crystals hold every cation of the starting melt at every step (each step a row).
TEST(ForwardKeptCrystalsBalance, ResorbedMassGoesBackToTheMelt) {
  TForwardRun r;
  TRowWatcher watcher;
  watcher.run = &r;
  r.ctx->SetUI(&watcher);
  KeepEveryCrystal(r, 1, TKeptSet::Ariskin, false);
  r.ctx->Parameters.stop_conditions.LastFrac = 55;
  r.ctx->Parameters.output_conditions.IntofFrac = r.ctx->Parameters.CalcStep;
  int rows = 0;
  bool resorbed = false;  // a mineral of the magma holds less than at the row before...
  TPhaseDoubles last{};
  watcher.Row = [&](const TFracThread& w) {
    ++rows;
    ExpectCationsBalanced(w);
    for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) {
      if (w.Magma.per_eq(m) < last[m]) resorbed = true;
      last[m] = w.Magma.per_eq(m);
    }
  };
  r.Prepare();
  TFracThread& w = r.Run();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  EXPECT_GE(rows, 5000);                // 55 % in steps of 0.01 %
  for (const auto& l : watcher.Report)  // or reacted back since the last row ("*" after its amount)
    if (l.rfind("Amounts (wt%) of phases in magma:", 0) == 0 && l.find("*;") != std::string::npos)
      resorbed = true;
  EXPECT_TRUE(resorbed);
}

// A MORB glass with 0.2 wt% H2O at 1 bar: the starting melt keeps what it dissolves, and as the
// crystals concentrate its water the fluid forms at once: at every reported step the melt's
// saturation pressure is the pressure, to within what one step adds, and the temperature falls.
TEST(ForwardSaturation, FluidFormsOnTimeAtOneBar) {
  TForwardRun r;
  TRowWatcher watcher;
  watcher.run = &r;
  r.ctx->SetUI(&watcher);
  SetMelt(r, TSaturationMelt{{50.5, 1.5, 15.5, 0, 9.5, 0.17, 8, 11.5, 2.7, 0.15, 0.15, 0}, 0.2, 0, 0, 0.001});
  Choose(*r.ctx, phOlivine, "Danyushevsky 2001");
  Choose(*r.ctx, phPlagioclase, "Danyushevsky 2001");
  Choose(*r.ctx, phClinopyroxene, "Danyushevsky 2001");
  Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
  TRegistry& reg = r.ctx->Registry();
  const TModel* saturation = reg.SaturationModels.getByName("Iacono-Marziano et al 2012");
  ASSERT_NE(saturation, nullptr);
  r.ctx->Parameters.ModFor_Fluid_Saturation = reg.RefOf(saturation);
  r.ctx->Parameters.stop_conditions.LastFrac = 55;
  r.ctx->Parameters.output_conditions.IntofFrac = 1;
  std::vector<double> T;
  double firstFluidAt = -1;
  watcher.Row = [&](const TFracThread& w) {
    T.push_back(w.Magma.Temperature[w.CurrentMineralNumber]);
    const double P = w.Magma.Current.Parameters.pressure.value;
    const double Psat = MeltSaturationPressure(r);
    // A step concentrates the water by the share of the melt it crystallises; the saturation
    // pressure of a little water grows with its square.
    EXPECT_LE(Psat, P * (1 + 2 * w.Settings.CalcStep) + 1e-9) << "at " << T.back() - 273.15;
    if (w.Magma.per_eq(phFluid) + w.Magma.per(phFluid) > 0) {
      if (firstFluidAt < 0) firstFluidAt = 1 - w.Magma.per_eq(0);
      EXPECT_GE(Psat, P * (1 - 2 * w.Settings.CalcStep)) << "at " << T.back() - 273.15;
    }
  };
  r.Prepare();
  TFracThread& w = r.Run();
  EXPECT_FALSE(w.Failed || w.EndedEarly) << w.EndReason;
  EXPECT_GE(firstFluidAt, 0);
  EXPECT_LT(firstFluidAt, 0.1);  // the melt starts at saturation: the fluid forms in the first rows
  for (size_t i = 1; i < T.size(); ++i) EXPECT_LE(T[i], T[i - 1] + 0.05) << "row " << i;
}

// The engine recognises the buffer that leaves no ferric iron by what it does, not by its name: a
// closed-system melt without Fe2O3 runs on it and reports no oxygen fugacity, renamed or not.
TEST(ForwardCapabilities, NoFerricIronBufferReportsNoFugacityWhateverItsName) {
  TForwardRun r;
  r.ctx->Parameters.fugacity.buffer = false;
  r.ctx->Parameters.fugacity.Fe3_separate = true;
  r.ctx->Parameters.stop_conditions.LastFrac = 0.05;
  r.Prepare();
  r.run->Registry().BufferModels.getItem("Fe3=0")->SName = "Renamed buffer";
  r.Run();
  bool temperatureLine = false;
  for (const auto& l : r.ui.Report)
    if (l.rfind("T=", 0) == 0) {
      temperatureLine = true;
      EXPECT_EQ(l.find("Lg(fO2)"), std::string::npos) << l;
    }
  EXPECT_TRUE(temperatureLine);
}

}  // namespace magmarin
