// The library's queries of one melt as the front ends ask them (query/): a melt as given (oxides in
// wt%, not yet in the engines' form) through the whole query, per melt. The melts take 64 basalts
// in turn (5-14 wt% MgO), so that no model meets the melt it saw last. CPU time per melt.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "models/registry.h"
#include "query/liquidus.h"
#include "query/melt_properties.h"
#include "query/redox.h"
#include "query/saturation.h"

namespace {

using namespace magmarin;

std::vector<TAssemblage> GivenBasalts(const TContext& ctx, int n) {
  std::mt19937 random(5);
  auto within = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<TAssemblage> out;
  for (int i = 0; i < n; ++i) {
    TAssemblage a = ctx.EmptyAssemblage;
    a.Name = "B" + std::to_string(i);
    TAnalysis melt = EmptyAnalysis();
    melt.Phase = "Melt";
    auto& v = melt.Val;
    v[oxSiO2] = within(46, 52);
    v[oxTiO2] = within(0.6, 2);
    v[oxAl2O3] = within(13, 17);
    v[oxFeO] = within(7, 11);
    v[oxMnO] = 0.15;
    v[oxMgO] = within(5, 14);
    v[oxCaO] = within(9, 13);
    v[oxNa2O] = within(1.8, 3.2);
    v[oxK2O] = within(0.05, 0.6);
    v[oxP2O5] = 0.1;
    a.Data.assign(1, melt);
    out.push_back(std::move(a));
  }
  return out;
}

template <class TQuery, class TMake>
void PerMelt(benchmark::State& state, TMake make) {
  auto ctx = CreateContext();
  const TQuery q = make(*ctx);
  auto worker = q.NewWorker(*ctx);
  const std::vector<TAssemblage> melts = GivenBasalts(*ctx, 64);
  size_t k = 0;
  if constexpr (requires { typename TQuery::TResult; }) {
    // As a batch asks it: into a result kept from melt to melt.
    typename TQuery::TResult r;
    for (auto _ : state) {
      q.CalculateInto(*worker, melts[k++ % melts.size()], r);
      benchmark::DoNotOptimize(r);
    }
  } else {
    for (auto _ : state) {
      auto r = q.Calculate(*worker, melts[k++ % melts.size()]);
      benchmark::DoNotOptimize(r);
    }
  }
}

void BM_QueryLiquidusFord1983(benchmark::State& state) {
  PerMelt<query::TLiquidusQuery>(state, [](const TContext& c) {
    query::TLiquidusSettings s;
    s.Models = {"Ford et al. 1983"};
    return query::TLiquidusQuery(c, s);
  });
}
BENCHMARK(BM_QueryLiquidusFord1983);

void BM_QueryLiquidusAllOlivineModels(benchmark::State& state) {
  PerMelt<query::TLiquidusQuery>(state, [](const TContext& c) {
    query::TLiquidusSettings s;
    s.Minerals = {"Olivine"};
    return query::TLiquidusQuery(c, s);
  });
}
BENCHMARK(BM_QueryLiquidusAllOlivineModels);

void BM_QueryRedox(benchmark::State& state) {
  PerMelt<query::TRedoxQuery>(
      state, [](const TContext& c) { return query::TRedoxQuery(c, query::TRedoxSettings{}); });
}
BENCHMARK(BM_QueryRedox);

void BM_QuerySaturationDry(benchmark::State& state) {
  PerMelt<query::TSaturationQuery>(state, [](const TContext& c) {
    query::TSaturationSettings s;
    s.TC = 1200;
    s.PKbar = 1;
    return query::TSaturationQuery(c, s);
  });
}
BENCHMARK(BM_QuerySaturationDry);

void BM_QueryMeltProperties(benchmark::State& state) {
  auto ctx = CreateContext();
  const query::TMeltPropertiesQuery q(query::TMeltPropertiesSettings{1200, {}});
  const std::vector<TAssemblage> melts = GivenBasalts(*ctx, 64);
  size_t k = 0;
  for (auto _ : state) {
    auto r = q.Calculate(*ctx, melts[k++ % melts.size()]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_QueryMeltProperties);

// What a front end pays before its first melt: a context with its registry of models.
void BM_CreateContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CreateContext());
}
BENCHMARK(BM_CreateContext);

}  // namespace
