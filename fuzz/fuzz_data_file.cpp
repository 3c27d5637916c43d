// Data files of analyses from anywhere: the reader refuses with the file, line and column, or
// gives samples whose every value is a content the engines can take.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "models/registry.h"
#include "results/data_file.h"

using namespace magmarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<TContext> ctx = CreateContext();
  const std::string file = fuzz::ScratchFile("data.csv", data, size);
  TOptions options = ctx->Options;
  if (NumbersUseDecimalComma(file)) options.DecimalSeparator = ',';
  TDataFile read;
  std::string error;
  if (!ReadDataFile(file, options, ctx->StartAssemblage, read, error)) {
    fuzz::RequireRefusal(error, file);
    return 0;
  }
  fuzz::Require(!read.Samples.empty(), "a data file accepted without a sample");
  for (const TAssemblage& a : read.Samples) {
    fuzz::Require(a.Data.size() == 1 && !a.Name.empty(), "a sample without its one melt or its name");
    const TAnalysis& melt = a.Data[0];
    double sum = 0;
    for (size_t i = 0; i < NOxides; ++i) {
      if (melt.Und[i]) continue;
      fuzz::RequireContent(melt.Val[i], a.Name + ": oxide " + std::to_string(i));
      sum += melt.Val[i];
    }
    fuzz::Require(std::isfinite(sum), a.Name + ": oxides that do not add up");
    // Not determined: -1; else a content within the element's bound.
    for (size_t i = 0; i < NVolatiles; ++i) {
      const double v = melt.Volatiles[i].value;
      if (v == -1) continue;
      fuzz::RequireContent(v, a.Name + ": volatile " + std::to_string(i));
      fuzz::Require(MinorContentProblem(1, static_cast<int>(i), v).empty(), a.Name + ": volatile out of bounds");
    }
    for (size_t i = 0; i < NTraces; ++i) {
      const double v = melt.Trace_elements[i].value;
      if (v == -1) continue;
      fuzz::RequireContent(v, a.Name + ": trace " + std::to_string(i));
      fuzz::Require(v <= MaxTracePpm, a.Name + ": trace above its bound");
    }
    fuzz::Require(std::isfinite(a.Parameters.pressure.value), a.Name + ": pressure not finite");
    fuzz::Require(std::isfinite(a.MI_param.Host_comp) && std::isfinite(a.MI_param.Final_Fe),
                  a.Name + ": inclusion data not finite");
  }
  for (int count : read.ColumnCounts)
    fuzz::Require(count >= 0 && count <= static_cast<int>(read.Samples.size()), "a column counted past its samples");
  return 0;
}
