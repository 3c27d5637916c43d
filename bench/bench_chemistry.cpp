// Composition conversions and the temperature solver: paths every engine step goes through.
#include <benchmark/benchmark.h>

#include <memory>

#include "chemistry/conversions.h"
#include "core/library.h"

namespace {

using namespace magmarin;

TAnalysis DefaultMelt() {
  TAnalysis melt = EmptyAnalysis();
  melt.Phase = "Melt";
  for (size_t i = 0; i < NOxides; ++i) TryStrToFloatSep('.', DefaultComposition[i], melt.Val[i]);
  melt.Volatiles[volH].value = 1.0;
  melt.Volatiles[volSminus].value = 1000;
  return melt;
}

// Components to the engines' working form: elements, normalised, gram-atoms.
void BM_MeltToWorkingForm(benchmark::State& state) {
  const TAnalysis melt = DefaultMelt();
  TMoleConversions conv;
  for (auto _ : state) {
    TAnalysis a = melt;
    conv.Convert_to_Elements(a);
    conv.sum100(a, false, 0, "none");
    conv.wt_atom(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_MeltToWorkingForm);

// A model with a residual as cheap as it gets, so the figure is the solver's own cost.
class TLinearResidualModel : public TModel {
 public:
  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (Flag_FindSolution) {
      T -= 1473.37;
      return;
    }
    FindTemperature(caller, *this, a, Taccur, T, 100, 2500);
  }
};

void BM_FindTemperature(benchmark::State& state) {
  TRegistry reg;
  TModel* model = reg.Add(reg.TraceModels, std::make_unique<TLinearResidualModel>());
  TAssemblage sample;
  sample.Data.push_back(DefaultMelt());
  for (auto _ : state) {
    double T = 0;
    model->Get_Temperature(sample, "Fr", T);
    benchmark::DoNotOptimize(T);
  }
}
BENCHMARK(BM_FindTemperature);

}  // namespace
