// A model keeps the liquidus it found last and does not search again for the same inputs. What
// these tests catch: an input the kept result ignores (the model would answer for the melt or the
// conditions it saw before), and models shared between threads.
//
// Every model of every mineral with a liquidus is asked once for a basalt, then for the basalt with
// one input changed; its answer must be that of a model of a new registry asked only the second
// question. The answers compare exactly: keeping a result must not move a bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "tests/models/melt_fixture.h"
#include "models/registry.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WithMelt;
using test::WorkingMelt;

const TOxides kBasalt = {50, 1, 15, 9, 0.15, 10, 12, 2.5, 0.2, 0.1, 0.1};

// What a model says for a melt: its liquidus and the mineral at it, or that it refused.
struct TAnswer {
  bool refused = false;
  double T = 0, parameter = 0;
  std::optional<TAnalysisNumbers> mineral;
  friend bool operator==(const TAnswer&, const TAnswer&) = default;
};

TAnswer Ask(TModel& model, int mineral, const TAssemblage& given, double askT = 0) {
  TAnswer a;
  TAssemblage work = given;
  try {
    model.Get_Temperature(work, "Fr", a.T);
    model.Get_Mineral_Composition(work, askT > 0 ? askT : a.T, a.parameter);
    for (const TAnalysis& x : work.Data)
      if (x.Phase == PhaseNames[static_cast<size_t>(mineral)]) a.mineral = x.Val;
  } catch (const std::exception&) {
    a.refused = true;
  }
  model.SError_Message.clear();
  model.Flag_FindSolution = false;
  return a;
}

// One changed input: applied to the context (whose run state the model reads) and to the sample.
struct TChange {
  const char* name;
  std::function<void(TContext&, TModel&, TAssemblage&)> apply;
  double askT = 0;  // the temperature the mineral is asked at, 0 for the liquidus found
};

TAnalysis& Melt(TAssemblage& a) { return a.Data[0]; }

const TChange kChanges[] = {
    {"nothing", [](TContext&, TModel&, TAssemblage&) {}},
    {"pressure", [](TContext&, TModel&, TAssemblage& a) { a.Parameters.pressure.value = 5000; }},
    {"MgO by one unit in the last place",
     [](TContext&, TModel&, TAssemblage& a) {
       double& mg = Melt(a).Val[oxMgO];
       mg = std::nextafter(mg, 1.0);
     }},
    {"MgO", [](TContext&, TModel&, TAssemblage& a) { Melt(a).Val[oxMgO] *= 0.8; }},
    {"redox state of the melt (Fe3+ against Fe2+, same iron)",
     [](TContext&, TModel&, TAssemblage& a) {
       TAnalysisNumbers& v = Melt(a).Val;
       const double fe = v[oxFe2O3] + v[oxFeO];
       v[oxFe2O3] = 0.3 * fe;
       v[oxFeO] = fe - v[oxFe2O3];
     }},
    {"H2O", [](TContext&, TModel&, TAssemblage& a) { Melt(a).Volatiles[volH].value = 0.2; }},
    // Read by the models that key their search on the oxides and the sulfide sulfur only.
    {"sulfide sulfur", [](TContext&, TModel&, TAssemblage& a) { Melt(a).Volatiles[volSminus].value = 0.01; }},
    {"search tolerance of the model", [](TContext&, TModel& m, TAssemblage&) { m.Taccur = 0.5; }},
    {"Fe oxidation model of the run",
     [](TContext& ctx, TModel&, TAssemblage&) {
       const TSetOfModels& ox = ctx.Registry().OxidationModels;
       for (int i = 0; i < ox.Count(); ++i)
         if (ox.At(i)->SNameShort == "Sack80  ")  // the default is Borisov et al. 2018
           ctx.Parameters.fugacity.ModFor_Fe_Oxidation = TModelRef::In(TModelList::Oxidation, i);
       ctx.SyncRunState();
     }},
    {"temperature the mineral is asked at", [](TContext&, TModel&, TAssemblage&) {}, 1400},
};

TModel& ModelAt(TContext& ctx, int mineral, int position) {
  return *ctx.Registry().MineralSet(mineral).At(position);
}

TEST(SearchCache, ASearchAfterAChangedInputAnswersAsANewModel) {
  const TAssemblage basalt = WithMelt(WorkingMelt(kBasalt, 0.1), 1);
  auto layout = CreateContext();
  // Which changes moved some model's answer: a change that moves none proves nothing.
  std::map<std::string, bool> moved;
  for (int m = 1; m <= NMinerals; ++m) {
    if (IsSaturationPhase(m)) continue;
    for (int i = 0; i < layout->Registry().MineralSet(m).Count(); ++i) {
      if (dynamic_cast<const TModelNotAvailable*>(layout->Registry().MineralSet(m).At(i)) != nullptr) continue;
      for (const TChange& c : kChanges) {
        SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(m)]) + " / " +
                     layout->Registry().MineralSet(m).At(i)->SName + " / " + c.name);
        auto used = CreateContext();
        used->SyncRunState();
        TModel& warm = ModelAt(*used, m, i);
        const TAnswer first = Ask(warm, m, basalt);
        TAssemblage changed = basalt;
        c.apply(*used, warm, changed);
        const TAnswer again = Ask(warm, m, changed, c.askT);

        auto fresh = CreateContext();
        fresh->SyncRunState();
        TModel& model = ModelAt(*fresh, m, i);
        TAssemblage same = basalt;
        c.apply(*fresh, model, same);
        EXPECT_EQ(again, Ask(model, m, same, c.askT));
        moved[c.name] = moved[c.name] || !(again == first);
      }
    }
  }
  for (const TChange& c : kChanges) {
    if (std::string(c.name) != "nothing") {
      EXPECT_TRUE(moved[c.name]) << c.name << " moved no answer";
    }
  }
}

// Each thread runs its own context over the same melts, as parallel runs do (one registry per
// worker); the answers are those of one context asked in turn.
TEST(SearchCache, ModelsOfTwoContextsInTwoThreadsAnswerAsOneThread) {
  std::vector<TAssemblage> melts;
  for (int k = 0; k < 24; ++k) {
    TOxides o = kBasalt;
    o.MgO = 6 + 0.3 * (k % 8);
    melts.push_back(WithMelt(WorkingMelt(o, 0.1), k < 12 ? 1 : 3000));
  }
  auto run = [&melts](std::vector<TAnswer>& out) {
    auto ctx = CreateContext();
    ctx->SyncRunState();
    for (int m : {phOlivine, phPlagioclase, phClinopyroxene, phOrthopyroxene})
      for (int i = 0; i < ctx->Registry().MineralSet(m).Count(); ++i)
        for (const TAssemblage& a : melts)
          for (int twice = 0; twice < 2; ++twice) out.push_back(Ask(ModelAt(*ctx, m, i), m, a));
  };
  std::vector<TAnswer> alone, left, right;
  run(alone);
  std::thread a([&] { run(left); });
  std::thread b([&] { run(right); });
  a.join();
  b.join();
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(left, alone);
  EXPECT_EQ(right, alone);
}

}  // namespace
}  // namespace magmarin
