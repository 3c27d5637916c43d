// One row of magmarin liquidus --mineral Olivine: every olivine model's liquidus for a melt and the
// olivine at it, each model on its own copy of the sample, as the command computes it. The rows
// take 64 basalts in turn (5-14 wt% MgO, 1 bar, 10 % of the iron as Fe2O3), so that no model meets
// the melt it saw last. Reports the CPU time per row.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "chemistry/conversions.h"
#include "core/library.h"
#include "models/registry.h"

namespace {

using namespace magmarin;

std::vector<TAssemblage> Basalts(int n) {
  std::mt19937 random(3);
  auto within = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<TAssemblage> out;
  for (int i = 0; i < n; ++i) {
    TAnalysis melt;
    ClearAnalysis(melt, "Melt", "B" + std::to_string(i));
    auto& v = melt.Val;
    v[oxSiO2] = within(46, 52);
    v[oxTiO2] = within(0.6, 2);
    v[oxAl2O3] = within(13, 17);
    const double feo = within(7, 11);
    v[oxFeO] = 0.9 * feo;
    v[oxFe2O3] = 0.1 * feo * 1.1113;  // the same iron as Fe2O3
    v[oxMnO] = 0.15;
    v[oxMgO] = within(5, 14);
    v[oxCaO] = within(9, 13);
    v[oxNa2O] = within(1.8, 3.2);
    v[oxK2O] = within(0.05, 0.6);
    v[oxP2O5] = 0.1;
    v[oxCr2O3] = 0.05;
    TMoleConversions conv;
    conv.Convert_to_Elements(melt);
    conv.sum100(melt, false, 0, "none");
    conv.wt_atom(melt);
    TAssemblage a;
    a.Name = melt.Name;
    a.Data.push_back(melt);
    a.Parameters.pressure.value = 1;  // bar
    out.push_back(std::move(a));
  }
  return out;
}

void BM_LiquidusAllOlivineModelsPerRow(benchmark::State& state) {
  auto ctx = CreateContext();
  ctx->SyncRunState();
  std::vector<TModel*> models;
  const TSetOfModels& set = ctx->Registry().MineralSet(phOlivine);
  for (int i = 0; i < set.Count(); ++i)
    if (dynamic_cast<const TModelNotAvailable*>(set.At(i)) == nullptr) models.push_back(set.At(i));
  const std::vector<TAssemblage> rows = Basalts(64);
  size_t k = 0;
  double sum = 0;
  for (auto _ : state) {
    const TAssemblage& sample = rows[k++ % rows.size()];
    for (TModel* model : models) {
      TAssemblage work = sample;
      double T = 0, parameter = 0;
      try {
        model->Get_Temperature(work, "MLA", T);
        model->Get_Mineral_Composition(work, T, parameter);
      } catch (const std::exception&) {
        parameter = -1;
      }
      model->SError_Message.clear();
      sum += T + parameter;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["models"] = static_cast<double>(models.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiquidusAllOlivineModelsPerRow)->Unit(benchmark::kMicrosecond);

}  // namespace
