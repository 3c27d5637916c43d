// A searching model that declares how its residual runs with T lets its search start from the
// root of its last melt; the search then proves the bisection's course from two residuals instead
// of walking it. What these tests catch: a model that declares a trend its residual does not keep
// (the proof would then rest on a false premise and could pass a wrong root), and any difference,
// to the last bit, between such a search and the whole bisection over melts that follow each
// other as in a run or jump about as in a data file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "models/mineral_common.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WithMelt;
using test::WorkingMelt;

const TOxides kBasalt = {49.5, 1.5, 15.5, 10.9, 0.17, 8, 11, 2.6, 0.4, 0.2, 0.05};

// Melts around the basalt: a slow drift (as the steps of a run) broken by jumps (as the rows of a
// data file), from a fixed seed.
std::vector<TAssemblage> Melts(int count) {
  std::vector<TAssemblage> melts;
  unsigned seed = 2024;
  auto uniform = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  TOxides ox = kBasalt;
  for (int i = 0; i < count; ++i) {
    const bool jump = i % 25 == 0;
    double* v[] = {&ox.SiO2, &ox.TiO2, &ox.Al2O3, &ox.FeOtotal, &ox.MnO,  &ox.MgO,
                   &ox.CaO,  &ox.Na2O, &ox.K2O,   &ox.P2O5,     &ox.Cr2O3};
    const double* b[] = {&kBasalt.SiO2, &kBasalt.TiO2, &kBasalt.Al2O3, &kBasalt.FeOtotal,
                         &kBasalt.MnO,  &kBasalt.MgO,  &kBasalt.CaO,   &kBasalt.Na2O,
                         &kBasalt.K2O,  &kBasalt.P2O5, &kBasalt.Cr2O3};
    for (int k = 0; k < 11; ++k)
      *v[k] = jump ? *b[k] * (0.8 + 0.4 * uniform()) : *v[k] * (1 + 0.002 * (uniform() - 0.5));
    melts.push_back(WithMelt(WorkingMelt(ox, 0.05 + 0.2 * uniform()), i % 50 == 0 ? 5000 : 1));
  }
  return melts;
}

// The residual of the melt the model read last, through the search protocol's residual mode.
double ResidualAt(TModel& model, const TAssemblage& melt, double T) {
  model.Flag_FindSolution = true;
  double r = T;
  model.Get_Temperature(melt, "Fr", r);
  model.Flag_FindSolution = false;
  return r;
}

template <typename F>
void ForEachDeclaringModel(TContext& ctx, const TAssemblage& melt, F&& f) {
  for (int m = 1; m <= NMinerals; ++m) {
    const TSetOfModels& set = ctx.Registry().MineralSet(m);
    for (int i = 0; i < set.Count(); ++i) {
      auto* model = dynamic_cast<TMineralSearchModel*>(set.At(i));
      if (model == nullptr) continue;
      double T = 0;
      try {
        model->Get_Temperature(melt, "Fr", T);
      } catch (const std::exception&) {
        continue;
      }
      model->SError_Message.clear();
      if (model->ResidualTrend() != 0) f(*model, T);
    }
  }
}

// The mineral and the model, as the registry's sets tell them apart.
std::string Key(const TMineralSearchModel& model) {
  for (int m = 1; m <= NMinerals; ++m)
    if (model.Phases[static_cast<size_t>(m)])
      return std::string(PhaseNames[static_cast<size_t>(m)]) + " / " + model.SName;
  return model.SName;
}

TEST(RootEstimate, ADeclaredTrendHoldsOverTheWholeBracket) {
  auto ctx = CreateContext();
  std::map<std::string, int> declared;
  const int melts = 64;
  for (const TAssemblage& melt : Melts(melts)) {
    ForEachDeclaringModel(*ctx, melt, [&](TMineralSearchModel& model, double) {
      ++declared[Key(model)];
      const int trend = model.ResidualTrend();
      double last = ResidualAt(model, melt, model.SearchMin());
      ASSERT_FALSE(std::isnan(last)) << model.SName;
      for (double T = model.SearchMin() + 0.37; T <= model.SearchMax(); T += 0.37) {
        const double r = ResidualAt(model, melt, T);
        ASSERT_FALSE(std::isnan(r)) << model.SName << " at " << T;
        ASSERT_TRUE(trend > 0 ? r >= last : r <= last)
            << model.SName << " at " << T << " K: " << last << " then " << r;
        last = r;
      }
    });
  }
  // Every model whose residual is a constant less falling exchange terms declares its trend for
  // each of these basalts, and so has its monotony shown over all of them.
  for (const char* key : {"Olivine / Ford et al. 1983",
                          "Olivine / Ariskin et al. 1993",
                          "Olivine / Langmuir et al. 1992",
                          "Olivine / Weaver & Langmuir 1990",
                          "Olivine / Putirka 2005 (C-D)",
                          "Olivine / Putirka 2005 (A-B)",
                          "Olivine / Ariskin et al. 1986",
                          "Olivine / Nielsen 1988",
                          "Olivine / Nielsen 1985",
                          "Olivine / Sobolev & Slutsky 1984",
                          "Olivine / Roeder & Emslie 1970",
                          "Plagioclase / Ariskin et al. 1993",
                          "Plagioclase / Ariskin Barmina 1990",
                          "Plagioclase / Pletchov & Gerya 1998",
                          "Plagioclase / Weaver & Langmuir 1990",
                          "Plagioclase / Langmuir et al. 1992",
                          "Plagioclase / Nielsen 1985",
                          "Plagioclase / Nielsen & Dungan 1983",
                          "Plagioclase / Drake 1976",
                          "Clinopyroxene / Ariskin et al. 1993",
                          "Clinopyroxene / Ariskin et al. 1986",
                          "Clinopyroxene / Nielsen & Drake 1979",
                          "Clinopyroxene / Weaver & Langmuir 1990",
                          "Clinopyroxene / Langmuir et al. 1992",
                          "Orthopyroxene / Bolikhovskaya et al. 1996",
                          "Orthopyroxene / Ariskin et al. 1993",
                          "Orthopyroxene / Nielsen & Drake 1979",
                          "Pigeonite / Bolikhovskaya et al. 1996",
                          "Pigeonite / Ariskin et al. 1993",
                          "Pigeonite / Ariskin et al. 1986",
                          "Ilmenite / Nielsen 1985"})
    EXPECT_EQ(declared[key], melts) << key;
  for (const auto& [key, count] : declared) std::printf("%-48s declared for %d melts\n", key.c_str(), count);
}

// The Weaver & Langmuir clinopyroxene components of Ca and Al turn negative in melts with
// Al > Na + 2 Ca or Na > Al, and the residual then need not be monotonic: no trend may be declared.
TEST(RootEstimate, ANegativeMeltComponentDeclaresNoTrend) {
  TOxides alkaline = kBasalt, calciumPoor = kBasalt;
  alkaline.Al2O3 = 3;
  alkaline.Na2O = 9;  // Na > Al
  calciumPoor.CaO = 0.3;
  calciumPoor.Al2O3 = 18;  // Al - Na > 2 Ca
  auto ctx = CreateContext();
  const TSetOfModels& set = ctx->Registry().MineralSet(phClinopyroxene);
  int checked = 0;
  for (const TOxides& ox : {alkaline, calciumPoor}) {
    const TAssemblage melt = WithMelt(WorkingMelt(ox, 0.1), 1);
    for (int i = 0; i < set.Count(); ++i) {
      auto* model = dynamic_cast<TMineralSearchModel*>(set.At(i));
      if (model == nullptr || model->SName.find("Langmuir") == std::string::npos) continue;
      double T = 0;
      model->Get_Temperature(melt, "Fr", T);
      EXPECT_EQ(model->ResidualTrend(), 0) << model->SName;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4);
}

TEST(RootEstimate, ASearchFromTheLastRootFindsTheBisectionsRootToTheLastBit) {
  auto ctx = CreateContext();
  int compared = 0;
  for (const TAssemblage& melt : Melts(400)) {
    ForEachDeclaringModel(*ctx, melt, [&](TMineralSearchModel& model, double T) {
      double plain = 0;
      FindTemperature("Fr", model, melt, model.Taccur, plain, model.SearchMin(), model.SearchMax());
      ++compared;
      ASSERT_EQ(T, plain) << model.SName << " for melt " << compared;
    });
  }
  EXPECT_GT(compared, 300);
}

// Bychkov et al. 2023 searches with a grid scan for its lowest root; where its fO2 follows a buffer
// and every component falls with T it proves the bisection's course from a root estimate instead.
// The roots of both, for the five minerals under two buffers, at 1 bar and 5 kbar.
TEST(RootEstimate, BychkovSearchFromTheLastRootFindsTheBisectionsRootToTheLastBit) {
  auto proven = CreateContext();
  auto whole = CreateContext();
  whole->Registry().State.Memos = false;
  for (const char* buffer : {"QFM", "Ni-NiO"}) {
    TParameters worker[2];
    TContext* ctx[2] = {proven.get(), whole.get()};
    for (int i = 0; i < 2; ++i) {
      TRegistry& registry = ctx[i]->Registry();
      worker[i] = registry.State.ThreadParameters;
      worker[i].fugacity.buffer = true;
      worker[i].fugacity.Fe3_separate = false;
      worker[i].fugacity.BufShift = 0.5;
      worker[i].fugacity.NBuf = registry.RefOf(registry.BufferModels.getItem(buffer));
      registry.State.WorkerParam = &worker[i];
    }
    for (int phase : {phOlivine, phPlagioclase, phClinopyroxene, phOrthopyroxene, phPigeonite}) {
      TModel* model[2];
      for (int i = 0; i < 2; ++i)
        model[i] = ctx[i]->Registry().MineralSet(phase).getByName("Bychkov et al. 2023");
      ASSERT_NE(model[0], nullptr);
      const long hitsBefore = proven->Registry().State.MemoHits[memoBisectionCourse];
      long lastHits = hitsBefore;
      int compared = 0;
      for (const TAssemblage& melt : Melts(150)) {
        double T[2] = {0, 0};
        bool failed[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
          try {
            model[i]->Get_Temperature(melt, "Fr", T[i]);
          } catch (const std::exception&) {
            failed[i] = true;
          }
        }
        ASSERT_EQ(failed[0], failed[1]) << PhaseNames[static_cast<size_t>(phase)] << " melt " << compared;
        // A proven search rests on a residual that rises over the whole bracket: so it must.
        const long hits = proven->Registry().State.MemoHits[memoBisectionCourse];
        if (!failed[0] && hits > lastHits) {
          double before = ResidualAt(*model[0], melt, 600);
          for (double t = 605; t <= 2500; t += 5) {
            const double r = ResidualAt(*model[0], melt, t);
            ASSERT_GE(r, before - 1e-12)
                << buffer << " " << PhaseNames[static_cast<size_t>(phase)] << " at " << t;
            before = r;
          }
        }
        lastHits = hits;
        ASSERT_EQ(T[0], T[1]) << buffer << " " << PhaseNames[static_cast<size_t>(phase)] << " melt "
                              << compared;
        ++compared;
      }
      // Olivine's components all fall with T: its searches are proven, not walked.
      if (phase == phOlivine) {
        EXPECT_GT(proven->Registry().State.MemoHits[memoBisectionCourse] - hitsBefore, 140);
      }
    }
    for (TContext* c : ctx) c->Registry().State.WorkerParam = nullptr;
  }
}

}  // namespace
}  // namespace magmarin
