// Reading a data file of 100,000 basalts (13 oxide columns and a Sample column, as analyses of
// glasses come): the whole-file check a command runs before any sample (on one thread and on two,
// wall time), and the pass that hands the samples out one at a time, split into what the one
// thread reading the file does (cutting the records) and what each worker does (turning a record
// into a sample). Reports the time per file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "models/registry.h"
#include "results/data_file.h"

namespace {

using namespace magmarin;

constexpr int Rows = 100000;

// Written once per process, removed at exit.
const std::string& BasaltFile() {
  static const struct TFile {
    std::string Path;
    TFile() {
      Path = (std::filesystem::temp_directory_path() / ("magmarin_bench_" + std::to_string(getpid()) + ".csv")).string();
      std::mt19937 random(5);
      const double mean[] = {49.5, 1.5, 15.5, 1.5, 9.5, 0.17, 8, 11, 2.6, 0.4, 0.2, 0.05};
      std::ofstream out(Path);
      out << "Sample,SiO2,TiO2,Al2O3,Fe2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,Cr2O3\n";
      char cell[32];
      for (int i = 0; i < Rows; ++i) {
        out << "R" << i;
        for (double m : mean) {
          std::snprintf(cell, sizeof cell, ",%.3f", m * std::uniform_real_distribution<double>(0.9, 1.1)(random));
          out << cell;
        }
        out << '\n';
      }
    }
    ~TFile() { std::filesystem::remove(Path); }
  } file;
  return file.Path;
}

void BM_DataFileCheck(benchmark::State& state) {
  auto ctx = CreateContext();
  for (auto _ : state) {
    TDataFile info;
    std::size_t samples = 0, longest = 0;
    std::string error;
    if (!ScanDataFile(BasaltFile(), ctx->Options, ctx->EmptyAssemblage, info, samples, longest, error,
                      static_cast<int>(state.range(0))))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(samples);
  }
}
BENCHMARK(BM_DataFileCheck)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataFileSamplesOneAtATime(benchmark::State& state) {
  auto ctx = CreateContext();
  for (auto _ : state) {
    TDataFileReader reader;
    std::string error;
    if (!reader.Open(BasaltFile(), ctx->Options, ctx->EmptyAssemblage, error)) state.SkipWithError(error.c_str());
    TAssemblage sample;
    while (reader.Next(sample, error)) benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_DataFileSamplesOneAtATime)->Unit(benchmark::kMillisecond);

// The share of the thread that reads the file: the records only, their cells left to the workers.
void BM_DataFileRecordsOnly(benchmark::State& state) {
  auto ctx = CreateContext();
  for (auto _ : state) {
    TDataFileReader reader;
    std::string error;
    if (!reader.Open(BasaltFile(), ctx->Options, ctx->EmptyAssemblage, error)) state.SkipWithError(error.c_str());
    TDataRecord record;
    while (reader.NextRecord(record, error)) benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_DataFileRecordsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
