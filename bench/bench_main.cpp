// Benchmarks of Magmarin's hot paths. Run: build/bench/magmarin_bench
#include <benchmark/benchmark.h>

#include "models/registry.h"

namespace {

void BM_CreateContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(magmarin::CreateContext());
}
BENCHMARK(BM_CreateContext);

}  // namespace

BENCHMARK_MAIN();
