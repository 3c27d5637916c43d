// Liquidus temperature and olivine composition of each olivine model for the default melt
// (program default composition, 10 % of its iron as Fe2O3, 1 bar, element form as the engines
// hold it).
#include <benchmark/benchmark.h>

#include <string>

#include "chemistry/conversions.h"
#include "core/library.h"
#include "models/registry.h"

namespace {

using namespace magmarin;

TAssemblage DefaultMeltAssemblage() {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", "MagmarinDefault");
  for (int i = 0; i < NOxides; ++i) {
    double v = 0;
    TryStrToFloatSep('.', DefaultComposition[static_cast<size_t>(i)], v);
    melt.Val[static_cast<size_t>(i)] = v;
  }
  const double fe = melt.Val[oxFeO] * CationMasses[oxFeO] / (CationMasses[oxFeO] + 16);
  melt.Val[oxFeO] = 0.9 * fe * (CationMasses[oxFeO] + 16) / CationMasses[oxFeO];
  melt.Val[oxFe2O3] = 0.1 * fe * (CationMasses[oxFe2O3] + 24) / CationMasses[oxFe2O3];
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  TAssemblage a;
  a.Name = "MagmarinDefault";
  a.Data.push_back(melt);
  a.Parameters.pressure.value = 1;  // bar
  return a;
}

// The run state holds the program's defaults, as the command line's model calls see them: the
// models that follow the redox setting (Bychkov et al. 2023) read its buffer.
struct TBenchSetup {
  std::unique_ptr<TContext> ctx = [] {
    auto c = CreateContext();
    c->SyncRunState();
    return c;
  }();
  TAssemblage melt = DefaultMeltAssemblage();
};

TBenchSetup& Setup() {
  static TBenchSetup setup;
  return setup;
}

// A model keeps the liquidus it found last: the default melt alternates with one a little richer
// in MgO, so that every call searches.
void BM_OlivineLiquidus(benchmark::State& state, int position) {
  TModel* model = Setup().ctx->Registry().MineralSet(phOlivine).At(position);
  TAssemblage other = Setup().melt;
  other.Data[0].Val[oxMgO] *= 1.001;
  const TAssemblage* melts[2] = {&Setup().melt, &other};
  double T = 0;
  size_t k = 0;
  for (auto _ : state) {
    model->Get_Temperature(*melts[k++ % 2], "MLA", T);
    benchmark::DoNotOptimize(T);
  }
  model->Get_Temperature(Setup().melt, "MLA", T);
  state.counters["T_C"] = T - 273.15;
}

void BM_OlivineComposition(benchmark::State& state, int position) {
  TModel* model = Setup().ctx->Registry().MineralSet(phOlivine).At(position);
  TAssemblage a = Setup().melt;
  double T = 0, fo = 0;
  model->Get_Temperature(a, "MLA", T);
  for (auto _ : state) {
    model->Get_Mineral_Composition(a, T, fo);
    benchmark::DoNotOptimize(fo);
  }
  state.counters["Fo"] = fo * 100;
}

// One benchmark per model of the set; a model not available in this build is skipped.
const bool registered = [] {
  const TSetOfModels& set = Setup().ctx->Registry().MineralSet(phOlivine);
  for (int i = 0; i < set.Count(); ++i) {
    if (dynamic_cast<const TModelNotAvailable*>(set.At(i)) != nullptr) continue;
    const std::string name = set.At(i)->SName;
    benchmark::RegisterBenchmark(("OlivineLiquidus/" + name).c_str(), BM_OlivineLiquidus, i);
    benchmark::RegisterBenchmark(("OlivineComposition/" + name).c_str(), BM_OlivineComposition, i);
  }
  return true;
}();

}  // namespace
