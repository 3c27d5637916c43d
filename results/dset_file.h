// D-set files (".MgmDSet"): the partition coefficients of every mineral and element together with
// the way each element is partitioned ("Kd", "Model" or a trace model's short name). The format
// is described in docs/dset-files.md; numbers are written and read without regard to the
// machine's locale and round-trip exactly.
#pragma once

#include <array>
#include <string>

#include "core/context.h"
#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

inline constexpr const char* DSetFileExtension = "MgmDSet";
inline constexpr const char* DSetFileFilter = "Magmarin D Set Files |*.MgmDSet";
inline constexpr int DSetFileVersion = 1;

using TTraceCalcMethods = std::array<std::array<std::string, NDElements>, NMinerals>;

// What a D-set file holds: by mineral (index mineral - 1) and 50-element position (traces, then
// volatiles), the D value (mineral / melt, by mass) and the method.
struct TDSet {
  TDValues DValues{};
  TTraceCalcMethods TraceCalcMethod;
  friend bool operator==(const TDSet&, const TDSet&) = default;
};

// The D set of a context: its D table and the methods of its mineral options.
TDSet DSetOf(const TContext& ctx);
void ApplyDSet(TContext& ctx, const TDSet& set);

// True for "Kd", "Model" and the short name of a trace model of the registry.
bool IsTraceCalcMethod(const std::string& method, const TRegistry& registry);

// The text of a D-set file.
std::string FormatDSet(const TDSet& set);
// Reads the text of a D-set file. A damaged or foreign text leaves set unchanged and returns
// false with a reason naming the line and the field; source names the text in that reason.
bool ParseDSet(const std::string& text, const std::string& source, const TRegistry& registry, TDSet& set,
               std::string& reason);

// Writes and reads a file; false with a reason on failure (set unchanged when reading fails).
bool SaveDSetFile(const std::string& fileName, const TDSet& set, std::string& reason);
bool LoadDSetFile(const std::string& fileName, const TRegistry& registry, TDSet& set, std::string& reason);

// "Save this set of Ds" and "Load" of the D-value dialog on a context. On success the file becomes
// the one in use (Options.FileWith_D_Values) and the D-value label tells where the set went or came
// from; on failure the user sees "Could not save this D set to file " or "Could not load a D set
// from file " + the name with the reason on the next line, and a failed load changes nothing.
bool SaveContextDSet(TContext& ctx, const std::string& fileName);
bool LoadContextDSet(TContext& ctx, const std::string& fileName);

}  // namespace magmarin
