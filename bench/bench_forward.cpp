// Forward crystallisation of the default melt in 0.01 % steps: with the program defaults (olivine
// by Ford et al. 1983 only) to 20 % crystallised, and with olivine, plagioclase and clinopyroxene
// (Ariskin et al. 1993) to 50 %; and a wet basalt at 2 kbar with the same minerals and a fluid
// (Iacono-Marziano et al. 2012) to 40 %. Reports the wall and CPU time per step (the CPU time of this thread:
// on a machine that other work shares, the wall time says more about the load than about the code)
// and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>

#include "engines/calc_thread.h"
#include "engines/fr.h"
#include "models/registry.h"

namespace {

using namespace magmarin;

// The model of a mineral by name.
void Choose(TContext& ctx, int mineral, const char* name) {
  const TSetOfModels& set = ctx.Registry().MineralSet(mineral);
  ctx.SelectedMineralModels[static_cast<size_t>(mineral - 1)] =
      TModelRef::Mineral(mineral, set.IndexOf(set.getByName(name)));
}

// wet: a basalt with 3 wt% H2O and 500 ppm CO2 at 2 kbar, its fluid by Iacono-Marziano et al. 2012.
void ForwardRun(benchmark::State& state, double lastFrac, bool threeMinerals, bool wet = false) {
  long steps = 0;
  double wall = 0, cpu = 0;
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpu();
    TSilentChannel ui;
    auto ctx = CreateContext(&ui);
    ctx->Parameters.stop_conditions.LastFrac = lastFrac;
    ctx->Parameters.output_conditions.IntofFrac = 5;
    if (threeMinerals)
      for (int m : {phPlagioclase, phClinopyroxene}) Choose(*ctx, m, "Ariskin et al. 1993");
    if (wet) {
      TAnalysis& melt = ctx->StartAssemblage.Data[0];
      melt.Val = {50.5, 1.1, 16, 0, 9, 0.17, 7.5, 10.8, 2.7, 0.5, 0.2, 0};
      melt.Und.fill(false);
      melt.Volatiles[volH].value = 3;
      melt.Volatiles[volCplus].value = 500;
      ctx->VolatileIndices = {volH + 1, volCplus + 1};
      ctx->StartAssemblage.Parameters.pressure.value = 2;
      Choose(*ctx, phFluid, "Iacono-Marziano et al 2012");
    }
    TCalculation run(*ctx, "Fractional");
    TFracThread worker(run.Registry());
    worker.Current_Assemblage = run.StartAssemblage;
    worker.FirstAnalysis = true;
    worker.Run();
    steps = worker.StepCount();
    benchmark::DoNotOptimize(worker.Magma.per_eq(0));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += threadCpu() - c0;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["cpu_ms_per_run"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["wall_ms_per_step"] =
      wall * 1000 / (static_cast<double>(steps) * static_cast<double>(state.iterations()));
  state.counters["cpu_us_per_step"] =
      cpu * 1e6 / (static_cast<double>(steps) * static_cast<double>(state.iterations()));
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ForwardDefaultMeltTo20Percent(benchmark::State& state) {
  ForwardRun(state, 20, false);
}
BENCHMARK(BM_ForwardDefaultMeltTo20Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ForwardOlivinePlagioclaseClinopyroxeneTo50Percent(benchmark::State& state) {
  ForwardRun(state, 50, true);
}
BENCHMARK(BM_ForwardOlivinePlagioclaseClinopyroxeneTo50Percent)->Unit(benchmark::kMillisecond)->Iterations(2);

// Olivine, plagioclase and clinopyroxene from a wet basalt at 2 kbar that degasses as it goes.
void BM_ForwardWetBasaltTo40Percent(benchmark::State& state) {
  ForwardRun(state, 40, true, true);
}
BENCHMARK(BM_ForwardWetBasaltTo40Percent)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
