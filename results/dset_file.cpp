#include "results/dset_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/library.h"
#include "results/file_io.h"
#include "results/setting_ranges.h"

namespace magmarin {
namespace {

constexpr const char* Magic = "MagmarinDSet";

// The element of a 50-element position as the file names it: the table symbol without its
// leading blank.
std::string ElementSymbol(int position) {
  return position < NTraces ? Trim(TraceElementNames[static_cast<size_t>(position)])
                            : Trim(VolatileNames[static_cast<size_t>(position - NTraces)]);
}

int ElementPosition(const std::string& symbol) {
  for (int p = 0; p < NDElements; ++p)
    if (ElementSymbol(p) == symbol) return p;
  return -1;
}

int MineralNumber(const std::string& name) {
  for (int m = 1; m <= NMinerals; ++m)
    if (name == PhaseNames[static_cast<size_t>(m)]) return m;
  return 0;
}

std::string ShortestText(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool Unquoted(const std::string& field, std::string& out) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
  const std::string inner = field.substr(1, field.size() - 2);
  out.clear();
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == inner.size()) return false;
    switch (inner[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// A field as a message quotes it: a damaged line may be megabytes long, and the reader needs its
// start only.
std::string Shown(const std::string& field) {
  constexpr size_t Longest = 40;
  return field.size() <= Longest ? field : field.substr(0, Longest) + "...";
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

TDSet DSetOf(const TContext& ctx) {
  TDSet set;
  set.DValues = ctx.DValues;
  for (size_t m = 0; m < NMinerals; ++m) set.TraceCalcMethod[m] = ctx.MineralOptions[m].TraceCalcMethod;
  return set;
}

void ApplyDSet(TContext& ctx, const TDSet& set) {
  ctx.DValues = set.DValues;
  for (size_t m = 0; m < NMinerals; ++m) ctx.MineralOptions[m].TraceCalcMethod = set.TraceCalcMethod[m];
}

bool IsTraceCalcMethod(const std::string& method, const TRegistry& registry) {
  return method == "Kd" || method == "Model" || registry.TraceModels.getByNameShort(method) != nullptr;
}

std::string FormatDSet(const TDSet& set) {
  std::string out;
  out += "# Magmarin D set: partition coefficients (mineral / melt, by mass) and the method of each\n";
  out += "# element in each mineral. Fields are separated by tabs; see docs/dset-files.md.\n";
  out += std::string(Magic) + "\t" + std::to_string(DSetFileVersion) + "\n";
  out += "# mineral\telement\tD\tmethod\n";
  for (int m = 0; m < NMinerals; ++m)
    for (int p = 0; p < NDElements; ++p) {
      out += PhaseNames[static_cast<size_t>(m + 1)];
      out += '\t' + ElementSymbol(p);
      out += '\t' + ShortestText(set.DValues[static_cast<size_t>(m)][static_cast<size_t>(p)]);
      out += '\t' + Quoted(set.TraceCalcMethod[static_cast<size_t>(m)][static_cast<size_t>(p)]);
      out += '\n';
    }
  out += "end\n";
  return out;
}

bool ParseDSet(const std::string& text, const std::string& source, const TRegistry& registry, TDSet& set,
               std::string& reason) {
  TDSet read;
  std::array<std::array<bool, NDElements>, NMinerals> seen{};
  int count = 0;
  bool header = false, ended = false;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    reason = source + ", line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Editors on Windows put a byte order mark before the first line of a UTF-8 file.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (ended) return fail("text after \"end\"");
    const auto fields = SplitTabs(line);
    if (!header) {
      if (fields.size() != 2 || fields[0] != Magic) return fail("not a Magmarin D set (no \"MagmarinDSet\" header)");
      if (fields[1] != std::to_string(DSetFileVersion))
        return fail("field \"version\": version " + Shown(fields[1]) + " is not supported (this program reads version " +
                    std::to_string(DSetFileVersion) + ")");
      header = true;
      continue;
    }
    if (fields.size() == 1 && fields[0] == "end") {
      ended = true;
      continue;
    }
    if (fields.size() != 4) return fail("expected 4 tab-separated fields (mineral, element, D, method), found " +
                                        std::to_string(fields.size()));
    const int mineral = MineralNumber(fields[0]);
    if (mineral == 0) return fail("field \"mineral\": unknown mineral \"" + Shown(fields[0]) + "\"");
    const int position = ElementPosition(fields[1]);
    if (position < 0) return fail("field \"element\": unknown element \"" + Shown(fields[1]) + "\"");
    double d = 0;
    const std::string& dText = fields[2];
    auto res = std::from_chars(dText.data(), dText.data() + dText.size(), d);
    if (dText.empty() || res.ptr != dText.data() + dText.size() ||
        (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
      return fail("field \"D\": \"" + Shown(dText) + "\" is not a number");
    // Below the smallest double a D is 0; above the largest it is no D value (refused below).
    if (res.ec == std::errc::result_out_of_range) d = DecimalUnderflows(dText) ? 0.0 : HUGE_VAL;
    if (!std::isfinite(d) || d < 0) return fail("field \"D\": " + Shown(dText) + " is not a D value (finite, 0 or more)");
    std::string method;
    if (!Unquoted(fields[3], method)) return fail("field \"method\": expected a quoted text, found " + Shown(fields[3]));
    if (!IsTraceCalcMethod(method, registry))
      return fail("field \"method\": unknown method \"" + Shown(method) + "\" (Kd, Model or a trace model's short name)");
    // As the options and the parameter files: a trace model only where it partitions the element.
    if (std::string problem = TraceMethodProblem(method, mineral, position, registry); !problem.empty())
      return fail("field \"method\": " + problem);
    if (!InRange(d, setting_range::DValue))
      return fail("field \"D\": " + OutOfRangeText(d, setting_range::DValue));
    const auto m = static_cast<size_t>(mineral - 1);
    const auto p = static_cast<size_t>(position);
    if (seen[m][p]) return fail("the pair " + fields[0] + " / " + fields[1] + " appears twice");
    seen[m][p] = true;
    ++count;
    read.DValues[m][p] = d;
    read.TraceCalcMethod[m][p] = method;
  }
  ++lineNo;
  if (!header) return fail("not a Magmarin D set (no \"MagmarinDSet\" header)");
  if (!ended) return fail("the file ends before its \"end\" line (cut short?)");
  if (count != NMinerals * NDElements) {
    for (int m = 0; m < NMinerals; ++m)
      for (int p = 0; p < NDElements; ++p)
        if (!seen[static_cast<size_t>(m)][static_cast<size_t>(p)]) {
          reason = source + ": no line for " + PhaseNames[static_cast<size_t>(m + 1)] + " / " + ElementSymbol(p);
          return false;
        }
  }
  set = read;
  return true;
}

bool SaveDSetFile(const std::string& fileName, const TDSet& set, std::string& reason) {
  // Written beside the target first, so that a failed write never leaves half a set behind.
  std::string systemReason;
  if (WriteWholeFile(fileName, FormatDSet(set), systemReason)) return true;
  reason = fileName + ": the file cannot be written (" + systemReason + ")";
  return false;
}

bool LoadDSetFile(const std::string& fileName, const TRegistry& registry, TDSet& set, std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec)) {
    reason = fileName + " is a folder, not a D-set file";
    return false;
  }
  std::string text, systemReason;
  const TFileReadFault fault = ReadWholeFile(fileName, MaxSettingsFileBytes, text, systemReason);
  if (fault == TFileReadFault::CannotOpen || fault == TFileReadFault::Missing) {
    reason = fileName + ": the file cannot be opened" + (systemReason.empty() ? "" : " (" + systemReason + ")");
    return false;
  }
  if (fault != TFileReadFault::None) {
    reason = fileName + ": the file " + FileReadFaultText(fault, MaxSettingsFileBytes, systemReason);
    return false;
  }
  return ParseDSet(text, fileName, registry, set, reason);
}

bool SaveContextDSet(TContext& ctx, const std::string& fileName) {
  std::string reason;
  if (!SaveDSetFile(fileName, DSetOf(ctx), reason)) {
    ctx.UI().ShowMessage("Could not save this D set to file " + fileName + "\r" + reason, TMessageKind::Error);
    return false;
  }
  ctx.Options.FileWith_D_Values = fileName;
  ctx.DValuesStatus = "D values: saved to " + fileName;
  return true;
}

bool LoadContextDSet(TContext& ctx, const std::string& fileName) {
  TDSet set;
  std::string reason;
  if (!LoadDSetFile(fileName, ctx.Registry(), set, reason)) {
    ctx.UI().ShowMessage("Could not load a D set from file " + fileName + "\r" + reason, TMessageKind::Error);
    return false;
  }
  ApplyDSet(ctx, set);
  ctx.Options.FileWith_D_Values = fileName;
  ctx.DValuesStatus = "D values: loaded from " + fileName;
  return true;
}

}  // namespace magmarin
