// The liquidus answers every engine takes from TMeltEquilibrium, and every engine's corrected
// liquidus against numbers worked out by hand from the correction laws: a model with a fixed
// liquidus of 1500 K, a pressure correction of 10 degrees per kbar counted from 1 bar, and an H2O
// law of 100 x^0 (100 degrees for any melt holding H2O).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/fr.h"
#include "engines/irl.h"
#include "engines/melt_equilibrium.h"
#include "engines/mla.h"
#include "engines/rev.h"
#include "models/mineral_common.h"
#include "models/registry.h"

namespace magmarin {
namespace {

constexpr double ModelT = 1500;  // K
// 10 degrees per kbar at 5000 bar, counted from 1 bar: 10 x 4999 / 1000.
constexpr double PressureTerm = 49.99;
// 100 x^0 for any H2O content.
constexpr double H2OTerm = 100;

// The mass of a melt in element form, g: 100 after every change the engines make (they renormalise
// the melt after each one).
double MeltMass(const TAnalysis& melt) {
  TAnalysis m = melt;
  TMoleConversions conv;
  conv.atom_wt(m, "none");
  return conv.sum100(m, false, 0, "none");
}

// An olivine with a liquidus of ModelT whatever the melt, of Fo Kd-related to the melt
// (Fe/Mg of olivine = 0.3 Fe/Mg of the melt), with the flags that say which effects its
// formulation holds. On request its search finds no root, or it fails, or leaves a note.
class TFixedOlivine : public TModel {
 public:
  TFixedOlivine(bool pressure, bool h2o) {
    SName = "Fixed olivine";
    SNameShort = "Fixed   ";
    Taccur = 0.001;
    pressure_allow = pressure;
    h2o_allow = h2o;
  }
  bool NoRoot = false;
  bool Fail = false;
  std::string Note;
  TFixedOlivine* Inner = nullptr;  // a model it runs inside its own call
  // When set, the mass of every melt it is asked about, g (MeltMass).
  std::vector<double>* MeltMasses = nullptr;

  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (Flag_FindSolution) {  // the rootless search's residual
      T = 1;
      return;
    }
    if (Fail) {
      SError_Message = "The fixed olivine gave up.";
      throw EModelError_GetT("Error Message");
    }
    if (Inner != nullptr) {
      double inner = 0;
      Inner->Get_Temperature(a, caller, inner);
    }
    if (NoRoot) {
      FindTemperature(caller, *this, a, Taccur, T, 500, 2500);
      return;
    }
    T = ModelT;
    if (!Note.empty()) SError_Message = Note;
  }
  void Get_Mineral_Composition(TAssemblage& a, double, double& fo) override {
    const TAnalysis& melt = ReadMelt(a);
    if (MeltMasses != nullptr) MeltMasses->push_back(MeltMass(melt));
    fo = 1 / (1 + 0.3 * melt.Val[oxFeO] / melt.Val[oxMgO]);
    TMineralFormula f;
    f.p[oxSiO2] = 1.0 / 3;
    f.p[oxMgO] = 2.0 / 3 * fo;
    f.p[oxFeO] = 2.0 / 3 * (1 - fo);
    f.Predict({oxSiO2, oxMgO, oxFeO});
    StoreMineralComposition(a, phOlivine, f);
  }
};

TAssemblage BasaltAt(double pBar) {
  TAssemblage a = MakeEmptyAssemblage();
  a.Name = "Basalt";
  TAnalysis melt = EmptyAnalysis();
  melt.Phase = "Melt";
  const double ox[NOxides] = {49.5, 1.0, 15.5, 1.0, 8.0, 0.15, 10.0, 11.5, 2.4, 0.3, 0.1, 0.06};
  for (size_t i = 0; i < NOxides; ++i) melt.Val[i] = ox[i];
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt, "none");
  a.Data.assign(1, melt);
  a.Parameters.pressure.value = pBar;
  return a;
}

// ---- The answers of TMeltEquilibrium ----

struct TEquilibrium {
  std::unique_ptr<TContext> ctx = CreateContext();
  TRegistry& reg = ctx->Registry();
  TMeltEquilibrium eq{reg};
  TFixedOlivine model{false, false};
  TFixedOlivine other{false, false};
  TEquilibrium() {
    model.Owner = &reg;
    other.Owner = &reg;
  }
};

TEST(MeltEquilibrium, TheLiquidusCarriesTheCorrectionsItIsAskedFor) {
  TEquilibrium e;
  TMineralOptions o;
  o.Pressure_correction = true;
  o.Pressure_correction_coeff = 10;
  o.H2O_correction = true;
  o.ModForH2O_corr = TModelForH2O_Corrections::Power_f;
  o.H2O_correction_A = 100;
  o.H2O_correction_B = 0;
  const TAssemblage melt = BasaltAt(5000);
  const TLiquidusAnswer corrected =
      e.eq.Liquidus(e.model, melt, {"Fr", e.eq.Corrections(e.model, phOlivine, o, 5000, 2)});
  EXPECT_EQ(corrected.ModelT, ModelT);
  EXPECT_NEAR(corrected.CorrectedT, ModelT - H2OTerm + PressureTerm, 1e-9);
  EXPECT_EQ(corrected.Verdict, TLiquidusVerdict::Root);
  // Without corrections (the liquidus command): the model's own temperature.
  EXPECT_EQ(e.eq.Liquidus(e.model, melt, {"MLA", {}}).CorrectedT, ModelT);
}

// The no-root condition belongs to the answer of the search that met it: the next model asked has
// its own, also when the first search was that of a model run inside another.
TEST(MeltEquilibrium, ASearchWithoutARootIsToldWithItsOwnAnswerOnly) {
  TEquilibrium e;
  const TAssemblage melt = BasaltAt(1);
  e.model.NoRoot = true;
  const TLiquidusAnswer none = e.eq.Liquidus(e.model, melt, {"MLA", {}});
  EXPECT_EQ(none.Verdict, TLiquidusVerdict::NoRoot);
  EXPECT_EQ(none.ModelT, 500);  // "MLA" falls back on the lower bound of the bracket
  EXPECT_EQ(e.eq.Liquidus(e.other, melt, {"MLA", {}}).Verdict, TLiquidusVerdict::Root);
  EXPECT_EQ(e.eq.Liquidus(e.other, melt, {"MLA", {}}).Verdict, TLiquidusVerdict::Root);
  e.other.Inner = &e.model;
  EXPECT_EQ(e.eq.Liquidus(e.other, melt, {"MLA", {}}).Verdict, TLiquidusVerdict::NoRoot);
  e.other.Inner = nullptr;
  EXPECT_EQ(e.eq.Liquidus(e.other, melt, {"MLA", {}}).Verdict, TLiquidusVerdict::Root);

  // The same into the answer an engine keeps from call to call (the forward step's): every field
  // is the new answer's, none is left from the search before.
  TLiquidusAnswer kept;
  e.other.Note = "The search ran out of cycles.";
  e.eq.Liquidus(e.other, melt, {"MLA", {}}, kept);
  EXPECT_EQ(kept.ModelMessage, e.other.Note);
  e.eq.Liquidus(e.model, melt, {"MLA", {}}, kept);
  EXPECT_EQ(kept.Verdict, TLiquidusVerdict::NoRoot);
  EXPECT_TRUE(kept.ModelMessage.empty());
  e.other.Note.clear();
  e.eq.Liquidus(e.other, melt, {"MLA", {}}, kept);
  EXPECT_EQ(kept.Verdict, TLiquidusVerdict::Root);
  EXPECT_EQ(kept.ModelT, ModelT);
}

TEST(MeltEquilibrium, WhatAModelLeavesBehindIsReadOnceAndCleared) {
  TEquilibrium e;
  const TAssemblage melt = BasaltAt(1);
  e.model.Note = "The search ran out of cycles.";
  EXPECT_EQ(e.eq.Liquidus(e.model, melt, {"Fr", {}}).ModelMessage, e.model.Note);
  EXPECT_TRUE(e.model.SError_Message.empty());
  e.model.Note.clear();
  EXPECT_TRUE(e.eq.Liquidus(e.model, melt, {"Fr", {}}).ModelMessage.empty());

  // A model that cannot give a temperature: the error says what the model said.
  e.model.Fail = true;
  e.model.Flag_FindSolution = false;
  try {
    e.eq.Liquidus(e.model, melt, {"Fr", {}});
    ADD_FAILURE() << "no error";
  } catch (const EModelError_GetT& err) {
    EXPECT_STREQ(err.what(), "The fixed olivine gave up.");
  }
  EXPECT_TRUE(e.model.SError_Message.empty());
  EXPECT_FALSE(e.model.Flag_FindSolution);
}

TEST(MeltEquilibrium, ACalibrationCheckAddsItsWarningToTheAnswer) {
  TEquilibrium e;
  e.eq.CalibrationCheck = [](const TModel& m, const TAssemblage&, TLiquidusAnswer& a) {
    a.Warning = m.SName + " is outside its calibration";
  };
  EXPECT_EQ(e.eq.Liquidus(e.model, BasaltAt(1), {"Fr", {}}).Warning,
            "Fixed olivine is outside its calibration");
}

// ---- Every engine's corrected liquidus ----

// Which effects the model holds and whether the corrections apply to every model, and the liquidus
// a run at 5 kbar of a melt holding H2O must then show.
struct TCorrectionCase {
  bool pressure_allow, h2o_allow, all;
  double expected;  // K
};
const TCorrectionCase kCases[] = {
    {false, false, false, ModelT - H2OTerm + PressureTerm},
    {true, false, false, ModelT - H2OTerm},       // the model holds pressure
    {false, true, false, ModelT + PressureTerm},  // the model holds H2O
    {true, true, false, ModelT},
    {true, true, true, ModelT - H2OTerm + PressureTerm},  // ApplyCorrectionsToALLModels
};

std::string Describe(const TCorrectionCase& c) {
  return std::string("pressure_allow ") + (c.pressure_allow ? "on" : "off") + ", h2o_allow " +
         (c.h2o_allow ? "on" : "off") + ", all models " + (c.all ? "on" : "off");
}

// A context for a run at pKbar of a basalt with 1 wt% H2O, the fixed olivine as the olivine model
// (and ticked for the liquidus association), the corrections of the cases on for olivine.
struct TCorrectedRun {
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  std::unique_ptr<TCalculation> run;

  TCorrectedRun(const TCorrectionCase& c, double pKbar, const char* option) {
    TAnalysis& melt = ctx->StartAssemblage.Data[0];
    melt.Volatiles[volH].value = 1;  // wt% H2O
    ctx->StartAssemblage.Parameters.pressure.value = pKbar;
    ctx->StartAssemblage.MI_param.Host_comp = 88;
    ctx->StartAssemblage.MI_param.Final_Fe = 9;
    ctx->Parameters.stop_conditions.LastFrac = 1;
    ctx->Parameters.CalcStep = 0.5;
    const TSetOfModels& fluid = ctx->Registry().MineralSet(phFluid);
    ctx->SelectedMineralModels[phFluid - 1] =
        TModelRef::Mineral(phFluid, fluid.IndexOf(fluid.getByName("Iacono-Marziano et al 2012")));
    TMineralOptions& o = ctx->MineralOptions[0];
    o.Pressure_correction = true;
    o.Pressure_correction_coeff = 10;
    o.H2O_correction = true;
    o.ModForH2O_corr = TModelForH2O_Corrections::Power_f;
    o.H2O_correction_A = 100;
    o.H2O_correction_B = 0;
    ctx->Options.ApplyCorrectionsToALLModels = c.all;
    run = std::make_unique<TCalculation>(*ctx, option);
    auto model = std::make_unique<TFixedOlivine>(c.pressure_allow, c.h2o_allow);
    model->Owner = &run->Registry();
    model->BInCalculations_MLA = true;
    TSetOfModels& set = run->Registry().MineralSet(phOlivine);
    for (int k = 0; k < set.Count(); ++k) set.At(k)->BInCalculations_MLA = false;
    set.OModels[0] = std::move(model);
    run->State().SelectedMineralModels[phOlivine - 1] = TModelRef::Mineral(phOlivine, 0);
  }
  template <class TWorker>
  std::unique_ptr<TWorker> Worker() {
    auto w = std::make_unique<TWorker>(run->Registry());
    w->Current_Assemblage = run->StartAssemblage;
    w->FirstAnalysis = true;
    return w;
  }
  std::string Messages() const {
    std::string s;
    for (const auto& m : ui.Messages) s += m + "\n";
    return s;
  }
};

TEST(EngineCorrections, ForwardLiquidus) {
  for (const TCorrectionCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    TCorrectedRun r(c, 5, "Fractional");
    auto w = r.Worker<TFracThread>();
    w->Run();
    ASSERT_FALSE(w->Failed) << r.Messages();
    EXPECT_NEAR(w->Magma.Temperature[phOlivine], c.expected, 1e-9);
  }
}

TEST(EngineCorrections, ReverseLiquidus) {
  for (const TCorrectionCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    TCorrectedRun r(c, 5, "Reverse");
    auto w = r.Worker<TReverseThread>();
    w->Run();
    ASSERT_FALSE(w->Failed) << r.Messages();
    EXPECT_NEAR(w->Magma.Temperature[phOlivine], c.expected, 1e-9);
  }
}

TEST(EngineCorrections, LiquidusAssociation) {
  for (const TCorrectionCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    TCorrectedRun r(c, 5, "MLA");
    auto w = r.Worker<TMLAThread>();
    w->Run();
    ASSERT_EQ(w->Record().Pairs.size(), 1u) << r.Messages();
    ASSERT_TRUE(w->Record().Pairs[0].Reported) << r.Messages();
    EXPECT_NEAR(w->Record().Pairs[0].TemperatureC + 273.15, c.expected, 1e-9);
    EXPECT_NEAR(w->LiquidusTemperature(), c.expected, 1e-9);
  }
}

// The inclusion reconstruction runs at 1 bar: the pressure correction adds 10 x 0 / 1000.
TEST(EngineCorrections, InclusionReconstruction) {
  for (const TCorrectionCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    TCorrectedRun r(c, 5, "IronLoss");
    auto w = r.Worker<TIronLossThread>();
    w->Run();
    ASSERT_TRUE(w->Reconstructed()) << r.Messages();
    const double h2o = (c.all || !c.h2o_allow) ? H2OTerm : 0;
    EXPECT_NEAR(w->Temperature, ModelT - h2o, 1e-9);
    EXPECT_NEAR(w->Record().T_CALC + 273.15, ModelT - h2o, 1e-9);
  }
}

// ---- Every engine's melt is 100 g ----

// A basalt with 1 wt% H2O and 4000 ppm S, far above its sulfide and sulfate saturation, at 1 kbar,
// under the default models with a fluid, a sulfide and a sulfate model chosen and ticked.
std::unique_ptr<TContext> SulfurRichBasalt(TRecordingChannel& ui) {
  auto ctx = CreateContext(&ui);
  TAnalysis& melt = ctx->StartAssemblage.Data[0];
  melt.Volatiles[volH].value = 1;
  melt.Volatiles[volSminus].value = 3000;
  melt.Volatiles[volSplus].value = 1000;
  ctx->StartAssemblage.Parameters.pressure.value = 1;
  ctx->StartAssemblage.MI_param.Host_comp = 88;
  ctx->StartAssemblage.MI_param.Final_Fe = 9;
  ctx->Parameters.stop_conditions.LastFrac = 2;
  ctx->Parameters.CalcStep = 0.5;
  for (auto [m, name] : {std::pair{phFluid, "Iacono-Marziano et al 2012"},
                         std::pair{phSulfide, "O'Neill 2021"}, std::pair{phSulfate, "Ca sulphate"}}) {
    TSetOfModels& set = ctx->Registry().MineralSet(m);
    TModel* model = set.getByName(name);
    ctx->SelectedMineralModels[static_cast<size_t>(m - 1)] = TModelRef::Mineral(m, set.IndexOf(model));
    model->BInCalculations_MLA = true;
  }
  return ctx;
}

template <class TWorker>
std::unique_ptr<TWorker> RunOn(TContext& ctx, const char* option, std::unique_ptr<TCalculation>& run) {
  run = std::make_unique<TCalculation>(ctx, option);
  auto w = std::make_unique<TWorker>(run->Registry());
  w->Current_Assemblage = run->StartAssemblage;
  w->FirstAnalysis = true;
  w->Run();
  return w;
}

TEST(EngineMelts, EveryEngineLeavesItsMeltAt100Grams) {
  TRecordingChannel ui;
  auto ctx = SulfurRichBasalt(ui);
  std::unique_ptr<TCalculation> run;
  {
    auto w = RunOn<TFracThread>(*ctx, "Fractional", run);
    ASSERT_FALSE(w->Failed) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    EXPECT_NEAR(MeltMass(w->Magma.Melt()), 100, 1e-9) << "forward";
  }
  {
    auto w = RunOn<TReverseThread>(*ctx, "Reverse", run);
    ASSERT_FALSE(w->Failed) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    EXPECT_NEAR(MeltMass(w->Magma.Melt()), 100, 1e-9) << "reverse";
  }
  {
    auto w = RunOn<TMLAThread>(*ctx, "MLA", run);
    ASSERT_FALSE(w->Failed) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    // The melt was capped at its sulfide and sulfate saturation on the way.
    const TAnalysis& melt = w->SaturatedMeltComposition();
    EXPECT_LT(melt.Volatiles[volSminus].value, 3000 / 32.06 / 10000);
    EXPECT_NEAR(MeltMass(melt), 100, 1e-9) << "liquidus association";
  }
  {
    auto w = RunOn<TIronLossThread>(*ctx, "IronLoss", run);
    ASSERT_TRUE(w->Reconstructed()) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    EXPECT_NEAR(MeltMass(w->Melt()), 100, 1e-9) << "inclusion reconstruction";
  }
}

// The olivine a forward step asks about is the melt the step left, at 100 g: after the mineral is
// taken out and the melt's Fe3+/Fe2+ settled again (oxygen comes and goes with it), and after the
// step's crystals go to the cumulate. (A step that skipped either renormalisation moved the
// tables by up to 3e-7 relative and passed every test.)
TEST(EngineMelts, AForwardStepAsksAboutItsMeltAt100Grams) {
  TCorrectedRun r(kCases[0], 1, "Fractional");
  std::vector<double> masses;
  static_cast<TFixedOlivine*>(r.run->Registry().MineralSet(phOlivine).At(0))->MeltMasses = &masses;
  auto w = r.Worker<TFracThread>();
  w->Run();
  ASSERT_FALSE(w->Failed) << r.Messages();
  ASSERT_GT(masses.size(), 10u);
  for (size_t i = 0; i < masses.size(); ++i) EXPECT_NEAR(masses[i], 100, 1e-9) << "question " << i;
}

// A kept redox settle stands for its melt when the melt comes back with another split or renormalised
// by less than a millionth, and for nothing else: a melt scaled further (some models read wt% off a
// melt not at 100 g), another element moved, another pressure or correction.
TEST(SettledRedox, ReplaysItsMeltAloneWithinAMillionthOfItsScale) {
  TAnalysis kept;
  kept.Val = {0.8, 0.015, 0.29, 0.018, 0.11, 0.0024, 0.22, 0.2, 0.084, 0.0064, 0.002, 0.0007};
  kept.Volatiles[volSminus].value = 0.002;
  kept.Volatiles[volSplus].value = 0.001;
  kept.Volatiles[volO].value = 2.9;
  const TLiquidusCorrections corrections{3.0, 4.0};
  const TMeltFO2 fo2{-7.5, -0.2, 0.1};
  TSettledRedox settled;
  settled.Keep(kept, {1500, 1497}, fo2, 1000, corrections);

  // Another split of the same iron and sulfur: the melt a settle from there starts from.
  auto otherSplit = [&](double scale) {
    TAnalysis m = kept;
    m.Val[oxFe2O3] = 0.01;
    m.Val[oxFeO] = 0.118;
    m.Volatiles[volSminus].value = 0.0025;
    m.Volatiles[volSplus].value = 0.0005;
    m.Volatiles[volO].value = 2.8;
    for (double& v : m.Val) v *= scale;
    for (TElement& e : m.Volatiles) e.value *= scale;
    return m;
  };
  struct TCase {
    const char* name;
    TAnalysis melt;
    double P;
    TLiquidusCorrections corrections;
    bool replayed;
  };
  TAnalysis moved = otherSplit(1);
  moved.Val[oxMgO] *= 1 + 1e-9;
  const TCase cases[] = {
      {"another split", otherSplit(1), 1000, corrections, true},
      {"renormalised by 1e-7", otherSplit(1 - 1e-7), 1000, corrections, true},
      {"renormalised by 1e-5", otherSplit(1 - 1e-5), 1000, corrections, false},
      {"MgO moved by 1e-9 of itself", moved, 1000, corrections, false},
      {"another pressure", otherSplit(1), 1001, corrections, false},
      {"another H2O correction", otherSplit(1), 1000, {3.5, 4.0}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAnalysis melt = c.melt;
    TLiquidusT T;
    TMeltFO2 f;
    ASSERT_EQ(settled.Replay(melt, c.P, c.corrections, T, f), c.replayed);
    if (!c.replayed) {
      EXPECT_EQ(melt.Val, c.melt.Val);
      continue;
    }
    const double scale = c.melt.Val[oxSiO2] / kept.Val[oxSiO2];
    EXPECT_DOUBLE_EQ(melt.Val[oxFe2O3], 0.018 * scale);
    EXPECT_DOUBLE_EQ(melt.Val[oxFeO], 0.11 * scale);
    EXPECT_DOUBLE_EQ(melt.Volatiles[volSminus].value, 0.002 * scale);
    EXPECT_DOUBLE_EQ(melt.Volatiles[volSplus].value, 0.001 * scale);
    EXPECT_DOUBLE_EQ(melt.Volatiles[volO].value, 2.9 * scale);
    EXPECT_EQ(melt.Val[oxMgO], c.melt.Val[oxMgO]);
    EXPECT_EQ(T.ModelT, 1500);
    EXPECT_EQ(T.CorrectedT, 1497);
    EXPECT_EQ(f.LgfO2, -7.5);
  }
  settled.Forget();
  TAnalysis melt = otherSplit(1);
  TLiquidusT T;
  TMeltFO2 f;
  EXPECT_FALSE(settled.Replay(melt, 1000, corrections, T, f));
}

}  // namespace
}  // namespace magmarin
