// Parameter files: refused with the file, line and element, or settings within every range the
// command line holds them to (results/setting_ranges.h) that are written and read back unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "models/registry.h"
#include "results/param_file.h"
#include "results/setting_ranges.h"

using namespace magmarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<TContext> ctx = CreateContext();
  static const TParameterSet current = ParameterSetOf(*ctx);
  const std::string text(reinterpret_cast<const char*>(data), size);
  TParameterSet read;
  std::string error;
  if (!ParseParameterFile(text, "fuzz.MgmParam", ctx->Registry(), ctx->FileFormatVersionsCopy, current, read,
                          error)) {
    fuzz::RequireRefusal(error, "fuzz.MgmParam");
    fuzz::RequireRefusal(error, "line ");
    return 0;
  }
  for (const auto& mineral : read.DValues)
    for (double d : mineral) fuzz::RequireContent(d, "a D value");
  const std::vector<TSettingFault> faults =
      CheckSettings(read.Parameters, read.StartAssemblage, read.MineralOptions);
  fuzz::Require(faults.empty(), "a setting out of range was accepted: " +
                                    (faults.empty() ? std::string() : SettingFaultText(faults.front())));
  TParameterSet back;
  std::string again;
  fuzz::Require(ParseParameterFile(FormatParameterFile(read, ctx->Registry()), "written", ctx->Registry(),
                                   ctx->FileFormatVersionsCopy, current, back, again),
                "settings written are refused: " + again);
  fuzz::Require(back == read, "settings written read back otherwise");
  return 0;
}
