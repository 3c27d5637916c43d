#include "results/provenance.h"

#include <charconv>
#include <fstream>
#include <map>
#include <optional>

#include "core/library.h"
#include "results/file_io.h"
#include "results/param_fields.h"

namespace magmarin {

namespace {

using param_fields::TEnumNames;
using param_fields::TKeyKind;
using param_fields::KeySymbol;
using param_fields::ShortestText;

// Walks the field lists of param_fields.h and keeps one entry per value.
class TFlattener {
 public:
  TFlattener(std::vector<TSettingEntry>& out, const TRegistry& reg, std::string prefix)
      : out_(out), reg_(reg), prefix_(std::move(prefix)) {}

  void operator()(const char* name, double x) { Add(name, ShortestText(x)); }
  void operator()(const char* name, bool x) { Add(name, x ? "true" : "false"); }
  void operator()(const char* name, int x) { Add(name, std::to_string(x)); }
  void operator()(const char* name, const std::string& x) { Add(name, "\"" + x + "\""); }
  void operator()(const char* name, char x) { Add(name, CharText(x)); }
  template <class E>
  requires std::is_enum_v<E>
  void operator()(const char* name, E x) { Add(name, TEnumNames<E>::Names.at(static_cast<size_t>(x))); }
  void Model(const char* name, const TModelRef& ref, TModelList, std::optional<TModel_type>) {
    const TModel* m = reg_.Resolve(ref);
    Add(name, m != nullptr ? m->SName : "none");
  }
  template <class R, class F>
  void Record(const char* name, const R& r, F visit) {
    TFlattener inner(out_, reg_, Path(name));
    visit(r, inner);
  }
  template <size_t N, size_t M>
  void Array(const char* name, const std::array<std::array<double, M>, N>& a) {
    std::string text;
    for (const auto& row : a)
      for (double x : row) text += (text.empty() ? "" : " ") + ShortestText(x);
    Add(name, text);
  }
  template <class T>
  void When(bool, const char* name, const T& x) {
    (*this)(name, x);
  }
  template <class T, size_t N>
  void Keyed(const char*, const char* attribute, const std::array<T, N>& a, TKeyKind kind) {
    for (size_t i = 0; i < N; ++i) Add(std::string(attribute) + "." + KeySymbol(kind, i), Text(a[i]));
  }
  template <size_t N>
  void Elements(const char* tag, const std::array<TElement, N>& a, TKeyKind kind) {
    for (size_t i = 0; i < N; ++i) Add(std::string(tag) + "." + KeySymbol(kind, i), ShortestText(a[i].value));
  }
  template <class T, class F>
  void List(const char* name, const char*, const std::vector<T>& list, F visit) {
    for (size_t i = 0; i < list.size(); ++i) {
      TFlattener inner(out_, reg_, Path(name) + "[" + std::to_string(i + 1) + "]");
      visit(list[i], inner);
    }
  }

 private:
  static std::string CharText(char c) {
    if (c == '\0') return "(none)";
    if (c == '\t') return "(tab)";
    return "\"" + std::string(1, c) + "\"";
  }
  static std::string Text(double x) { return ShortestText(x); }
  static std::string Text(bool x) { return x ? "true" : "false"; }
  static std::string Text(const std::string& x) { return "\"" + x + "\""; }

  std::string Path(const std::string& name) const { return prefix_.empty() ? name : prefix_ + "." + name; }
  void Add(const std::string& name, const std::string& value) { out_.push_back({Path(name), value}); }

  std::vector<TSettingEntry>& out_;
  const TRegistry& reg_;
  std::string prefix_;
};

std::string ModelList(const std::vector<TModelRef>& refs, const TRegistry& reg) {
  std::string s;
  for (const TModelRef& r : refs)
    if (const TModel* m = reg.Resolve(r))
      s += (s.empty() ? "" : "; ") +
           (r.list < NMinerals ? std::string(PhaseNames[static_cast<size_t>(r.list + 1)]) + ": "
                               : std::string()) +
           m->SName;
  return s.empty() ? "(none)" : s;
}

std::string Symbols(const std::vector<int>& list, TKeyKind kind) {
  std::string s;
  for (int i : list) s += (s.empty() ? "" : " ") + KeySymbol(kind, static_cast<size_t>(i - 1));
  return s.empty() ? "(none)" : s;
}

bool StartsWith(const std::string& s, const std::string& start) {
  return s.compare(0, start.size(), start) == 0;
}

// Settings the provenance states elsewhere (the melt, and the elements followed because the melt
// holds them), or that only say where files are.
bool LeftOut(const std::string& path) {
  for (const char* start : {"StartAssemblage.Data[", "StartAssemblage.Stop_conditions."})
    if (StartsWith(path, start)) return true;
  for (const char* exact :
       {"StartAssemblage.Name", "StartAssemblage.Comments", "StartAssemblage.current_analysis",
        "Followed volatiles", "Followed traces", "Options.Initial_Dir", "Options.Saving_Dir",
        "Options.Default_prefix", "Options.User_prefix", "Options.DatafileName", "Options.FileToExcel",
        "Options.ExportFilePrefix", "Options.DataFromFile", "Options.ExportFile", "Options.WholeFile",
        "Options.SaveDataFileNameWithParams", "Options.SaveDsFileNameWithParams"})
    if (path == exact) return true;
  return false;
}

}  // namespace

std::vector<TSettingEntry> SettingEntries(const TParameterSet& set, const TRegistry& reg) {
  using namespace param_fields;
  std::vector<TSettingEntry> out;
  TFlattener top(out, reg, "");
  top.Record("Parameters", set.Parameters, [](auto& r, auto& v) { VisitParameters(r, v); });
  top.Record("Options", set.Options, [](auto& r, auto& v) { VisitOptions(r, v); });
  top.Record("StartAssemblage", set.StartAssemblage, [](auto& r, auto& v) { VisitAssemblage(r, v); });
  out.push_back({"Followed volatiles", Symbols(set.VolatileIndices, TKeyKind::Volatile)});
  out.push_back({"Followed traces", Symbols(set.TraceIndices, TKeyKind::Trace)});
  for (int m = 1; m <= NMinerals; ++m) {
    const auto i = static_cast<size_t>(m - 1);
    TFlattener mineral(out, reg, PhaseNames[static_cast<size_t>(m)]);
    mineral.Model("Model", set.SelectedMineralModels[i], static_cast<TModelList>(m - 1), std::nullopt);
    VisitMineralOptions(set.MineralOptions[i], mineral);
    mineral.Keyed("Element", "D", set.DValues[i], TKeyKind::DElement);
  }
  out.push_back({"Models ticked for the melt liquidus association", ModelList(set.MLATicks, reg)});
  out.push_back({"Oxidation models marked for comparison", ModelList(set.OxidationMarks, reg)});
  return out;
}

std::vector<std::string> ChangedSettings(const TParameterSet& defaults, const TParameterSet& run,
                                         const TRegistry& registry) {
  std::map<std::string, std::string> before;
  for (TSettingEntry& e : SettingEntries(defaults, registry)) before[e.Path] = std::move(e.Value);
  std::vector<std::string> out;
  for (const TSettingEntry& e : SettingEntries(run, registry)) {
    if (LeftOut(e.Path)) continue;
    auto it = before.find(e.Path);
    if (it == before.end())
      out.push_back(e.Path + " = " + e.Value);
    else if (it->second != e.Value)
      out.push_back(e.Path + " = " + e.Value + " (default " + it->second + ")");
  }
  return out;
}

std::string MeltComponentsText(const TAnalysis& melt) {
  std::string out;
  auto add = [&out](const std::string& name, double v) {
    out += (out.empty() ? "" : ",") + name + "=" + FormatResultNumber('.', v);
  };
  for (size_t i = 0; i < NOxides; ++i)
    if (!melt.Und[i] && melt.Val[i] > 0) add(Trim(OxideNames[i]), melt.Val[i]);
  for (size_t i = 0; i < NVolatiles; ++i)
    if (melt.Volatiles[i].value > 0) add(Trim(VolatileSpeciesColumns[i]), melt.Volatiles[i].value);
  for (size_t i = 0; i < NTraces; ++i)
    if (melt.Trace_elements[i].value > 0) add(Trim(TraceColumnNames[i]), melt.Trace_elements[i].value);
  return out;
}

std::vector<std::string> ProvenanceLines(const TRunProvenance& p) {
  std::vector<std::string> out;
  out.push_back("Program: " + p.Program);
  out.push_back("Command line: " + p.CommandLine);
  out.push_back(p.Input);
  if (p.Settings.empty()) {
    out.push_back("Settings: the program's defaults");
  } else {
    out.push_back("Settings that differ from the program's defaults:");
    for (const std::string& s : p.Settings) out.push_back("   " + s);
  }
  if (!p.Outcome.empty()) out.push_back(p.Outcome);
  return out;
}

bool WriteRunFile(const std::string& fileName, const TRunProvenance& p, std::string& error) {
  std::string text;
  for (const std::string& line : ProvenanceLines(p)) text += line + '\n';
  std::string why;
  if (WriteWholeFile(fileName, text, why)) return true;
  error = "Cannot write " + fileName + ": " + why;
  return false;
}

std::string ShellCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    const bool plain = !a.empty() && a.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789_./=:,@%+-") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '\'';
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace magmarin
