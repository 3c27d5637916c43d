// What `magmarin saturation` does for one melt: every fluid-saturation pressure, every sulfur
// saturation content, and every fluid model's saturation pressure and degassed melt at the
// pressure given. A wet melt exercises the fluid solvers; a dry one shows the rest.
#include <benchmark/benchmark.h>

#include <memory>

#include "chemistry/conversions.h"
#include "core/context.h"
#include "core/library.h"
#include "models/registry.h"

namespace {

using namespace magmarin;

// An arc basalt (oxide wt%) with the given H2O (wt%) and CO2 (ppm), in the engines' working form.
TAnalysis ArcBasalt(double h2o, double co2) {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", "arc basalt");
  melt.Val = {51, 0.9, 17, 1.0, 8.1, 0.17, 6.5, 10.5, 2.8, 0.7, 0.2, 0.03};
  melt.Volatiles[volH].value = h2o;
  melt.Volatiles[volCplus].value = co2;
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  return melt;
}

void Saturation(benchmark::State& state, double h2o, double co2) {
  auto ctx = CreateContext();
  ctx->SyncRunState();
  TRegistry& reg = ctx->Registry();
  reg.State.CurrentLgfO2 = -8;
  TAssemblage a;
  a.Name = "bench";
  a.Data.push_back(ArcBasalt(h2o, co2));
  a.Parameters.pressure.value = 2000;
  const double T = 1150 + 273.15, P = 2000;
  for (auto _ : state) {
    for (int i = 0; i < reg.SaturationModels.Count(); ++i) {
      TModel& m = *reg.SaturationModels.At(i);
      double v = 0;
      if (m.type_id == TModel_type::Fluid_Saturation)
        m.Get_Sat_Pressure(a, T, v);
      else
        m.getMeltS(a, T, P / 1000, v);
      benchmark::DoNotOptimize(v);
    }
    const TSetOfModels& fluids = reg.MineralSet(phFluid);
    for (int i = 0; i < fluids.Count(); ++i) {
      TModel& m = *fluids.At(i);
      double Psat = 0;
      m.Get_Sat_Pressure(a, T, Psat);
      TAssemblage work = a;
      double per_melt = 1, per_fluid = 0;
      m.get_Melt_Volatiles_at_Sat(work, T, per_melt, per_fluid, 0);
      benchmark::DoNotOptimize(work);
    }
  }
}

void BM_SaturationWetMelt(benchmark::State& state) {
  Saturation(state, 4, 500);
}
BENCHMARK(BM_SaturationWetMelt)->Unit(benchmark::kMicrosecond);

void BM_SaturationDryMelt(benchmark::State& state) {
  Saturation(state, 0, 0);
}
BENCHMARK(BM_SaturationDryMelt)->Unit(benchmark::kMicrosecond);

}  // namespace
