// A searching model that declares how its residual runs with T lets its search start from the
// root of its last melt; the search then proves the bisection's course from two residuals instead
// of walking it. What these tests catch: a model that declares a trend its residual does not keep
// (the proof would then rest on a false premise and could pass a wrong root), and any difference,
// to the last bit, between such a search and the whole bisection over melts that follow each
// other as in a run or jump about as in a data file.
#include <gtest/gtest.h>

#include <cmath>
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
    double* v[] = {&ox.SiO2, &ox.TiO2, &ox.Al2O3, &ox.FeOtotal, &ox.MnO, &ox.MgO,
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

TEST(RootEstimate, ADeclaredTrendHoldsOverTheWholeBracket) {
  auto ctx = CreateContext();
  int declared = 0;
  for (const TAssemblage& melt : Melts(60)) {
    ForEachDeclaringModel(*ctx, melt, [&](TMineralSearchModel& model, double) {
      ++declared;
      const int trend = model.ResidualTrend();
      double last = ResidualAt(model, melt, model.SearchMin());
      ASSERT_FALSE(std::isnan(last)) << model.SName;
      for (double T = model.SearchMin() + 0.37; T <= model.SearchMax(); T += 0.37) {
        const double r = ResidualAt(model, melt, T);
        ASSERT_FALSE(std::isnan(r)) << model.SName << " at " << T;
        ASSERT_TRUE(trend > 0 ? r >= last : r <= last) << model.SName << " at " << T << " K: " << last << " then " << r;
        last = r;
      }
    });
  }
  EXPECT_GT(declared, 0);  // the default olivine model declares its trend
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

}  // namespace
}  // namespace magmarin
