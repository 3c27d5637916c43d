// D-set files: refused with the line and the field, or a set of finite D values of at least 0
// and known methods that is written and read back unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "models/registry.h"
#include "results/dset_file.h"

using namespace magmarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<TRegistry> registry = BuildRegistry();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TDSet set;
  std::string reason;
  if (!ParseDSet(text, "fuzz.MgmDSet", *registry, set, reason)) {
    fuzz::RequireRefusal(reason, "fuzz.MgmDSet");
    return 0;
  }
  for (const auto& mineral : set.DValues)
    for (double d : mineral) fuzz::RequireContent(d, "a D value");
  for (const auto& mineral : set.TraceCalcMethod)
    for (const std::string& m : mineral)
      fuzz::Require(m.empty() || IsTraceCalcMethod(m, *registry), "unknown method \"" + m + "\" accepted");
  TDSet back;
  std::string again;
  fuzz::Require(ParseDSet(FormatDSet(set), "written", *registry, back, again), "a set written is refused: " + again);
  fuzz::Require(back == set, "a set written reads back otherwise");
  return 0;
}
