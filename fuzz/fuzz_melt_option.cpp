// The --melt text: refused with a message, or a melt of finite contents of at least 0 whose
// followed volatiles and traces are listed once, in order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/melt_option.h"
#include "fuzz/fuzz_check.h"

using namespace magmarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cli::TMeltOption melt;
  std::string error;
  if (!cli::ParseMeltOption(text, melt, error)) {
    fuzz::Require(!error.empty(), "a --melt text refused without a message");
    return 0;
  }
  for (size_t i = 0; i < NOxides; ++i) fuzz::RequireContent(melt.Melt.Val[i], "oxide " + std::to_string(i));
  for (size_t i = 0; i < NVolatiles; ++i) fuzz::RequireContent(melt.Melt.Volatiles[i].value, "volatile " + std::to_string(i));
  for (size_t i = 0; i < NTraces; ++i) fuzz::RequireContent(melt.Melt.Trace_elements[i].value, "trace " + std::to_string(i));
  auto ascending = [](const std::vector<int>& list, int n) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] < 1 || list[i] > n || (i > 0 && list[i] <= list[i - 1])) return false;
    return true;
  };
  fuzz::Require(ascending(melt.VolatileIndices, NVolatiles), "volatile positions not ascending in 1..7");
  fuzz::Require(ascending(melt.TraceIndices, NTraces), "trace positions not ascending in 1..43");
  return 0;
}
