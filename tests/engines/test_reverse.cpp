// Reverse crystallisation: a forward run undone, the added-fraction stop, the smaller steps of the
// oxides, the exclusion limits, the mass balance of what is added back (minerals, fluid, sulfide),
// and a melt on which no mineral has a liquidus.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/engine_common.h"
#include "engines/fr.h"
#include "engines/rev.h"
#include "models/models_fluid.h"
#include "models/registry.h"
#include "tests/engines/other_messages.h"
#include "tests/temp_files.h"

namespace magmarin {
using test::OtherMessages;
namespace {

namespace fs = std::filesystem;

// A mineral model of fixed composition (gram-atoms of each cation per formula, oxygen to match)
// whose liquidus is A + B x the melt's amount of one cation (gram-atoms per 100 g). It can be told
// to fail after a number of temperature calls, or to find no root in its search range.
class TFakeMineral : public TModel {
 public:
  TFakeMineral(int mineral, std::vector<std::pair<int, double>> formula, double A, double B = 0,
               int oxide = oxMgO)
      : mineral_(mineral), formula_(std::move(formula)), A_(A), B_(B), oxide_(oxide) {
    SName = "Fake mineral";
    SNameShort = "Fake    ";
    Taccur = 0.001;
  }
  int FailAfter = -1;  // raise EModelError_GetT from this call on (0: at once)
  bool NoRoot = false;
  int Calls = 0;

  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (FailAfter >= 0 && ++Calls > FailAfter) {
      SError_Message = "The fake model gave up.";
      throw EModelError_GetT(SError_Message);
    }
    if (NoRoot) {
      NoTemperatureSolution(caller, *this, T, 1000, 2000);
      return;
    }
    for (const auto& x : a.Data)
      if (x.Phase == "Melt") T = A_ + B_ * x.Val[static_cast<size_t>(oxide_)];
  }
  void Get_Mineral_Composition(TAssemblage& a, double, double& parameter) override {
    TAnalysis d;
    ClearAnalysis(d, PhaseNames[static_cast<size_t>(mineral_)], "");
    double mass = 0, oxygen = 0;
    for (const auto& [oxide, n] : formula_) {
      mass += n * CationMasses[static_cast<size_t>(oxide)];
      oxygen += n * OxygenPerCation[static_cast<size_t>(oxide)];
    }
    mass += oxygen * VolatileMasses[volO];
    for (const auto& [oxide, n] : formula_) d.Val[static_cast<size_t>(oxide)] = n * 100 / mass;
    d.Volatiles[volO].value = oxygen * 100 / mass;
    SetPhase(a, d, PhaseNames[static_cast<size_t>(mineral_)]);
    parameter = MineralParameter(d, mineral_);
  }

 private:
  int mineral_;
  std::vector<std::pair<int, double>> formula_;
  double A_, B_;
  int oxide_;
};

const std::vector<std::pair<int, double>> SpinelFormula = {{oxMgO, 1}, {oxAl2O3, 2}};  // MgAl2O4
const std::vector<std::pair<int, double>> AnorthiteFormula = {
    {oxCaO, 1}, {oxAl2O3, 2}, {oxSiO2, 2}};                                               // CaAl2Si2O8
const std::vector<std::pair<int, double>> ForsteriteFormula = {{oxMgO, 2}, {oxSiO2, 1}};  // Mg2SiO4

const TAnalysis& PhaseIn(const TAssemblage& a, const std::string& phase) {
  for (const auto& x : a.Data)
    if (x.Phase == phase) return x;
  throw std::runtime_error("no " + phase);
}

// One run of an engine on the default melt, with a context the test adjusts first.
template <class TWorker>
struct TEngineRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  std::unique_ptr<TCalculation> run;
  std::unique_ptr<TWorker> worker;

  TAnalysis& StartMelt() { return ctx->StartAssemblage.Data[0]; }
  // A closed system also for oxygen: the melt keeps its own Fe3+/Fe2+.
  void ClosedForOxygen() {
    ctx->Parameters.fugacity.buffer = false;
    ctx->Parameters.fugacity.Fe3_separate = true;
    StartMelt().Val[oxFe2O3] = 1.0;
    StartMelt().Val[oxFeO] = 8.1;
  }
  void Stop(double frac) {
    TStopConditions& s = ctx->Parameters.stop_conditions;
    s = TStopConditions{};
    s.StopFrac = true;
    s.LastFrac = frac;
    ctx->StartAssemblage.Stop_conditions = s;
  }
  void Prepare(const std::string& option) {
    run = std::make_unique<TCalculation>(*ctx, option);
    worker = std::make_unique<TWorker>(run->Registry());
    worker->Current_Assemblage = run->StartAssemblage;
    worker->FirstAnalysis = true;
  }
  // Puts a model into the run's registry as the selected model of the mineral (after Prepare).
  TFakeMineral* Install(int mineral, std::unique_ptr<TFakeMineral> model) {
    TRegistry& reg = run->Registry();
    model->Owner = &reg;
    TFakeMineral* raw = model.get();
    reg.MineralSet(mineral).OModels[0] = std::move(model);
    reg.State.SelectedMineralModels[static_cast<size_t>(mineral - 1)] = TModelRef::Mineral(mineral, 0);
    return raw;
  }
  void Deselect(int mineral) {
    run->Registry().State.SelectedMineralModels[static_cast<size_t>(mineral - 1)] = {};
  }
  // With the tables of the run written under folder/stem (the rows as the report prints them).
  TWorker& RunWithTables(const fs::path& folder, const std::string& stem, bool forward) {
    TOptions& o = run->State().ThreadOptions;
    o.ExportFilePrefix = (folder / stem).string();
    run->CreateTables(StepTableHeaders(StepTableLayout(run->State(), forward)));
    worker->Execute(*run);
    return *worker;
  }
  bool Reported(const std::string& text) const {
    for (const auto& l : ui.Report)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

struct TReverseRun : TEngineRun<TReverseThread> {
  TReverseRun() { Stop(10); }
  void Prepare() { TEngineRun::Prepare("Reverse"); }
  TReverseThread& Run() {
    if (!worker) Prepare();
    worker->Run();
    return *worker;
  }
};

// Selects a model of the registry for a mineral.
void Choose(TContext& ctx, int mineral, const std::string& model) {
  const TSetOfModels& set = ctx.Registry().MineralSet(mineral);
  ctx.SelectedMineralModels[static_cast<size_t>(mineral - 1)] =
      TModelRef::Mineral(mineral, set.IndexOf(set.getByName(model)));
}

// The rows of a result table by column name (names trimmed).
std::vector<std::map<std::string, std::string>> ReadTable(const fs::path& file) {
  std::istringstream in(testing::ReadFile(file));
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream cs(line);
    for (std::string c; std::getline(cs, c, ',');) cells.push_back(Trim(c));
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::map<std::string, std::string>& row, const std::string& column) {
  auto it = row.find(column);
  if (it == row.end()) throw std::runtime_error("no column " + column);
  return std::stod(it->second);
}

// ---- A forward run undone ----

// Olivine alone crystallised from the default melt (fractional, a closed system for oxygen, so
// that the melt's Fe3+ and Fe2+ are its own) to 15 %, then added back to the final melt until the
// melt has the parent's MgO again. A forward step removes s of the melt as the olivine in
// equilibrium with the melt it leaves; a reverse step adds s of the new melt as the olivine in
// equilibrium with the melt it joins: the same olivine, so each reverse step undoes one forward
// step and the reverse run walks the forward melts back one by one. The parent is therefore found
// to rounding, not merely to within a step (a step of 0.01 % moves MgO by 0.004 wt%): every oxide
// to 1e-6 wt%, with the stop set 1e-6 wt% below the parent's MgO so that rounding cannot carry it
// one step further. The temperatures of the reverse rows lie on the forward path to 0.01 degrees,
// the error of interpolating between forward rows 0.1 % apart.
TEST(ReverseRoundTrip, UndoesAForwardRunOfOlivine) {
  const fs::path dir = testing::TempFolder("reverse_round_trip");
  TEngineRun<TFracThread> fw;
  fw.ClosedForOxygen();
  fw.Stop(15);
  fw.ctx->Parameters.output_conditions.IntofFrac = 0.1;
  fw.Prepare("Fractional");
  TFracThread& f = fw.RunWithTables(dir, "fw", true);
  ASSERT_TRUE(fw.ui.Messages.empty()) << fw.ui.Messages.front();
  const TAnalysis parent = f.ParentalMeltComposition();
  const TAnalysis& evolved = PhaseIn(f.Magma.Current, "Melt");

  TReverseRun rv;
  rv.ClosedForOxygen();
  const TReportedComposition start =
      ReportedComposition(TMoleConversions{}, evolved, "Melt", fw.run->State());
  rv.StartMelt().Val = start.Components.Val;
  TStopConditions& stop = rv.ctx->Parameters.stop_conditions;
  stop = TStopConditions{};
  stop.StopMgO = true;
  stop.LastMgO = MeltMgOwt(parent) - 1e-6;
  rv.ctx->Parameters.output_conditions.IntofFrac = 1;
  rv.Prepare();
  TReverseThread& r = rv.RunWithTables(dir, "rv", false);
  ASSERT_TRUE(rv.ui.Messages.empty()) << rv.ui.Messages.front();
  EXPECT_FALSE(r.EndedEarly || r.Failed) << r.EndReason;

  // The melt found again: the parent, oxide by oxide (wt%).
  TMoleConversions conv;
  TAnalysis found = PhaseIn(r.Magma.Current, "Melt"), want = parent;
  conv.atom_wt(found, "none");
  conv.atom_wt(want, "none");
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(found.Val[i], want.Val[i], 1e-6) << OxideNames[i];
  // What crystallised is added back: F / (1 - F) of the evolved melt, F the forward extent.
  const double F = f.Magma.per(phOlivine);
  EXPECT_NEAR(r.Magma.per(phOlivine), F / (1 - F), 1e-9);
  EXPECT_NEAR(r.StepCount(), f.StepCount(), 1);

  // The temperature of every reverse row on the forward path at the same melt MgO.
  const auto forward = ReadTable(dir / "fw__.csv");
  const auto reverse = ReadTable(dir / "rv__.csv");
  ASSERT_GE(forward.size(), 15u);
  ASSERT_GE(reverse.size(), 15u);
  for (const auto& row : reverse) {
    const double MgO = Number(row, "MgO_melt"), T = Number(row, "Temperature");
    bool bracketed = false;
    for (size_t i = 1; i < forward.size(); ++i) {
      const double m0 = Number(forward[i - 1], "MgO_melt"), m1 = Number(forward[i], "MgO_melt");
      if (!(MgO <= m0 && MgO >= m1)) continue;
      const double t0 = Number(forward[i - 1], "Temperature"), t1 = Number(forward[i], "Temperature");
      EXPECT_NEAR(T, t0 + (t1 - t0) * (MgO - m0) / (m1 - m0), 0.01) << "MgO " << MgO;
      bracketed = true;
    }
    if (MgO < Number(forward.front(), "MgO_melt") && MgO > Number(forward.back(), "MgO_melt")) {
      EXPECT_TRUE(bracketed) << MgO;
    }
  }
  fs::remove_all(dir);
}

// ---- Cotectics ----

// A primitive MORB (olivine alone on its liquidus, then olivine and plagioclase, then
// clinopyroxene too) crystallised fractionally to 40 % in a closed system, then taken back from its
// last melt to the parent's MgO. Where the forward run crystallised two or three minerals the
// reverse run adds them together in the proportions that keep them on the liquidus; where a
// mineral joined the forward run the melt alone does not tell (the cotectic goes on to hotter
// melts just as well), so that mineral is excluded from the reverse run at the temperature of the
// forward row where it first crystallised. Then the parent is found again oxide by oxide, and the
// minerals added back are the forward cumulate in its proportions. A reverse run that adds one
// mineral at a time runs off along the liquidus of whichever it started with (plagioclase to 99 %)
// and fails every figure here.
TEST(ReverseCotectic, RoundTripRecoversTheParentOfAForwardRun) {
  struct TCase {
    const char* name;
    double Pkbar;
    bool clinopyroxene;
  };
  const TCase cases[] = {
      {"olivine, plagioclase, 1 bar", 0.001, false},
      {"olivine, plagioclase, clinopyroxene, 1 bar", 0.001, true},
      {"olivine, plagioclase, clinopyroxene, 5 kbar", 5, true},
  };
  const std::pair<int, double> morb[] = {{oxSiO2, 49.5}, {oxTiO2, 1.0}, {oxAl2O3, 16.0}, {oxFe2O3, 1.0},
                                         {oxFeO, 7.8},   {oxMnO, 0.15}, {oxMgO, 9.5},    {oxCaO, 12.0},
                                         {oxNa2O, 2.4},  {oxK2O, 0.08}, {oxP2O5, 0.1},   {oxCr2O3, 0.05}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing::TempFolder("reverse_cotectic");
    auto setUp = [&](auto& run) {
      run.ClosedForOxygen();
      run.StartMelt().Val.fill(0);
      for (const auto& [oxide, wt] : morb) run.StartMelt().Val[static_cast<size_t>(oxide)] = wt;
      run.ctx->StartAssemblage.Parameters.pressure.value = c.Pkbar;
      Choose(*run.ctx, phPlagioclase, "Ariskin et al. 1993");
      if (c.clinopyroxene) Choose(*run.ctx, phClinopyroxene, "Ariskin et al. 1993");
    };
    TEngineRun<TFracThread> fw;
    setUp(fw);
    fw.Stop(40);
    fw.ctx->Parameters.output_conditions.IntofFrac = 5;
    fw.Prepare("Fractional");
    TFracThread& f = fw.RunWithTables(dir, "fw", true);
    ASSERT_TRUE(OtherMessages(fw.ui.Messages).empty()) << OtherMessages(fw.ui.Messages).front();
    const TAnalysis parent = f.ParentalMeltComposition();
    const TAnalysis& evolved = PhaseIn(f.Magma.Current, "Melt");
    // Where each mineral first crystallised: the forward run reports that step.
    std::map<int, double> joined;
    for (const auto& row : ReadTable(dir / "fw__.csv"))
      for (int m : {phPlagioclase, phClinopyroxene})
        if (!joined.count(m) && row.count(std::string(PhaseShortNames[m]) + "_%_cumulate") &&
            Number(row, std::string(PhaseShortNames[m]) + "_%_cumulate") > 0)
          joined[m] = Number(row, "Temperature");
    ASSERT_EQ(joined.size(), c.clinopyroxene ? 2u : 1u);

    TReverseRun rv;
    setUp(rv);
    const TReportedComposition start =
        ReportedComposition(TMoleConversions{}, evolved, "Melt", fw.run->State());
    rv.StartMelt().Val = start.Components.Val;
    TStopConditions& stop = rv.ctx->Parameters.stop_conditions;
    stop = TStopConditions{};
    stop.StopMgO = true;
    stop.LastMgO = MeltMgOwt(parent) - 1e-6;
    for (const auto& [m, T] : joined) {
      TMineralOptions& o = rv.ctx->MineralOptions[static_cast<size_t>(m - 1)];
      o.T_limit = true;
      o.LastT_lim = T;
    }
    rv.ctx->Parameters.output_conditions.IntofFrac = 5;
    rv.Prepare();
    TReverseThread& r = rv.RunWithTables(dir, "rv", false);
    ASSERT_TRUE(OtherMessages(rv.ui.Messages).empty()) << OtherMessages(rv.ui.Messages).front();
    EXPECT_FALSE(r.EndedEarly || r.Failed) << r.EndReason;

    // The parent, oxide by oxide (wt%; what was measured: within 0.002).
    TMoleConversions conv;
    TAnalysis found = PhaseIn(r.Magma.Current, "Melt"), want = parent;
    conv.atom_wt(found, "none");
    conv.atom_wt(want, "none");
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(found.Val[i], want.Val[i], 0.01) << OxideNames[i];
    // Its liquidus (measured: within 0.06 degrees).
    TReverseRun probe;
    setUp(probe);
    probe.StartMelt().Val =
        ReportedComposition(TMoleConversions{}, parent, "Melt", fw.run->State()).Components.Val;
    probe.Stop(0);
    TReverseThread& p = probe.Run();
    EXPECT_NEAR(r.Magma.Temperature[r.MinNum], p.Magma.Temperature[p.MinNum], 0.2);
    // The crystals added back: as much as crystallised, in the cumulate's proportions (measured:
    // within 0.02 % of the crystals).
    double forwardTotal = 0, reverseTotal = 0;
    for (int m : {phOlivine, phPlagioclase, phClinopyroxene}) {
      forwardTotal += f.Magma.per(m);
      reverseTotal += r.Magma.per(m);
    }
    EXPECT_NEAR(reverseTotal / r.Magma.per_eq(0), forwardTotal, 0.002);
    for (int m : {phOlivine, phPlagioclase, phClinopyroxene})
      EXPECT_NEAR(r.Magma.per(m) / reverseTotal * 100, f.Magma.per(m) / forwardTotal * 100, 0.2)
          << PhaseNames[m];

    // Every row of the reverse table past the first step adds the minerals on the cotectic
    // together: their shares make up the crystals, and their liquidus temperatures are the
    // cotectic's.
    const auto reverse = ReadTable(dir / "rv__.csv");
    ASSERT_GE(reverse.size(), 8u);
    for (const auto& row : reverse) {
      if (!(row.at("T_cotectic") != "N/A")) continue;
      double shares = 0;
      for (int m : {phOlivine, phPlagioclase, phClinopyroxene})
        if (row.count(std::string(PhaseShortNames[m]) + "_mix_%"))
          shares += Number(row, std::string(PhaseShortNames[m]) + "_mix_%");
      EXPECT_NEAR(shares, 100, 1e-6);
      EXPECT_NEAR(Number(row, "T_cotectic"), Number(row, "Temperature"), 0.05);
    }
    fs::remove_all(dir);
  }
}

// Two minerals of fixed composition whose liquidus temperatures are linear in the melt's Mg and Ca
// (forsterite: T = a + kMg Mg; anorthite: T = b + kCa Ca, gram-atoms per 100 g), both on the
// liquidus of the starting melt. Adding x of a mix of a share w of forsterite (Mg content MgA) and
// 1 - w of anorthite (Ca content CaB) to p of melt moves Mg by x (w MgA - Mg) / (p + x) and Ca by
// x ((1 - w) CaB - Ca) / (p + x); the two liquidus temperatures rise together when
// kMg (w MgA - Mg) = kCa ((1 - w) CaB - Ca), that is
//   w = (kMg Mg + kCa (CaB - Ca)) / (kMg MgA + kCa CaB),
// the same all the way, since kMg Mg - kCa Ca = b - a stays put on the cotectic. Worked out here
// from the formulas, not from the engine. Starting with anorthite a little below the liquidus (a
// forward run that crystallised the minerals one step at a time leaves them so) it joins at once;
// starting 10 degrees below, out of reach of a step, forsterite is added alone.
TEST(ReverseCotectic, FakeMineralsTakeTheProportionsWorkedOutByHand) {
  struct TCase {
    const char* name;
    double anorthiteBelow;  // K below the forsterite liquidus at the start
    bool cotectic;
  };
  const TCase cases[] = {{"on the cotectic", 0, true},
                         {"a hundredth of a degree below", 0.01, true},
                         {"ten degrees below", 10, false}};
  const double kMg = 1500, kCa = 1000, T0 = 1500;
  auto content = [](const std::vector<std::pair<int, double>>& formula, int oxide) {
    double mass = 0, oxygen = 0, n = 0;
    for (const auto& [o, k] : formula) {
      mass += k * CationMasses[static_cast<size_t>(o)];
      oxygen += k * OxygenPerCation[static_cast<size_t>(o)];
      if (o == oxide) n = k;
    }
    return n * 100 / (mass + oxygen * VolatileMasses[volO]);
  };
  const double MgA = content(ForsteriteFormula, oxMgO), CaB = content(AnorthiteFormula, oxCaO);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting melt as the engine holds it (closed for oxygen: only normalised).
    TReverseRun probe;
    probe.ClosedForOxygen();
    probe.Stop(0);
    const TAnalysis start = probe.Run().StartMelt();
    const double Mg = start.Val[oxMgO], Ca = start.Val[oxCaO];

    TReverseRun r;
    r.ClosedForOxygen();
    r.Stop(3);
    r.Prepare();
    r.Install(phOlivine,
              std::make_unique<TFakeMineral>(phOlivine, ForsteriteFormula, T0 - kMg * Mg, kMg, oxMgO));
    r.Install(phPlagioclase, std::make_unique<TFakeMineral>(phPlagioclase, AnorthiteFormula,
                                                            T0 - c.anorthiteBelow - kCa * Ca, kCa, oxCaO));
    TReverseThread& w = r.Run();
    ASSERT_TRUE(r.ui.Messages.empty()) << r.ui.Messages.front();
    EXPECT_FALSE(w.EndedEarly || w.Failed) << w.EndReason;
    EXPECT_NEAR(w.AddedFraction(), 0.03, 1e-3);
    const double fo = w.Magma.per(phOlivine), an = w.Magma.per(phPlagioclase);
    if (!c.cotectic) {
      EXPECT_EQ(an, 0);
      EXPECT_EQ(w.LastMixCount(), 1);
      continue;
    }
    const double share = (kMg * Mg + kCa * (CaB - Ca)) / (kMg * MgA + kCa * CaB);
    EXPECT_NEAR(fo / (fo + an), share, 1e-3);
    EXPECT_EQ(w.LastMixCount(), 2);
    EXPECT_NEAR(w.LastMix()[phOlivine], share, 1e-4);
    // Both still on one liquidus (the step moves each by about 0.01 degrees).
    EXPECT_NEAR(w.Magma.Temperature[phOlivine], w.Magma.Temperature[phPlagioclase], 1e-3);
    EXPECT_TRUE(r.Reported("Added together on the cotectic at T="));
  }
}

// A mineral leaves the mix when no positive share keeps it on the liquidus with the others:
// forsterite and a spinel (MgAl2O4) whose liquidus both rise with the melt's Mg, the spinel's
// faster. Every mix of the two adds Mg (both hold more than the melt), so the spinel's liquidus
// always gains on the forsterite's: after the first step forsterite is never added again.
TEST(ReverseCotectic, AMineralThatCannotStayOnTheLiquidusLeaves) {
  TReverseRun probe;
  probe.ClosedForOxygen();
  probe.Stop(0);
  const double Mg = probe.Run().StartMelt().Val[oxMgO];
  TReverseRun r;
  r.ClosedForOxygen();
  r.Stop(3);
  r.Prepare();
  r.Install(phOlivine,
            std::make_unique<TFakeMineral>(phOlivine, ForsteriteFormula, 1500 - 1000 * Mg, 1000, oxMgO));
  r.Install(phPlagioclase,
            std::make_unique<TFakeMineral>(phPlagioclase, SpinelFormula, 1500 - 3000 * Mg, 3000, oxMgO));
  TReverseThread& w = r.Run();
  ASSERT_TRUE(r.ui.Messages.empty()) << r.ui.Messages.front();
  EXPECT_FALSE(w.EndedEarly || w.Failed) << w.EndReason;
  EXPECT_NEAR(w.AddedFraction(), 0.03, 1e-3);
  const double s = r.ctx->Parameters.CalcStep / 100;
  EXPECT_LE(w.Magma.per(phOlivine), s / (1 - s) * (1 + 1e-9));
  EXPECT_NEAR(w.Magma.per(phPlagioclase) + w.Magma.per(phOlivine), w.Magma.per_eq(0) - 1, 1e-12);
  EXPECT_EQ(w.LastMixCount(), 1);
  EXPECT_EQ(w.LastMix()[phPlagioclase], 1);
  EXPECT_GT(w.Magma.Temperature[phPlagioclase], w.Magma.Temperature[phOlivine] + 1);
}

// ---- Steps and stops ----

// "Final degree of fractionation" counts the crystals added as a fraction of the melt they make:
// 20 % is reached when the melt is 1.25 times the starting melt, at the first step that gets there.
TEST(ReverseStops, AddedFractionOfTheCurrentMelt) {
  TReverseRun r;
  r.ClosedForOxygen();
  r.Stop(20);
  TReverseThread& w = r.Run();
  const double s = r.ctx->Parameters.CalcStep / 100;
  EXPECT_GE(w.Magma.per_eq(0), 1.25 - 1e-12);
  EXPECT_LT(w.Magma.per_eq(0) * (1 - s), 1.25);  // one step earlier it was not there yet
  EXPECT_NEAR(w.AddedFraction(), 0.2, s);
  EXPECT_NEAR(w.Magma.per_eq(0), 1 + w.Magma.per(phOlivine),
              1e-12);  // a closed system: the melt is start + olivine
  EXPECT_TRUE(r.Reported("The final composition:"));
}

// The same mineral added back as a silicate and as an oxide: the oxide takes steps a hundred times
// smaller, so a hundred times more of them to the same added fraction, each adding s / 100 of the
// melt it joins.
TEST(ReverseSteps, OxidesAreAddedInStepsAHundredTimesSmaller) {
  long steps[2] = {0, 0};
  for (int m : {phOlivine, phSpinel}) {
    SCOPED_TRACE(PhaseNames[static_cast<size_t>(m)]);
    TReverseRun r;
    r.ClosedForOxygen();
    r.Stop(2);
    r.Prepare();
    r.Deselect(phOlivine);
    r.Install(m, std::make_unique<TFakeMineral>(m, SpinelFormula, 2000));
    TReverseThread& w = r.Run();
    ASSERT_TRUE(r.ui.Messages.empty()) << r.ui.Messages.front();
    const double s = r.ctx->Parameters.CalcStep / 100 / (m == phSpinel ? 100 : 1);
    steps[m == phSpinel] = w.StepCount();
    // Every step added s of the new melt: the melt grew by 1 / (1 - s) each time.
    EXPECT_NEAR(w.Magma.per_eq(0), std::pow(1 - s, -static_cast<double>(w.StepCount())), 1e-9);
    EXPECT_NEAR(w.Magma.per(m), w.Magma.per_eq(0) - 1, 1e-10);
  }
  EXPECT_NEAR(static_cast<double>(steps[1]) / static_cast<double>(steps[0]), 100, 1);
}

// ---- Pressure paths ----

// The pressure rises with the melt: by dP/dT for each whole degree the liquidus has risen since the
// last change, or along the steps by the fraction of crystals added (1 kbar at 0 %, 3 kbar at
// 20 %: 2 kbar at 10 %).
TEST(ReversePressure, FollowsTheTemperatureOrTheAddedFraction) {
  {
    SCOPED_TRACE("dP/dT");
    TReverseRun r;
    r.ClosedForOxygen();
    r.Stop(5);
    TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
    p.value = 1;
    p.Pressure_Grad = true;
    p.dPdT = 10;
    r.Prepare();
    const double T0 = [&] {
      // The liquidus of the starting melt, from a run that adds nothing.
      TReverseRun probe;
      probe.ClosedForOxygen();
      probe.Stop(0);
      probe.ctx->StartAssemblage.Parameters.pressure.value = 1;
      return probe.Run().Magma.Temperature[phOlivine];
    }();
    TReverseThread& w = r.Run();
    const double rise = w.Magma.Temperature[phOlivine] - T0;
    ASSERT_GT(rise, 20);
    const double P = w.Magma.Current.Parameters.pressure.value;
    // Whole degrees only: the last part of a degree (and the last step's rise) is still to come.
    EXPECT_LE(P, 1000 + 10 * rise + 1e-6);
    EXPECT_GE(P, 1000 + 10 * (rise - 1.5));
  }
  {
    SCOPED_TRACE("steps");
    TReverseRun r;
    r.ClosedForOxygen();
    r.Stop(10);
    TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
    p.value = 1;
    p.Pressure_step = true;
    p.steps[0] = {1, 0};
    p.steps[1] = {3, 20};
    TReverseThread& w = r.Run();
    EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 1000 + 2000 * w.AddedFraction() / 0.2, 1e-6);
    EXPECT_NEAR(w.Magma.Current.Parameters.pressure.value, 2000, 1);
    EXPECT_TRUE(r.Reported("   During calculations Pressure is increased at 20 % crystals added to 3 kbars"));
  }
}

// ---- Exclusions ----

// Plagioclase whose liquidus rises as anorthite is added back (with the melt's Ca) is on the
// liquidus first; once that liquidus reaches its T limit it is excluded and olivine is added from
// then on. Olivine's own limit does nothing: olivine is never excluded.
TEST(ReverseExclusions, AMineralStopsBeingAddedAtItsTemperatureLimit) {
  TReverseRun r;
  r.ClosedForOxygen();
  r.Stop(8);
  r.ctx->Parameters.output_conditions.IntofFrac = 100;
  TMineralOptions& plg = r.ctx->MineralOptions[phPlagioclase - 1];
  plg.T_limit = true;
  plg.LastT_lim = 1270;  // degrees C
  TMineralOptions& ol = r.ctx->MineralOptions[phOlivine - 1];
  ol.T_limit = true;
  ol.LastT_lim = 1000;
  r.Prepare();
  // About 1250 C for the default melt's 0.214 gram-atoms of Ca, rising 50 degrees per 0.01.
  r.Install(phPlagioclase, std::make_unique<TFakeMineral>(phPlagioclase, AnorthiteFormula,
                                                          1250 + 273.15 - 5000 * 0.21375, 5000, oxCaO));
  TReverseThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  EXPECT_TRUE(w.Excluded[phPlagioclase]);
  EXPECT_FALSE(w.Excluded[phOlivine]);
  EXPECT_GT(w.Magma.per(phPlagioclase), 0);
  EXPECT_GT(w.Magma.per(phOlivine), 0);
  ASSERT_TRUE(r.Reported("Plagioclase will be excluded from calculations after this step"));
  // The block of the step that excluded it is at the limit (and the one plagioclase step after it
  // is the last: its temperature was below 1271 C).
  bool excluded = false;
  for (const auto& l : r.ui.Report) {
    if (l == "Plagioclase will be excluded from calculations after this step") excluded = true;
    if (excluded && l.rfind("T=", 0) == 0) {
      const double T = std::stod(l.substr(2));
      EXPECT_GE(T, 1270.0);
      EXPECT_LT(T, 1271.0);
      EXPECT_NE(l.find("(Plg)"), std::string::npos) << l;
      break;
    }
  }
  // After the exclusion only olivine was added: plagioclase is what it was one step later.
  const double s = r.ctx->Parameters.CalcStep / 100;
  EXPECT_LT(w.Magma.per(phPlagioclase), 0.08);
  EXPECT_NEAR(w.Magma.per_eq(0), 1 + w.Magma.per(phPlagioclase) + w.Magma.per(phOlivine), 1e-12);
  EXPECT_GT(w.Magma.per(phOlivine), 10 * s);
}

// ---- Mass balance ----

// Every element of the melt now is the starting melt's plus what was added back: minerals with
// their followed traces and volatiles, and in a buffered run the oxygen the buffer gave (which is
// then the only difference).
class ReverseMassBalance : public ::testing::TestWithParam<bool> {};

TEST_P(ReverseMassBalance, AddedEqualsFinalMinusStart) {
  const bool closed = GetParam();
  TReverseRun r;
  if (closed) r.ClosedForOxygen();
  r.Stop(12);
  const int ni = TraceIndex("Ni"), la = TraceIndex("La");
  r.StartMelt().Trace_elements[static_cast<size_t>(ni)].value = 150;
  r.StartMelt().Trace_elements[static_cast<size_t>(la)].value = 10;
  r.StartMelt().Volatiles[volCl].value = 500;
  r.ctx->TraceIndices = {ni + 1, la + 1};
  r.ctx->VolatileIndices = {volCl + 1};
  r.ctx->DValues[phOlivine - 1][static_cast<size_t>(ni)] = 8;
  r.ctx->DValues[phOlivine - 1][static_cast<size_t>(la)] = 0;
  TReverseThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  const TAnalysis& melt = PhaseIn(w.Magma.Current, "Melt");
  const TAnalysis& start = w.StartMelt();
  const TAnalysis& added = w.AddedElements();
  auto expect = [&](double final, double begin, double add, const std::string& label) {
    EXPECT_NEAR(final * w.Magma.per_eq(0) - begin, add,
                1e-9 * std::max(std::fabs(final * w.Magma.per_eq(0)), 1e-6))
        << label;
  };
  for (size_t i = 0; i < NOxides; ++i)
    if (closed || (i != oxFe2O3 && i != oxFeO))
      expect(melt.Val[i], start.Val[i], added.Val[i], CationNames[i]);
  // A buffer sets the split of the iron between Fe3+ and Fe2+, not its amount.
  expect(melt.Val[oxFe2O3] + melt.Val[oxFeO], start.Val[oxFe2O3] + start.Val[oxFeO],
         added.Val[oxFe2O3] + added.Val[oxFeO], "Fe");
  for (size_t t : {static_cast<size_t>(ni), static_cast<size_t>(la)})
    expect(melt.Trace_elements[t].value, start.Trace_elements[t].value, added.Trace_elements[t].value,
           TraceElementNames[t]);
  expect(melt.Volatiles[volCl].value, start.Volatiles[volCl].value, added.Volatiles[volCl].value, "Cl");
  const double O = melt.Volatiles[volO].value * w.Magma.per_eq(0) - start.Volatiles[volO].value -
                   added.Volatiles[volO].value;
  if (closed) {
    EXPECT_NEAR(O, 0, 1e-9);
    EXPECT_NEAR(w.MeltMassGained(), 0, 1e-12);
  } else {
    // The buffer gave (or took) the oxygen, and nothing else: its mass is what the melt gained.
    EXPECT_GT(std::fabs(O), 1e-6);
    EXPECT_NEAR(O * VolatileMasses[volO] / 100, w.MeltMassGained(), 1e-9);
  }
  // Ni (D 8) went back into the melt with the olivine; La (no D) did not.
  EXPECT_GT(added.Trace_elements[static_cast<size_t>(ni)].value, 0);
  EXPECT_EQ(added.Trace_elements[static_cast<size_t>(la)].value, 0);
}

INSTANTIATE_TEST_SUITE_P(ClosedAndBuffered, ReverseMassBalance, ::testing::Bool());

// A melt that is to stay fluid saturated takes back, with the olivine, the fluid it would have
// exsolved: at every step its saturation pressure is back at the pressure, and the H and C of the
// fluid are in the balance.
TEST(ReverseSaturation, FluidIsAddedBackToKeepTheMeltSaturated) {
  TReverseRun r;
  r.ClosedForOxygen();
  r.Stop(3);
  r.StartMelt().Volatiles[volH].value = 0.5;      // wt% H2O
  r.StartMelt().Volatiles[volCplus].value = 300;  // ppm CO2
  r.ctx->VolatileIndices = {volH + 1, volCplus + 1};
  r.ctx->StartAssemblage.Parameters.pressure.value = 1;  // kbar
  r.ctx->Parameters.H2Osaturated = true;
  Choose(*r.ctx, phFluid, "Iacono-Marziano et al 2012");
  TReverseThread& w = r.Run();
  ASSERT_TRUE(OtherMessages(r.ui.Messages).empty()) << OtherMessages(r.ui.Messages).front();
  EXPECT_GT(w.Magma.per(phFluid), 0);
  EXPECT_TRUE(w.num[phFluid]);
  // Saturated at 1 kbar to the model's precision.
  TModel* sat = r.run->Registry().Resolve(w.Param.ModFor_Fluid_Saturation);
  ASSERT_NE(sat, nullptr);
  double Psat = 0;
  sat->Get_Sat_Pressure(w.Magma.Current, w.Magma.Temperature[w.MinNum], Psat);
  EXPECT_LT(std::fabs(Psat - 1000), 3 * sat->Pressure_Calc_Precision) << Psat;
  const TAnalysis& melt = PhaseIn(w.Magma.Current, "Melt");
  for (int v : {volH, volCplus, volO})
    EXPECT_NEAR(melt.Volatiles[static_cast<size_t>(v)].value * w.Magma.per_eq(0) -
                    w.StartMelt().Volatiles[static_cast<size_t>(v)].value,
                w.AddedElements().Volatiles[static_cast<size_t>(v)].value, 1e-9)
        << VolatileNames[static_cast<size_t>(v)];
  EXPECT_NEAR(w.Magma.per_eq(0), 1 + w.Magma.per(phOlivine) + w.Magma.per(phFluid), 1e-12);
}

// A melt that is to stay sulfide saturated takes back the sulfide that would have separated: its
// S2- is back at the sulfide saturation content after every step.
TEST(ReverseSaturation, SulfideIsAddedBackToKeepTheMeltSaturated) {
  TReverseRun r;
  r.ClosedForOxygen();
  r.Stop(3);
  r.StartMelt().Volatiles[volSminus].value = 1200;  // ppm S
  r.ctx->VolatileIndices = {volSminus + 1};
  r.ctx->Parameters.Sulfide_saturated = true;
  Choose(*r.ctx, phSulfide, "Fe Sulfide");
  TReverseThread& w = r.Run();
  // The melt taken as sulfide-saturated is brought up to its saturation content first, and says so.
  ASSERT_EQ(OtherMessages(r.ui.Messages).size(), 1u);
  EXPECT_NE(OtherMessages(r.ui.Messages).front().find("ppm S put in"), std::string::npos)
      << OtherMessages(r.ui.Messages).front();
  EXPECT_GT(w.Magma.per(phSulfide), 0);
  TModel* sat = r.run->Registry().Resolve(w.Param.ModFor_S_Saturation);
  double SCSS = 0;
  sat->getMeltS(w.Magma.Current, w.Magma.Temperature[w.MinNum],
                w.Magma.Current.Parameters.pressure.value / 1000, SCSS);
  const TAnalysis& melt = PhaseIn(w.Magma.Current, "Melt");
  EXPECT_NEAR(melt.Volatiles[volSminus].value, SCSS, 0.01 * SCSS);
  // Sulfur and iron change their valence with the redox of the melt (S2- oxidised to S6+ takes its
  // electrons from Fe3+), but not their amounts.
  const TAnalysis& start = w.StartMelt();
  const TAnalysis& added = w.AddedElements();
  auto S = [](const TAnalysis& a) { return a.Volatiles[volSminus].value + a.Volatiles[volSplus].value; };
  auto Fe = [](const TAnalysis& a) { return a.Val[oxFeO] + a.Val[oxFe2O3]; };
  EXPECT_NEAR(S(melt) * w.Magma.per_eq(0) - S(start), S(added), 1e-9);
  EXPECT_NEAR(Fe(melt) * w.Magma.per_eq(0) - Fe(start), Fe(added), 1e-9);
  EXPECT_NEAR(w.Magma.per_eq(0), 1 + w.Magma.per(phOlivine) + w.Magma.per(phSulfide), 1e-12);
}

// ---- A melt without a liquidus ----

// When no chosen model gives the melt a liquidus (every one fails, at once or later, or finds no
// root in its range) the run ends with the message of no minerals left, never stepping on.
TEST(ReverseNoLiquidus, EndsWithNoMineralsLeft) {
  struct TCase {
    const char* name;
    int failAfter;
    bool noRoot;
    bool startsWritten;  // the failure comes after the start block: the run ended early
  };
  const TCase cases[] = {
      {"every model fails at once", 0, false, false},
      {"every model finds no root", -1, true, false},
      {"the only model fails later", 400, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TReverseRun r;
    r.ClosedForOxygen();
    r.Prepare();
    TFakeMineral* ol = r.Install(phOlivine, std::make_unique<TFakeMineral>(phOlivine, SpinelFormula, 1500));
    ol->FailAfter = c.failAfter;
    ol->NoRoot = c.noRoot;
    TReverseThread& w = r.Run();
    ASSERT_EQ(r.ui.Messages.size(), 1u);
    EXPECT_EQ(r.ui.Messages[0],
              "No minerals left in calculations with MagmarinDefault. Calculation aborted.");
    EXPECT_EQ(w.EndedEarly, c.startsWritten);
    EXPECT_EQ(w.Failed, !c.startsWritten);
    EXPECT_LT(w.StepCount(), 400);
  }
}

// A stop the melt cannot reach (MgO above the added mineral's own) does not run for ever: the run
// ends early once the melt is 99 % added crystals.
TEST(ReverseStops, AnUnreachableStopEndsEarly) {
  TReverseRun r;
  r.ClosedForOxygen();
  TStopConditions& s = r.ctx->Parameters.stop_conditions;
  s = TStopConditions{};
  s.StopMgO = true;
  s.LastMgO = 60;
  r.ctx->Parameters.CalcStep = 2;
  TReverseThread& w = r.Run();
  EXPECT_TRUE(w.EndedEarly);
  EXPECT_NE(w.EndReason.find("no stop condition is met"), std::string::npos) << w.EndReason;
  EXPECT_GE(w.AddedFraction(), 0.99);
  EXPECT_TRUE(r.Reported("The final composition:"));
}

// Olivine added back to a basalt under Danyushevsky (2001), whose calibration holds basaltic melts
// (MgO up to 18 wt%): once the melt leaves it, no chosen model speaks for the melt any more, and
// the run ends early there with the reason instead of going on to 99 % added crystals.
TEST(ReverseStops, LeavingEveryCalibrationEndsEarly) {
  TReverseRun r;
  r.ClosedForOxygen();
  Choose(*r.ctx, phOlivine, "Danyushevsky 2001");
  TStopConditions& s = r.ctx->Parameters.stop_conditions;
  s = TStopConditions{};
  s.StopMgO = true;
  s.LastMgO = 60;
  r.ctx->Parameters.CalcStep = 2;
  TReverseThread& w = r.Run();
  EXPECT_TRUE(w.EndedEarly);
  EXPECT_EQ(w.EndReason.rfind(
                "the melt left the calibration of every chosen model (Danyushevsky 2001 (Olivine): MgO ", 0),
            0u)
      << w.EndReason;
  EXPECT_LT(w.AddedFraction(), 0.99);
  const TAnalysis& melt = PhaseIn(w.Magma.Current, "Melt");
  const double MgO = melt.Val[oxMgO] * (CationMasses[oxMgO] + VolatileMasses[volO]);
  EXPECT_GT(MgO, 17);  // it ends where it crosses the bound, about 18 wt% of the melt as it stands
  EXPECT_LT(MgO, 21);
}

// Plagioclase alone added back to a basalt drives the melt towards the plagioclase itself (Al2O3
// near 34 and CaO 19 wt% at 99 % added, at 1586 degrees C), a liquid no experiment ever quenched:
// the run ends early where the melt, free of volatiles, passes Al2O3 26 wt% (the glasses of the
// shipped experiments reach 23.2), with the reason.
TEST(ReverseStops, AMeltNoNaturalLiquidResemblesEndsEarly) {
  TReverseRun r;
  r.ClosedForOxygen();
  Choose(*r.ctx, phPlagioclase, "Ariskin et al. 1993");
  r.ctx->SelectedMineralModels[phOlivine - 1] = {};
  r.ctx->SelectedMineralModels[phClinopyroxene - 1] = {};
  r.Stop(99);
  r.ctx->Parameters.CalcStep = 0.5;
  TReverseThread& w = r.Run();
  EXPECT_TRUE(w.EndedEarly);
  EXPECT_EQ(w.EndReason.rfind("the melt became one no natural silicate liquid resembles (Al2O3 ", 0), 0u)
      << w.EndReason;
  EXPECT_LT(w.AddedFraction(), 0.9);
  // The melt as it stands, free of volatiles, in wt% of the oxides.
  const TAnalysis& melt = PhaseIn(w.Magma.Current, "Melt");
  std::array<double, NOxides> wt{};
  double sum = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    wt[i] = melt.Val[i] * (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]);
    sum += wt[i];
  }
  EXPECT_GT(wt[oxAl2O3] * 100 / sum, 26);  // it ends where it crosses the bound, within a step of it
  EXPECT_LT(wt[oxAl2O3] * 100 / sum, 27);
  EXPECT_LT(wt[oxCaO] * 100 / sum, 18);
}

// The reverse run converts its settings into engine units in a type of their own as the forward
// run does: the settings it was given, its exclusion limits and its pressure path keep the user's
// units (°C, per cent, kbar) through a run that passes a step of the path.
TEST(ReverseSettings, ARunLeavesTheSettingsInTheUsersUnits) {
  TReverseRun r;
  TMineralOptions& plagioclase = r.ctx->MineralOptions[phPlagioclase - 1];
  plagioclase.T_limit = true;
  plagioclase.LastT_lim = 1250;
  TPressureSettings& p = r.ctx->StartAssemblage.Parameters.pressure;
  p.value = 2;
  p.Pressure_step = true;
  p.steps[0] = {2, 0};
  p.steps[1] = {3, 4};
  const TPressureSettings path = p;
  r.Prepare();
  const TParameters given = r.run->State().ThreadParameters;
  const TSetOfMineralOptions givenMinerals = r.run->State().MineralOptions;
  TReverseThread& w = r.Run();
  ASSERT_FALSE(w.Failed) << w.EndReason;
  EXPECT_EQ(w.Param, given);
  EXPECT_EQ(r.run->State().MineralOptions, givenMinerals);
  EXPECT_EQ(w.Settings.Mineral_Options[phPlagioclase - 1].LastT_lim, 1250 + 273.15);
  EXPECT_EQ(w.Current_Assemblage.Parameters.pressure.steps, path.steps);
  EXPECT_TRUE(w.Current_Assemblage.Parameters.pressure.Pressure_step);
}

}  // namespace
}  // namespace magmarin
