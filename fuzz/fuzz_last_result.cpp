// LAST_RES.DAT: refused as damaged with the line and the field, or a melt of finite contents of
// at least 0 that is written and read back unchanged. The first byte chooses the followed
// volatiles and traces, as a file written under other settings is read with the current ones.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "results/last_result.h"

using namespace magmarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<int> volatiles, traces;
  for (int i = 1; i <= NVolatiles; ++i)
    if (data[0] & (1u << (i - 1))) volatiles.push_back(i);
  if (data[0] & 0x80) traces = {1, 21, 43};
  const std::string file = fuzz::ScratchFile("LAST_RES.DAT", data + 1, size - 1);
  TLastResult read;
  std::string reason;
  const TLastResultRead got = ReadLastResult(file, volatiles, traces, read, reason);
  if (got != TLastResultRead::Read) {
    fuzz::Require(got == TLastResultRead::Damaged, "a file just written cannot be opened");
    fuzz::RequireRefusal(reason, file);
    fuzz::RequireRefusal(reason, "line ");
    return 0;
  }
  fuzz::RequireContent(read.Radius, "the radius");
  for (size_t i = 0; i < NOxides; ++i) fuzz::RequireContent(read.Melt.Val[i], "oxide " + std::to_string(i));
  for (size_t i = 0; i < NVolatiles; ++i) fuzz::RequireContent(read.Melt.Volatiles[i].value, "a volatile");
  for (size_t i = 0; i < NTraces; ++i) fuzz::RequireContent(read.Melt.Trace_elements[i].value, "a trace");
  std::string error;
  fuzz::Require(WriteLastResult(file, read.Radius, read.Melt, read.Name, volatiles, traces, error), error);
  TLastResult back;
  fuzz::Require(ReadLastResult(file, volatiles, traces, back, reason) == TLastResultRead::Read,
                "a melt written is refused: " + reason);
  fuzz::Require(back.Radius == read.Radius && back.Melt == read.Melt, "a melt written reads back otherwise");
  // The writer keeps a name on its line by turning its line breaks into blanks.
  if (read.Name.find('\r') == std::string::npos)
    fuzz::Require(back.Name == read.Name, "the name \"" + read.Name + "\" reads back as \"" + back.Name + "\"");
  return 0;
}
