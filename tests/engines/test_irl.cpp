// Melt inclusion reconstruction: a round trip through a post-entrapment history simulated with the
// olivine model alone, the first equilibration and the two FeO* branches, the result kept in
// LAST_RES.DAT, every olivine model and the olivine Kd option, failing inclusions of a data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/irl.h"
#include "models/models_ol.h"
#include "models/registry.h"
#include "results/last_result.h"
#include "tests/engines/other_messages.h"
#include "tests/temp_files.h"

namespace magmarin {
using test::OtherMessages;
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;

// A primitive basalt, oxides wt%, with its iron as FeO only.
TAnalysis Basalt(const std::string& name = "Basalt") {
  TAnalysis m = EmptyAnalysis();
  m.Phase = "Melt";
  m.Name = name;
  const double ox[NOxides] = {49.5, 1.0, 15.5, 0, 9.0, 0.15, 10.0, 11.5, 2.4, 0.3, 0.1, 0.06};
  for (size_t i = 0; i < NOxides; ++i) m.Val[i] = ox[i];
  return m;
}

double OlivineFreeOxides(const TAnalysis& components) {
  return components.Val[oxTiO2] + components.Val[oxAl2O3] + components.Val[oxNa2O] + components.Val[oxK2O] +
         components.Val[oxP2O5];
}

// One inclusion reconstructed by a worker called directly, on a context whose redox is a constant
// Fe2+/Fe3+ of 9 unless a test changes it.
struct TIronLossRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  std::unique_ptr<TCalculation> run;
  std::unique_ptr<TIronLossThread> worker;
  std::vector<TIronLossRecord> stages;  // FO_CALC, FEO*, ... at the end of stages 1, 2, 3
  std::vector<TAnalysis> stageMelts;    // the melt (element form) at the end of each stage

  TIronLossRun() {
    TFugacity_control& f = ctx->Parameters.fugacity;
    f.buffer = f.Fe3Fo = f.Fe3_separate = false;
    f.Fe_ratio = true;
    f.Fe2_Fe3_const = 9;
    ctx->StartAssemblage.Data.assign(1, Basalt());
    ctx->StartAssemblage.Name = "Basalt";
  }
  TIronLossThread& Run(double hostFo, double finalFeO) {
    ctx->StartAssemblage.MI_param.Host_comp = hostFo;
    ctx->StartAssemblage.MI_param.Final_Fe = finalFeO;
    run = std::make_unique<TCalculation>(*ctx, "IronLoss");
    worker = std::make_unique<TIronLossThread>(run->Registry());
    worker->Current_Assemblage = run->StartAssemblage;
    worker->FirstAnalysis = true;
    stages.clear();
    stageMelts.clear();
    worker->OnIronLossStage = [this](int, const TIronLossThread& w) {
      TIronLossRecord r;
      r.FO_CALC = w.fo * 100;
      r.FEO_star = TIronLossThread::FeOStar(w.Melt());
      r.OL_PER = w.OlPerc * 100;
      r.T_RUN = w.T_run;
      stages.push_back(r);
      stageMelts.push_back(w.Melt());
    };
    worker->Run();
    return *worker;
  }
  std::string Messages() const {
    std::string s;
    for (const std::string& m : ui.Messages) s += m + "\n";
    return s;
  }
};

// ---- A post-entrapment history simulated with the olivine model alone ----

// The olivine on the liquidus of a melt (element form), worked out without the engine: the melt's
// iron split 9:1 into Fe2+ and Fe3+ (the constant ratio of the runs), its oxygen following its
// cations, 100 g; then the olivine model's liquidus temperature and olivine at 1 bar.
struct TMeltAndOlivine {
  TAnalysis Melt, Olivine;
  double T = 0, Fo = 0;
};

TMeltAndOlivine OlivineOf(TModel& model, TAnalysis melt) {
  TMoleConversions conv;
  const double fe = melt.Val[oxFeO] + melt.Val[oxFe2O3];
  melt.Val[oxFe2O3] = fe / 10;
  melt.Val[oxFeO] = fe - fe / 10;
  conv.Calculate_O_atomic(melt);
  conv.atom_wt(melt, "none");
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt, "none");
  TAssemblage a = MakeEmptyAssemblage();
  a.Name = "History";
  a.Parameters.pressure.value = 1;
  a.Data.assign(1, melt);
  TMeltAndOlivine r;
  model.Get_Temperature(a, "IronLoss", r.T);
  model.Get_Mineral_Composition(a, r.T, r.Fo);
  r.Melt = a.Data[static_cast<size_t>(FindPhase(a, "Melt"))];
  r.Olivine = a.Data[static_cast<size_t>(FindPhase(a, "Olivine"))];
  return r;
}

// The melt after exchanging Fe2+ for Mg (gram-atoms per 100 g) until its liquidus olivine has
// Fo = fo, by bisection on the amount exchanged.
TMeltAndOlivine ExchangedTo(TModel& model, const TAnalysis& melt, double fo) {
  double lo = -0.9 * melt.Val[oxFeO], hi = 0.9 * melt.Val[oxMgO];  // Fe gained; Fo falls as it grows
  TMeltAndOlivine r;
  for (int i = 0; i < 80; ++i) {
    const double d = (lo + hi) / 2;
    TAnalysis m = melt;
    m.Val[oxFeO] += d;
    m.Val[oxMgO] -= d;
    r = OlivineOf(model, m);
    (r.Fo > fo ? lo : hi) = d;
  }
  return r;
}

TAnalysis Components(const TAnalysis& elements, const std::string& name, const TRunState& state) {
  TMoleConversions conv;
  TAnalysis c = elements;
  conv.Convert_to_Components(c, "Melt", state);
  c.Phase = "Melt";
  c.Name = name;
  return c;
}

// A melt in equilibrium with Fo 88 olivine is trapped; 8 % of it crystallises as that olivine on
// the walls, and the melt left re-equilibrates with the host by giving Fe for Mg until its olivine
// is Fo 88 again, losing some 2 wt% FeO*. The reconstruction of the glass so made, with host Fo 88
// and the trapped melt's FeO*, returns the trapped melt.
//
// Tolerances: the reconstruction stops at the first fine FeO* step (3e-4 of olivine, with its Fe
// for Mg exchange) that reaches the target, and its Fo comes within one exchange of 2.3e-6
// gram-atoms of the host's. An FeO* step moves FeO* by about 0.01 wt% and the melt's other oxides
// by 3e-4 of their amount or less: every oxide within 0.02 wt%, FeO* within 0.015 wt% above the
// target.
TEST(IronLoss, RoundTripThroughPostEntrapmentCrystallisationAndIronLoss) {
  TIronLossRun t;
  t.ctx->SyncRunState();
  TModel& ford = *t.ctx->Registry().MineralSet(phOlivine).At(0);
  TMoleConversions conv;
  TAnalysis basalt = Basalt();
  conv.Convert_to_Elements(basalt);
  conv.sum100(basalt, false, 0, "none");
  conv.wt_atom(basalt, "none");

  const TMeltAndOlivine trapped = ExchangedTo(ford, basalt, 0.88);
  ASSERT_NEAR(trapped.Fo, 0.88, 1e-8);  // the liquidus search's resolution
  TAnalysis walls = trapped.Melt;       // 8 % of the olivine crystallised on the walls
  for (size_t i = 0; i < NOxides; ++i)
    walls.Val[i] = (trapped.Melt.Val[i] - 0.08 * trapped.Olivine.Val[i]) / 0.92;
  walls.Volatiles[volO].value =
      (trapped.Melt.Volatiles[volO].value - 0.08 * trapped.Olivine.Volatiles[volO].value) / 0.92;
  const TMeltAndOlivine glass = ExchangedTo(ford, walls, 0.88);
  ASSERT_NEAR(glass.Fo, 0.88, 1e-8);

  const TRunState& state = t.ctx->Registry().State;
  const TAnalysis trappedMelt = Components(trapped.Melt, "Trapped", state);
  const TAnalysis measured = Components(glass.Melt, "MI-1", state);
  const double targetFeO = TIronLossThread::FeOStar(trapped.Melt);
  ASSERT_LT(TIronLossThread::FeOStar(glass.Melt), targetFeO - 1.5);  // the glass lost iron

  t.ctx->StartAssemblage.Data.assign(1, measured);
  t.ctx->StartAssemblage.Name = "MI-1";
  TIronLossThread& w = t.Run(88, targetFeO);
  ASSERT_TRUE(w.Reconstructed()) << t.Messages();
  EXPECT_LE(w.FirstEquilibrationSteps(), 1);  // the glass is already in equilibrium with Fo 88
  EXPECT_EQ(w.FeOBranch(), 1);
  const TIronLossRecord& r = w.Record();
  for (size_t i = 0; i < NOxides; ++i)
    EXPECT_NEAR(r.Melt.Components.Val[i], trappedMelt.Val[i], 0.02) << OxideNames[i];
  EXPECT_GE(r.FEO_star, targetFeO);
  EXPECT_LT(r.FEO_star, targetFeO + 0.015);
  EXPECT_NEAR(r.FO_CALC, 88, 1e-3);
  EXPECT_NEAR(r.T_CALC, trapped.T - 273.15, 0.5);
  // Olivine-free oxides are concentrated by the olivine taken away and the iron lost: the
  // correction coefficient restores them.
  EXPECT_NEAR(r.CORR_COEF, OlivineFreeOxides(trappedMelt) / OlivineFreeOxides(measured), 1e-3);
  EXPECT_LT(r.OL_PER, -8);  // olivine added back: 8 % of the trapped melt is 8.7 % of the glass
  EXPECT_GT(r.OL_PER, -9.5);
}

// ---- First equilibration ----

TEST(IronLoss, AHostFoEqualToTheInclusionsOwnOlivineSkipsTheFirstEquilibration) {
  TIronLossRun t;
  t.Run(88, 9);
  ASSERT_FALSE(t.stages.empty());
  const double own = t.stages[0].FO_CALC;  // Fo of the measured inclusion's olivine, %
  ASSERT_GT(std::fabs(own - 88), 0.1);
  EXPECT_GT(t.worker->FirstEquilibrationSteps(), 0);

  TIronLossThread& w = t.Run(own, 9);
  ASSERT_TRUE(w.Reconstructed()) << t.Messages();
  ASSERT_EQ(t.stages.size(), 3u);
  EXPECT_EQ(w.FirstEquilibrationSteps(), 0);
  EXPECT_EQ(t.stageMelts[0].Val, t.stageMelts[1].Val);
  EXPECT_EQ(t.stages[1].OL_PER, 0);

  // A host more magnesian than the inclusion's olivine: Mg in, Fe out, olivine crystallised at
  // the inclusion's own temperature; a more ferroan one: the other way.
  for (double host : {own + 1, own - 1}) {
    SCOPED_TRACE(host);
    TIronLossThread& v = t.Run(host, 9);
    ASSERT_TRUE(v.Reconstructed()) << t.Messages();
    EXPECT_GT(v.FirstEquilibrationSteps(), 0);
    EXPECT_NEAR(t.stages[1].FO_CALC, host, 1e-3);
    EXPECT_NEAR(t.stages[1].T_RUN, t.stages[0].T_RUN, 1e-9);
    if (host > own) {
      EXPECT_LT(t.stages[1].FEO_star, t.stages[0].FEO_star);
      EXPECT_GT(t.stages[1].OL_PER, 0);
    } else {
      EXPECT_GT(t.stages[1].FEO_star, t.stages[0].FEO_star);
      EXPECT_LT(t.stages[1].OL_PER, 0);
    }
  }
}

// ---- FeO* adjustment ----

TEST(IronLoss, TheMeasuredFeOAboveOrBelowTheTargetTakesItsBranch) {
  TIronLossRun t;
  t.Run(88, 9);
  ASSERT_EQ(t.stages.size(), 3u);
  const double D = t.stages[1].FEO_star;  // the melt's FeO* once in equilibrium with the host
  struct TCase {
    double offset;  // target - D, wt%
    int branch;
    bool coarse;
  };
  for (const TCase& c :
       {TCase{0.15, 1, false}, TCase{0.6, 1, true}, TCase{-0.25, -1, false}, TCase{-0.6, -1, true}}) {
    SCOPED_TRACE(c.offset);
    TIronLossThread& w = t.Run(88, D + c.offset);
    ASSERT_TRUE(w.Reconstructed()) << t.Messages();
    EXPECT_EQ(w.FeOBranch(), c.branch);
    EXPECT_EQ(w.CoarseFeOSteps(), c.coarse);
    const TIronLossRecord& r = w.Record();
    EXPECT_NEAR(r.FO_CALC, 88, 1e-3);
    if (c.branch > 0) {  // iron was lost: olivine added, the melt hotter and richer in MgO
      EXPECT_GE(r.FEO_star, D + c.offset);
      EXPECT_LT(r.OL_PER, t.stages[1].OL_PER);
      EXPECT_GT(r.T_CALC, t.stages[1].T_RUN);
    } else {
      EXPECT_LE(r.FEO_star, D + c.offset);
      EXPECT_GT(r.OL_PER, t.stages[1].OL_PER);
      EXPECT_LT(r.T_CALC, t.stages[1].T_RUN);
    }
    EXPECT_NEAR(r.FEO_star, D + c.offset, 0.015);
    EXPECT_NEAR(r.MELT_PER - 100, -r.OL_PER, 0.3);  // the melt changes by the olivine, and the Fe-Mg exchange
  }
}

// ---- Result: report, table row and LAST_RES.DAT ----

TEST(IronLoss, TheResultMeltKeepsAllItsSulfurAsSulfideInLastRes) {
  TIronLossRun t;
  fs::path dir = TempFolder("irl_last_res");
  TAnalysis& melt = t.ctx->StartAssemblage.Data[0];
  melt.Volatiles[volSminus].value = 1200;  // S, ppm
  melt.Volatiles[volSplus].value = 900;    // SO3, ppm
  t.ctx->VolatileIndices = {volSminus + 1, volSplus + 1};
  t.ctx->Parameters.fugacity.Fe_ratio = false;
  t.ctx->Parameters.fugacity.buffer = true;  // QFM + 1.5: both sulfur species in the melt
  t.ctx->Parameters.fugacity.BufShift = 1.5;
  t.ctx->StartAssemblage.MI_param.Host_comp = 88;
  t.ctx->StartAssemblage.MI_param.Final_Fe = 10;
  t.run = std::make_unique<TCalculation>(*t.ctx, "IronLoss");
  t.worker = std::make_unique<TIronLossThread>(t.run->Registry());
  t.worker->Current_Assemblage = t.run->StartAssemblage;
  t.worker->LastResultFile = (dir / LastResultFileName).string();
  t.worker->Run();
  ASSERT_TRUE(t.worker->Reconstructed()) << t.Messages();
  const TReportedComposition& m = t.worker->Record().Melt;
  ASSERT_GT(m.Elements.Volatiles[volSplus].value, 10);  // some S6+ to fold into S
  ASSERT_GT(m.Elements.Volatiles[volSminus].value, 10);

  TLastResult read;
  ASSERT_EQ(ReadLastResult(t.worker->LastResultFile, t.ctx->VolatileIndices, {}, read),
            TLastResultRead::Read);
  EXPECT_EQ(read.Name, "Basalt");
  EXPECT_EQ(read.Melt.Volatiles[volSplus].value, 0);
  EXPECT_NEAR(read.Melt.Volatiles[volSminus].value,
              m.Elements.Volatiles[volSminus].value + m.Elements.Volatiles[volSplus].value, 1e-6);
  // The iron of the FeS is back in FeO: all Fe2+ of the melt as FeO.
  EXPECT_NEAR(read.Melt.Val[oxFeO], m.Elements.Val[oxFeO] * (55.85 + 16) / 55.85, 1e-9);
  for (int i : {oxSiO2, oxAl2O3, oxFe2O3, oxMgO, oxCaO})
    EXPECT_NEAR(read.Melt.Val[i], m.Components.Val[i], 1e-12);
  EXPECT_EQ(read.Radius, t.ctx->Parameters.profile_conditions.size);
}

// The report's result line and last progress line show the numbers of the table row.
TEST(IronLoss, ReportAndTableRowShowTheSameResult) {
  TIronLossRun t;
  t.ctx->Options.UseComponentsOnScreen = true;
  TIronLossThread& w = t.Run(88, 9.8);
  ASSERT_TRUE(w.Reconstructed()) << t.Messages();
  const TIronLossRecord& r = w.Record();
  const TIronLossTableLayout layout = IronLossTableLayout(t.run->State());
  const std::vector<std::string> row = IronLossMainRow(layout, r, "Basalt");
  const std::vector<std::string> header = IronLossTableHeaders(layout).back().Cells;
  ASSERT_EQ(row.size(), header.size());
  auto cell = [&](const std::string& label) {
    for (size_t i = 0; i < header.size(); ++i)
      if (Trim(header[i]) == label) return row[i];
    return std::string("missing");
  };
  char expected[256];
  std::snprintf(expected, sizeof expected, "%6.1f %6.1f %5.2f %5.2f %5.2f %5.2f %5.2f %6.2f %7.2f %3d    %s",
                std::stod(cell("T_RUN")), std::stod(cell("T_CALC")), std::stod(cell("MgO")),
                std::stod(cell("FO_Host")), std::stod(cell("FO_CALC")), std::stod(cell("FEO_Final")),
                std::stod(cell("FEO*")), std::stod(cell("OL_PER")), std::stod(cell("MELT_PER")),
                std::stoi(cell("Number")), "Basalt");
  const std::vector<std::string>& report = t.ui.Report;
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[report.size() - 4], expected);
  EXPECT_EQ(report[report.size() - 2].rfind("Result   ", 0), 0u);
  char sio2[16];
  std::snprintf(sio2, sizeof sio2, "%6.2f", std::stod(cell("SiO2")));
  EXPECT_EQ(report[report.size() - 2].substr(9, 6), sio2);
  EXPECT_EQ(cell("Sample"), "Basalt");
  EXPECT_EQ(cell("FO_Host"), "88");
}

// A stop asked for during the reconstruction ends it at the next step: no row, no last result.
TEST(IronLoss, AStopRequestEndsTheReconstructionAtItsNextStep) {
  TIronLossRun t;
  fs::path dir = TempFolder("irl_stop");
  t.ctx->StartAssemblage.MI_param.Host_comp = 88;
  t.ctx->StartAssemblage.MI_param.Final_Fe = 10;
  t.run = std::make_unique<TCalculation>(*t.ctx, "IronLoss");
  t.worker = std::make_unique<TIronLossThread>(t.run->Registry());
  t.worker->Current_Assemblage = t.run->StartAssemblage;
  t.worker->LastResultFile = (dir / LastResultFileName).string();
  int stages = 0;
  t.worker->OnIronLossStage = [&](int, const TIronLossThread&) {
    ++stages;
    t.run->Terminate();
  };
  EXPECT_THROW(t.worker->Run(), ETTerminate);
  EXPECT_EQ(stages, 1);
  EXPECT_FALSE(t.worker->Reconstructed());
  EXPECT_FALSE(fs::exists(t.worker->LastResultFile));
  EXPECT_TRUE(OtherMessages(t.ui.Messages).empty());
}

TEST(IronLoss, RunHeaderNamesTheModelRedoxMinorElementsAndDs) {
  struct TCase {
    std::string name;
    void (*set)(TContext&);
    std::vector<std::string> lines;    // in this order
    std::vector<std::string> without;  // anywhere
  };
  const std::vector<TCase> cases = {
      {"defaults: QFM",
       [](TContext&) {},
       {"Correcting MI in olivine for post-entrapment re-equilibration",
        "The model used for Olv is: Ford et al. 1983",
        "Fe2O3 in the melt is calculated using QFM buffer of oxygen fugacity",
        "   following the model of Borisov et al 2018", "Calculation Pressure = 1 atm",
        "Choice for minor elements in olivine (Ca Mn Cr) is: all set to 0"},
       {"Ds for Olivine:", "Warning", "deviation"}},
      {"constant ratio, MORB olivine, Toplis Kd",
       [](TContext& c) {
         c.Parameters.fugacity.buffer = false;
         c.Parameters.fugacity.Fe_ratio = true;
         c.Parameters.profile_conditions.traces_choice = 3;
         c.Parameters.OlivModels.use_Kd_olivine = c.Parameters.OlivModels.KdToplis = true;
       },
       {"    Olivine composition is calculated using KD(Fe-Mg) after Toplis 2005;",
        "Fe2O3 in the melt is calculated using (Fe2/Fe3)melt = 9",
        "   f(O2) is calculated following the model of",
        "Choice for minor elements in olivine (Ca Mn Cr) is: MORB/BABB"},
       {}},
      {"shifted buffer, a wet melt without H2O correction, Ni and H followed",
       [](TContext& c) {
         c.Parameters.fugacity.BufShift = 1;
         c.StartAssemblage.Data[0].Volatiles[volH].value = 1;
         c.VolatileIndices = {volH + 1};
         c.TraceIndices = {7};  // Ni
         c.Parameters.profile_conditions.traces_choice = 1;
       },
       {"    deviation from the buffer equals 1 log units",
        "Choice for minor elements in olivine (Ca Mn Cr) is: komatiite",
        "***************** Warning!!! *************************",
        "The chosen olivine model does not incorporate the effect of H2O", "Ds for Olivine:", "   Mineral ",
        "   Olv     "},
       {}},
      {"Fe3=0 buffer",
       [](TContext& c) {
         c.Parameters.fugacity.NBuf = c.Registry().RefOf(c.Registry().BufferModels.getItem("Fe3=0"));
       },
       {"Fe2O3 in the melt is calculated using Fe3=0 buffer of oxygen fugacity", "Sulfur speciation"},
       {"following the model of"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIronLossRun t;
    t.ctx->Parameters.fugacity.buffer = true;
    t.ctx->Parameters.fugacity.Fe_ratio = false;
    c.set(*t.ctx);
    TCalculation run(*t.ctx, "IronLoss");
    const std::vector<std::string> header = IronLossRunHeader(run.Registry(), run.StartAssemblage);
    size_t at = 0;
    for (const std::string& l : c.lines) {
      auto it = std::find_if(header.begin() + static_cast<long>(at), header.end(),
                             [&](const std::string& h) { return h.rfind(l, 0) == 0; });
      ASSERT_NE(it, header.end()) << l;
      at = static_cast<size_t>(it - header.begin()) + 1;
    }
    for (const std::string& w : c.without)
      for (const std::string& h : header) EXPECT_EQ(h.find(w), std::string::npos) << w;
  }
}

// ---- Olivine models and the Kd option ----

TEST(IronLoss, EveryOlivineModelAndTheKdOptionReconstructTheInclusion) {
  const int models = TIronLossRun().ctx->Registry().MineralSet(phOlivine).Count();
  for (int k = 0; k < models; ++k) {
    TIronLossRun t;
    t.ctx->SelectedMineralModels[0] = TModelRef::Mineral(phOlivine, k);
    const std::string name = t.ctx->Registry().MineralSet(phOlivine).At(k)->SName;
    SCOPED_TRACE(name);
    TIronLossThread& w = t.Run(88, 10);
    ASSERT_TRUE(w.Reconstructed()) << t.Messages();
    EXPECT_NEAR(w.Record().FO_CALC, 88, 0.01);
    // Within a coarse step: the exchange of one coarse step overshoots by 0.07 wt% with a model
    // whose liquidus moves some 100 degrees per wt% MgO (Gaetani & Watson 2002 on this basalt).
    EXPECT_NEAR(w.Record().FEO_star, 10, 0.1);
  }

  // The olivine from the Fe-Mg exchange coefficient: the trapped melt's Fe2+/Mg is the host's
  // divided by Kd.
  struct TKdCase {
    const char* name;
    void (*set)(TAdditionalOlivineModel&);
  };
  const TKdCase cases[] = {
      {"KdConst 0.3", [](TAdditionalOlivineModel& o) { o.KdConst = true, o.Kd = 0.3; }},
      {"KdSD94", [](TAdditionalOlivineModel& o) { o.KdSD94 = true; }},
      {"KdFunct",
       [](TAdditionalOlivineModel& o) { o.KdFunct = true, o.AForKd = 0, o.BForKd = 0, o.CForKd = -1.204; }},
      {"KdToplis", [](TAdditionalOlivineModel& o) { o.KdToplis = true; }},
  };
  for (const TKdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIronLossRun t;
    TAdditionalOlivineModel& o = t.ctx->Parameters.OlivModels;
    o.use_Kd_olivine = true;
    o.KdConst = o.KdSD94 = o.KdFunct = o.KdToplis = false;
    c.set(o);
    TIronLossThread& w = t.Run(88, 10);
    ASSERT_TRUE(w.Reconstructed()) << t.Messages();
    const TAnalysis& melt = w.Melt();
    const double Kd = t.run->State().ThreadParameters.OlivModels.Kd;  // the one last used
    if (o.KdConst) {
      EXPECT_EQ(Kd, 0.3);
    } else if (o.KdSD94) {
      EXPECT_NEAR(Kd, 0.0001853 * w.Record().T_CALC + 0.069, 1e-12);  // Sobolev & Danyushevsky 1994
    } else if (o.KdFunct) {
      EXPECT_NEAR(Kd, std::exp(-1.204), 1e-12);
    }
    EXPECT_GT(Kd, 0.2);
    EXPECT_LT(Kd, 0.45);
    const double fo = melt.Val[oxMgO] / (melt.Val[oxMgO] + Kd * melt.Val[oxFeO]);
    EXPECT_NEAR(fo, 0.88, 1e-4);
    EXPECT_NEAR(w.Record().FEO_star, 10, 0.015);
  }
}

// Minor elements of olivine by the kind of magma: Ca always, Mn and Cr only when the melt has
// them; none with the default choice.
TEST(IronLoss, MinorElementsOfOlivineFollowTheChoiceOfMagma) {
  struct TCase {
    int choice;
    bool cr;             // the melt holds Cr2O3
    double ca, mn, cr3;  // cation fractions of the olivine (Cr and the others per cation)
  };
  // MORB/BABB at Fo 88: Mn (0.0406831 - 0.0420356 x 0.88) / 3, Cr (0.00894163 x 0.88 - 0.006568) / 3,
  // Ca (-0.835775 x 0.88^2 + 1.43271 x 0.88 - 0.604499) / 3.
  const double morbMn = (0.0406831 - 0.0420356 * 0.88) / 3, morbCr = (0.00894163 * 0.88 - 0.006568) / 3,
               morbCa = (-0.835775 * 0.88 * 0.88 + 1.43271 * 0.88 - 0.604499) / 3;
  for (const TCase& c : {TCase{0, true, 0, 0, 0}, TCase{1, true, 0.001873, 9.18e-4, 0.001348},
                         TCase{1, false, 0.001873, 9.18e-4, 0}, TCase{2, true, 0.001273, 9.18e-4, 0.001048},
                         TCase{3, true, morbCa, morbMn, morbCr}}) {
    SCOPED_TRACE(std::to_string(c.choice) + (c.cr ? " with Cr" : " without Cr"));
    TIronLossRun t;
    t.ctx->Parameters.profile_conditions.traces_choice = c.choice;
    if (!c.cr) t.ctx->StartAssemblage.Data[0].Val[oxCr2O3] = 0;
    TIronLossThread& w = t.Run(88, 9.5);
    ASSERT_TRUE(w.Reconstructed()) << t.Messages();
    TAnalysis ol = w.HostOlivineComposition();
    double cations = 0;
    for (double v : ol.Val) cations += v;
    EXPECT_NEAR(ol.Val[oxCaO] / cations, c.ca, std::max(1e-4, c.ca * 1e-3));
    EXPECT_NEAR(ol.Val[oxMnO] / cations, c.mn, std::max(1e-9, c.mn * 1e-3 + 3e-6));
    EXPECT_NEAR(ol.Val[oxCr2O3] / cations, c.cr3, std::max(1e-9, c.cr3 * 1e-3 + 2e-6));
    EXPECT_NEAR(ol.Val[oxMgO] / (ol.Val[oxMgO] + ol.Val[oxFeO]), 0.88, 1e-4);
  }
}

// ---- Failures ----

TEST(IronLoss, AnInclusionWithoutHostFoOrTargetFeOFailsWithAMessage) {
  for (auto [fo, feo] : {std::pair{0.0, 9.0}, std::pair{88.0, 0.0}, std::pair{100.0, 9.0}}) {
    TIronLossRun t;
    TIronLossThread& w = t.Run(fo, feo);
    EXPECT_FALSE(w.Reconstructed());
    EXPECT_TRUE(w.Failed);
    ASSERT_EQ(t.ui.Messages.size(), 1u);
    EXPECT_NE(t.ui.Messages[0].find("Fo of the host olivine"), std::string::npos) << t.Messages();
  }
  // A target beyond any olivine the melt could take: the reconstruction stops with its reason.
  TIronLossRun t;
  TIronLossThread& w = t.Run(88, 40);
  EXPECT_FALSE(w.Reconstructed());
  ASSERT_EQ(OtherMessages(t.ui.Messages).size(), 1u);
  EXPECT_NE(OtherMessages(t.ui.Messages)[0].find("cannot be brought into equilibrium with Fo 88 olivine at FeO* = 40 wt%"),
            std::string::npos)
      << t.Messages();
}

// The olivine model of the Ford et al. 1983 equations that refuses melts without K2O.
class TPickyOlivine : public TModelOlivine_Ford1983 {
 public:
  TPickyOlivine() { SName = "Picky olivine"; }
  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (ReadMelt(a).Val[oxK2O] <= 0) NotApplicable(true, "it needs K2O");
    TModelOlivine_Ford1983::Get_Temperature(a, caller, T);
  }
};

TAssemblage Inclusion(int number, const std::string& name, double hostFo, double finalFeO, double k2o = 0.3) {
  TAssemblage a = MakeEmptyAssemblage();
  a.Name = name;
  a.current_analysis = number;
  a.Data.assign(1, Basalt(name));
  a.Data[0].Val[oxK2O] = k2o;
  a.MI_param.Host_comp = hostFo;
  a.MI_param.Final_Fe = finalFeO;
  return a;
}

struct TFileRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  fs::path dir;
  explicit TFileRun(const std::string& folder) : dir(TempFolder(folder)) {
    ctx->Options.Saving_Dir = dir.string();
    ctx->Options.User_prefix = "mi";
    ctx->Options.WholeFile = true;
  }
  std::string Table() const { return ReadFile(dir / "mi_IRL__.csv"); }
  int Rows() const {
    const std::string t = Table();
    return static_cast<int>(std::count(t.begin(), t.end(), '\n')) - 1;
  }
};

TEST(IronLoss, ADataFileSampleWithoutFinalFeOStopsTheRun) {
  TFileRun f("irl_final_fe");
  f.ctx->FileAssemblages = {Inclusion(1, "A", 88, 9.5), Inclusion(2, "B", 88, 0), Inclusion(3, "C", 88, 9.5)};
  const TEngineSet engines = BuildEngineSet();
  TCalcController c(std::make_unique<TCalculation>(*f.ctx, "IronLoss"), engines);
  EXPECT_EQ(c.Execute(), TRunOutcome::Failed);
  ASSERT_EQ(OtherMessages(f.ui.Messages).size(), 1u);
  EXPECT_EQ(
      OtherMessages(f.ui.Messages)[0],
      " The data file chosen does not contain values for final FeO (column Final_FeO) of the inclusions. "
      "Add required data and reload the file.");
  EXPECT_EQ(c.WorkersStarted(), 1);  // A only; C is not run
  EXPECT_EQ(f.Rows(), 1);
  EXPECT_NE(f.Table().find(",A,1,"), std::string::npos) << f.Table();
  // The inclusion reconstructed before is the last result, in the folder of the tables.
  TLastResult read;
  ASSERT_EQ(ReadLastResult((f.dir / LastResultFileName).string(), {}, {}, read), TLastResultRead::Read);
  EXPECT_EQ(read.Name, "A");
}

TEST(IronLoss, AModelThatFailsOnAnInclusionEndsThatInclusionOnly) {
  TFileRun f("irl_model_fails");
  f.ctx->FileAssemblages = {Inclusion(1, "dry", 88, 9.5, 0), Inclusion(2, "wet", 88, 9.5)};
  auto run = std::make_unique<TCalculation>(*f.ctx, "IronLoss");
  auto picky = std::make_unique<TPickyOlivine>();
  picky->Owner = &run->Registry();
  run->Registry().MineralSet(phOlivine).OModels[0] = std::move(picky);
  const TEngineSet engines = BuildEngineSet();
  TCalcController c(std::move(run), engines);
  std::vector<TSampleOutcome> outcomes;
  c.OnSampleEnd = [&](const TSampleOutcome& o) { outcomes.push_back(o); };
  EXPECT_EQ(c.Execute(), TRunOutcome::Failed);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Status, TSampleStatus::Failed);
  EXPECT_EQ(outcomes[1].Status, TSampleStatus::Completed);
  ASSERT_EQ(f.ui.Messages.size(), 1u);
  EXPECT_NE(f.ui.Messages[0].find("Picky olivine"), std::string::npos) << f.ui.Messages[0];
  EXPECT_NE(f.ui.Messages[0].find("K2O"), std::string::npos) << f.ui.Messages[0];
  EXPECT_NE(f.ui.Messages[0].find(". Analysis dry"), std::string::npos) << f.ui.Messages[0];
  EXPECT_EQ(f.Rows(), 1);
  EXPECT_NE(f.Table().find(",wet,2,"), std::string::npos) << f.Table();
}

}  // namespace
}  // namespace magmarin
