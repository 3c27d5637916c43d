// Melt liquidus association over a data file of basalts with the program's MLA models (olivine by
// Ford et al. 1983) or with every olivine model, through the controller as magmarin run --calc mla --all runs
// it: report lines to a silent channel, both result tables written. Reports the wall time per analysis.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "engines/calc_thread.h"
#include "models/registry.h"

namespace {

using namespace magmarin;

// n basalts around the program's default melt, all iron as FeO, every one a little different.
std::vector<TAssemblage> Basalts(const TAssemblage& start, int n) {
  std::mt19937 random(1);
  auto within = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<TAssemblage> out;
  for (int i = 0; i < n; ++i) {
    TAssemblage a = start;
    a.Name = a.Data[0].Name = "S" + std::to_string(i);
    TAnalysis& m = a.Data[0];
    m.Val[oxSiO2] = within(46, 52);
    m.Val[oxTiO2] = within(0.6, 2);
    m.Val[oxAl2O3] = within(13, 17);
    m.Val[oxFe2O3] = 0;
    m.Val[oxFeO] = within(7, 11);
    m.Val[oxMgO] = within(5, 14);
    m.Val[oxCaO] = within(9, 13);
    m.Val[oxNa2O] = within(1.8, 3.2);
    m.Val[oxK2O] = within(0.05, 0.6);
    out.push_back(a);
  }
  return out;
}

// everyOlivine: every olivine model ticked, as `--mla-models olivine=all` does.
void MLADataFile(benchmark::State& state, bool everyOlivine) {
  const int n = static_cast<int>(state.range(0));
  const auto dir =
      std::filesystem::temp_directory_path() / ("magmarin_bench_mla_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  double wall = 0;
  for (auto _ : state) {
    TSilentChannel ui;
    auto ctx = CreateContext(&ui);
    ctx->Options.Saving_Dir = dir.string();
    ctx->Options.User_prefix = "bench";
    ctx->Options.WholeFile = true;
    ctx->FileAssemblages = Basalts(ctx->StartAssemblage, n);
    if (everyOlivine) {
      TSetOfModels& olivine = ctx->Registry().MineralSet(phOlivine);
      for (int k = 0; k < olivine.Count(); ++k) olivine.At(k)->BInCalculations_MLA = true;
    }
    const TEngineSet engines = BuildEngineSet();
    const auto t0 = std::chrono::steady_clock::now();
    TCalcController controller(std::make_unique<TCalculation>(*ctx, "MLA"), engines);
    benchmark::DoNotOptimize(controller.Execute());
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::filesystem::remove_all(dir);
  state.counters["us_per_analysis"] =
      wall * 1e6 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}
void BM_MLADataFile(benchmark::State& state) {
  MLADataFile(state, false);
}
BENCHMARK(BM_MLADataFile)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every olivine model searches each melt; Bychkov et al. 2023 among them, whose search follows the
// melt's fO2.
void BM_MLADataFileEveryOlivineModel(benchmark::State& state) {
  MLADataFile(state, true);
}
BENCHMARK(BM_MLADataFileEveryOlivineModel)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
