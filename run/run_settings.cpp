// The rules that bring the settings of a run into a context, for every face (run/run_settings.h).
#include "run/run_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/library.h"
#include "engines/calc_thread.h"
#include "query/melt.h"
#include "results/data_file.h"
#include "results/last_result.h"
#include "results/param_file.h"
#include "results/report.h"
#include "results/setting_ranges.h"
#include "results/tables.h"
#include "run/melt_text.h"
#include "settings/fr_dialogs.h"
#include "settings/mineral_sets.h"

namespace magmarin {

namespace {

using query::BufferNames;
using query::ParseBufferSpelling;
using TRunArgs = TRunSettings;

// A setting the user got wrong: the message says what is accepted.
struct TUsageError {
  std::string Text;
};

std::string JoinList(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
  return s.empty() ? "(none)" : s;
}

double Number(const std::string& option, const std::string& text, double min, double max) {
  double v = 0;
  if (!TryStrToFloatSep('.', text, v)) throw TUsageError{option + ": \"" + text + "\" is not a number."};
  if (!(v >= min && v <= max))
    throw TUsageError{option + ": " + text + " is outside " + FloatToStr(min) + ".." + FloatToStr(max) + "."};
  return v;
}

// A setting of the shared ranges: refused in the words a parameter file and the Python module use.
double Number(const std::string& option, const std::string& text, const TSettingRange& range) {
  double v = 0;
  if (!TryStrToFloatSep('.', text, v)) throw TUsageError{option + ": \"" + text + "\" is not a number."};
  if (!InRange(v, range)) throw TUsageError{option + ": " + OutOfRangeText(v, range) + "."};
  return v;
}

void SplitPair(const std::string& option, const std::string& text, std::string& key, std::string& value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw TUsageError{option + ": \"" + text + "\" is not KIND=VALUE."};
  key = Trim(text.substr(0, eq));
  value = Trim(text.substr(eq + 1));
}

// Mineral 1..15 by phase name or short name.
int FindMineral(const std::string& option, const std::string& name) {
  std::vector<std::string> valid;
  for (int m = 1; m <= NMinerals; ++m) {
    if (SameLabel(name, PhaseNames[static_cast<size_t>(m)]) ||
        SameLabel(name, PhaseShortNames[static_cast<size_t>(m)]))
      return m;
    valid.push_back(PhaseNames[static_cast<size_t>(m)]);
  }
  throw TUsageError{option + ": unknown mineral \"" + name + "\". Minerals: " + JoinList(valid) + "."};
}

// A model of a set by its name or its short name.
int FindInSet(const std::string& option, const TSetOfModels& set, const std::string& name,
              const std::string& what, const std::function<bool(const TModel&)>& accept = nullptr) {
  std::vector<std::string> valid;
  for (int i = 0; i < set.Count(); ++i) {
    const TModel& m = *set.At(i);
    if (accept && !accept(m)) continue;
    if (SameLabel(name, m.SName) || SameLabel(name, m.SNameShort) ||
        (!m.SNameFormer.empty() && SameLabel(name, m.SNameFormer)))
      return i;
    valid.push_back(m.SName);
  }
  throw TUsageError{option + ": unknown " + what + " \"" + name + "\". Valid names: " + JoinList(valid) +
                    "."};
}

// Equilibrium crystallisation is the forward calculation with every crystal kept in the magma.
constexpr const char* EquilibriumCalc = "equilibrium";

const char* CalculationOption(const std::string& calc) {
  if (calc == EquilibriumCalc) return "Fractional";
  for (const TCalculationKind& k : CalculationKinds())
    if (*k.CliName != '\0' && calc == k.CliName) return k.Option;
  return nullptr;
}

// "fractional, reverse, mla, ironloss": the names --calc takes.
std::string CalculationNameList() {
  std::vector<std::string> names;
  for (const TCalculationKind& k : CalculationKinds())
    if (*k.CliName != '\0') names.push_back(k.CliName);
  names.push_back(EquilibriumCalc);
  return JoinList(names);
}

// modelled: the minerals given a model (not none), in the order of the options.
void ApplyModels(TContext& ctx, const TRunArgs& a, bool mla, std::vector<int>& modelled) {
  TRegistry& reg = ctx.Registry();
  std::vector<int> cleared;  // minerals whose MLA ticks the options replace
  // The models of a preset come first: --model can change them.
  std::vector<std::string> entries;
  if (std::string error; !a.MineralPreset.empty() && !MineralPresetModels(a.MineralPreset, entries, error))
    throw TUsageError{error};
  entries.insert(entries.end(), a.Models.begin(), a.Models.end());
  for (const std::string& entry : entries) {
    std::string mineralName, modelName;
    SplitPair("--model", entry, mineralName, modelName);
    int m = FindMineral("--model", mineralName);
    TSetOfModels& set = reg.MineralSet(m);
    bool none = LowerCase(modelName) == "none";
    int index = none ? -1
                     : FindInSet("--model", set, modelName,
                                 std::string(PhaseNames[static_cast<size_t>(m)]) + " model");
    if (mla) {
      if (std::find(cleared.begin(), cleared.end(), m) == cleared.end()) {
        for (int i = 0; i < set.Count(); ++i) set.At(i)->BInCalculations_MLA = false;
        cleared.push_back(m);
      }
      if (!none) set.At(index)->BInCalculations_MLA = true;
    } else {
      ctx.SelectedMineralModels[static_cast<size_t>(m - 1)] =
          none ? TModelRef{} : TModelRef::Mineral(m, index);
      if (!none) modelled.push_back(m);
      // As the model dialog: a fluid model brings the saturation model built on its equations
      // (--fluid-sat-model, applied after this, can still choose another).
      if (!none && !set.At(index)->SaturationCounterpart.empty())
        if (const TModel* s = reg.SaturationModels.getByName(set.At(index)->SaturationCounterpart))
          ctx.Parameters.ModFor_Fluid_Saturation = reg.RefOf(s);
    }
  }
}

std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      parts.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  return parts;
}

// --mla-models MINERAL=MODELS,...: the models ticked for the melt liquidus association. MODELS is all,
// none, or model names (or short names) separated by semicolons; a mineral named replaces its
// ticks, the others keep the program's.
void ApplyMLAModels(TContext& ctx, const TRunArgs& a, bool mla) {
  if (a.MLAModels.empty()) return;
  if (!mla)
    throw TUsageError{
        "--mla-models ticks models for --calc mla only; choose a mineral's model with --model."};
  TRegistry& reg = ctx.Registry();
  for (const std::string& option : a.MLAModels)
    for (const std::string& entry : SplitOn(option, ',')) {
      if (entry.empty()) continue;
      std::string mineralName, models;
      SplitPair("--mla-models", entry, mineralName, models);
      if (models.size() >= 2 && models.front() == '"' && models.back() == '"')
        models = Trim(models.substr(1, models.size() - 2));
      const int m = FindMineral("--mla-models", mineralName);
      TSetOfModels& set = reg.MineralSet(m);
      std::vector<bool> ticks(static_cast<size_t>(set.Count()), false);
      if (LowerCase(models) == "all") {
        ticks.assign(ticks.size(), true);
      } else if (LowerCase(models) != "none") {
        for (const std::string& name : SplitOn(models, ';')) {
          if (name.empty())
            throw TUsageError{"--mla-models: \"" + entry +
                              "\" names no model; give all, none or model names "
                              "separated by semicolons."};
          ticks[static_cast<size_t>(FindInSet(
              "--mla-models", set, name, std::string(PhaseNames[static_cast<size_t>(m)]) + " model"))] = true;
        }
      }
      for (int k = 0; k < set.Count(); ++k) set.At(k)->BInCalculations_MLA = ticks[static_cast<size_t>(k)];
    }
}

void ApplyRedox(TContext& ctx, const TRunArgs& a) {
  TRegistry& reg = ctx.Registry();
  TFugacity_control& f = ctx.Parameters.fugacity;
  if (!a.Fe2Fe3.empty() && !a.Fe3FeT.empty())
    throw TUsageError{"--fe2-fe3 and --fe3-fet exclude each other: choose one."};
  std::string fe2Fe3 = a.Fe2Fe3;
  if (!a.Fe3FeT.empty()) {
    double ratio = 0;
    std::string error;
    if (!Fe2Fe3FromFe3FeT(Number("--fe3-fet", a.Fe3FeT, 0, 1), ratio, error))
      throw TUsageError{"--fe3-fet: " + error};
    fe2Fe3 = FloatToStr(ratio);
  }
  int modes = (!a.Buffer.empty() ? 1 : 0) + (!fe2Fe3.empty() ? 1 : 0) + (a.ClosedSystem ? 1 : 0);
  if (modes > 1)
    throw TUsageError{
        "--buffer, --fe2-fe3 (or --fe3-fet) and --closed-system exclude each other: choose one."};
  if (!a.Shift.empty() && !fe2Fe3.empty())
    throw TUsageError{"--shift applies to an oxygen buffer, not to --fe2-fe3."};
  if (!a.Shift.empty() && a.ClosedSystem)
    throw TUsageError{"--shift applies to an oxygen buffer, not to --closed-system."};
  std::optional<double> spelledShift;
  if (!a.Buffer.empty()) {
    // A buffer by its name ("Ni-NiO"), its short label ("NNO") or a usual spelling ("FMQ"), with a
    // shift written onto it ("QFM+1"), as in magmarin redox.
    const TModel* buffer = nullptr;
    if (!ParseBufferSpelling(reg, a.Buffer, buffer, spelledShift))
      throw TUsageError{"--buffer: unknown oxygen buffer \"" + a.Buffer + "\". Buffers: " + BufferNames(reg) +
                        "."};
    if (spelledShift && !a.Shift.empty())
      throw TUsageError{"--buffer: \"" + a.Buffer +
                        "\" carries a shift and --shift gives one too: give it once."};
    if (spelledShift && !(*spelledShift >= -10 && *spelledShift <= 10))
      throw TUsageError{"--buffer: the shift of \"" + a.Buffer +
                        "\": " + OutOfRangeText(*spelledShift, setting_range::BufferShift) + "."};
    f.NBuf = reg.RefOf(buffer);
  }
  if (!a.Buffer.empty() || !a.Shift.empty()) {
    f.buffer = true;
    f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  }
  if (!a.Shift.empty()) f.BufShift = Number("--shift", a.Shift, setting_range::BufferShift);
  if (spelledShift) f.BufShift = *spelledShift;
  if (!fe2Fe3.empty()) {
    f.Fe2_Fe3_const = Number("--fe2-fe3", fe2Fe3, setting_range::Fe2Fe3);
    f.Fe_ratio = true;
    f.buffer = f.Fe3Fo = f.Fe3_separate = false;
  }
  if (a.ClosedSystem) {
    f.Fe3_separate = true;
    f.buffer = f.Fe3Fo = f.Fe_ratio = false;
  }
  auto kind = [](TModel_type t) { return [t](const TModel& m) { return m.type_id == t; }; };
  if (!a.FeModel.empty())
    f.ModFor_Fe_Oxidation = TModelRef::In(
        TModelList::Oxidation, FindInSet("--fe-model", reg.OxidationModels, a.FeModel, "Fe oxidation model",
                                         kind(TModel_type::Fe_Oxidation)));
  if (!a.SModel.empty())
    f.ModFor_S_Oxidation =
        TModelRef::In(TModelList::Oxidation, FindInSet("--s-model", reg.OxidationModels, a.SModel,
                                                       "S oxidation model", kind(TModel_type::S_Oxidation)));
}

void ApplyStops(TContext& ctx, const TRunArgs& a) {
  if (a.Stops.empty()) return;
  TStopConditions& s = ctx.Parameters.stop_conditions;
  s.StopFrac = s.StopMgO = s.StopTemp = s.StopFo = s.StopAn = s.StopCpx = s.StopOpx = s.StopPig = false;
  for (const std::string& entry : a.Stops) {
    std::string key, value;
    SplitPair("--stop", entry, key, value);
    key = LowerCase(key);
    const TSettingRange& r = key == "temp" ? setting_range::StopTemperature : setting_range::StopPercent;
    if (key == "frac")
      s.LastFrac = Number("--stop frac", value, r), s.StopFrac = true;
    else if (key == "temp")
      s.LastTemp = Number("--stop temp", value, r), s.StopTemp = true;
    else if (key == "mgo")
      s.LastMgO = Number("--stop mgo", value, r), s.StopMgO = true;
    else if (key == "fo")
      s.LastFo = Number("--stop fo", value, r), s.StopFo = true;
    else if (key == "an")
      s.LastAn = Number("--stop an", value, r), s.StopAn = true;
    else if (key == "cpx")
      s.LastCpx = Number("--stop cpx", value, r), s.StopCpx = true;
    else if (key == "opx")
      s.LastOpx = Number("--stop opx", value, r), s.StopOpx = true;
    else if (key == "pig")
      s.LastPig = Number("--stop pig", value, r), s.StopPig = true;
    else
      throw TUsageError{"--stop: unknown kind \"" + key +
                        "\". Kinds: frac, temp, mgo, fo, an, cpx, opx, pig."};
  }
  ctx.StartAssemblage.Stop_conditions = s;
}

// --exclude MINERAL:KIND=VALUE: the limits at which reverse crystallisation stops adding a mineral
// back, with the ranges of the exclusion dialog. Olivine is never excluded; the Fo and composition
// limits belong to the minerals up to magnetite.
void ApplyExclusions(TContext& ctx, const TRunArgs& a) {
  for (const std::string& entry : a.Excludes) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos)
      throw TUsageError{"--exclude: \"" + entry + "\" is not MINERAL:KIND=VALUE (e.g. plagioclase:t=1180)."};
    const int m = FindMineral("--exclude", Trim(entry.substr(0, colon)));
    if (m == phOlivine)
      throw TUsageError{"--exclude: olivine is never excluded from reverse crystallisation."};
    std::string key, value;
    SplitPair("--exclude", entry.substr(colon + 1), key, value);
    key = LowerCase(key);
    TMineralOptions& mo = ctx.MineralOptions[static_cast<size_t>(m - 1)];
    const bool compositional = m < phIlmenite;
    if (key == "t")
      mo.LastT_lim = Number("--exclude t", value, setting_range::ExclusionTemperature), mo.T_limit = true;
    else if (key == "mgo")
      mo.LastMg_lim = Number("--exclude mgo", value, setting_range::ExclusionPercent), mo.Mg_limit = true;
    else if (key == "fo" && compositional)
      mo.LastFo_lim = Number("--exclude fo", value, setting_range::ExclusionPercent), mo.Fo_limit = true;
    else if (key == "comp" && compositional)
      mo.LastComp_lim = Number("--exclude comp", value, setting_range::ExclusionPercent),
      mo.Comp_limit = true;
    else
      throw TUsageError{"--exclude: unknown limit \"" + key + "\" for " + PhaseNames[static_cast<size_t>(m)] +
                        ". Limits: t (degrees C), mgo (melt wt%)" +
                        (compositional
                             ? ", fo (olivine Fo, mol%), comp (its own " +
                                   Trim(MineralParameterNames[static_cast<size_t>(m - 1)]) + ", mol%)"
                             : std::string()) +
                        "."};
  }
}

void ApplyOutputs(TContext& ctx, const TRunArgs& a) {
  if (a.Outputs.empty()) return;
  TOutput_conditions& o = ctx.Parameters.output_conditions;
  o.OutputFrac = o.OutputFo = o.OutputAn = o.OutputCpx = o.OutputOpx = o.OutputPig = o.OutputTemp = false;
  for (const std::string& entry : a.Outputs) {
    std::string key, value;
    SplitPair("--output", entry, key, value);
    key = LowerCase(key);
    const TSettingRange& r =
        key == "temp" ? setting_range::OutputTemperatureInterval : setting_range::OutputInterval;
    if (key == "frac")
      o.IntofFrac = Number("--output frac", value, r), o.OutputFrac = true;
    else if (key == "temp")
      o.IntOfTemp = Number("--output temp", value, r), o.OutputTemp = true;
    else if (key == "fo")
      o.IntofFo = Number("--output fo", value, r), o.OutputFo = true;
    else if (key == "an")
      o.IntOfAn = Number("--output an", value, r), o.OutputAn = true;
    else if (key == "cpx")
      o.IntofCpx = Number("--output cpx", value, r), o.OutputCpx = true;
    else if (key == "opx")
      o.IntOfOpx = Number("--output opx", value, r), o.OutputOpx = true;
    else if (key == "pig")
      o.IntOfPig = Number("--output pig", value, r), o.OutputPig = true;
    else
      throw TUsageError{"--output: unknown kind \"" + key + "\". Kinds: frac, temp, fo, an, cpx, opx, pig."};
  }
}

// The melt of the run: --melt, one sample of --data, every sample (--all), or the default melt.
void ApplyMelt(TContext& ctx, const TRunArgs& a) {
  if (!a.Melt.empty() && !a.Data.empty())
    throw TUsageError{"--melt and --data exclude each other: choose one."};
  if ((!a.Sample.empty() || a.All) && a.Data.empty())
    throw TUsageError{"--sample and --all need --data FILE."};
  if (!a.Sample.empty() && a.All) throw TUsageError{"--sample and --all exclude each other: choose one."};
  if (!a.Melt.empty()) {
    TMeltOption melt;
    std::string error;
    if (!ParseMeltOption(a.Melt, melt, error)) throw TUsageError{error};
    melt.Melt.Name = "CommandLine";
    ctx.StartAssemblage.Name = "CommandLine";
    ctx.StartAssemblage.Data.assign(1, melt.Melt);
    ctx.VolatileIndices = melt.VolatileIndices;
    ctx.TraceIndices = melt.TraceIndices;
    return;
  }
  if (a.Data.empty()) return;
  // A pipe cannot be read twice: its samples are read once and held.
  std::error_code notRegular;
  if (a.All && std::filesystem::is_regular_file(a.Data, notRegular)) {
    // Every sample: the file is checked whole here and read one sample at a time as the run goes
    // (OpenFileSamples), so a file of any length is never held whole. The first sample stays for
    // the report headers.
    TDataFile file;
    std::size_t count = 0, longest = 0;
    std::string error;
    if (!ScanDataFile(a.Data, ctx.Options, ctx.EmptyAssemblage, file, count, longest, error)) {
      ctx.UI().ShowMessage(error, TMessageKind::Error);
      throw TUsageError{};
    }
    for (const std::string& w : DataFileWarnings(file, a.Data))
      ctx.UI().ShowMessage(w, TMessageKind::Warning);
    TDataFileReader reader;
    TAssemblage first;
    if (!reader.Open(a.Data, ctx.Options, ctx.EmptyAssemblage, error) || !reader.Next(first, error))
      throw TUsageError{"--data: " + (error.empty() ? a.Data + " changed while it was read." : error)};
    ctx.FileAssemblages.assign(1, std::move(first));
    ctx.DataColumnCounts = file.ColumnCounts;
    ctx.DataConditionColumns = file.ConditionColumns;
    ctx.Options.DatafileName = a.Data;
    ctx.Options.DataFromFile = true;
    ctx.Options.WholeFile = true;
    return;
  }
  if (!ReadDataFile(ctx, a.Data)) throw TUsageError{};  // the reader has shown its message
  if (a.All) {
    ctx.Options.WholeFile = true;
    return;
  }
  const TAssemblage* chosen = nullptr;
  if (!a.Sample.empty()) {
    for (const TAssemblage& s : ctx.FileAssemblages)
      if (s.Name == a.Sample) {
        chosen = &s;
        break;
      }
    if (chosen == nullptr) {
      // A file of thousands of samples would bury the message under their names: the first few show
      // how the names look.
      constexpr size_t Shown = 20;
      std::vector<std::string> names;
      for (const TAssemblage& s : ctx.FileAssemblages) {
        if (names.size() == Shown) break;
        names.push_back("\"" + s.Name + "\"");
      }
      std::string list = JoinList(names);
      if (ctx.FileAssemblages.size() > Shown)
        list += " and " + std::to_string(ctx.FileAssemblages.size() - Shown) + " more";
      throw TUsageError{"--sample: no sample \"" + a.Sample + "\" in " + a.Data + ". Samples: " + list + "."};
    }
  } else if (ctx.FileAssemblages.size() == 1) {
    chosen = &ctx.FileAssemblages.front();
  } else {
    throw TUsageError{a.Data + " holds " + std::to_string(ctx.FileAssemblages.size()) +
                      " samples: choose one with --sample NAME, or every one with --all."};
  }
  // As choosing a sample in the window: its melt, name and inclusion data; values not determined
  // become 0, and the volatiles and traces it has are followed.
  TAnalysis melt = chosen->Data.front();
  ctx.VolatileIndices.clear();
  ctx.TraceIndices.clear();
  for (int i = 0; i < NVolatiles; ++i) {
    double& v = melt.Volatiles[static_cast<size_t>(i)].value;
    if (v < 0) v = 0;
    if (v > 0) ctx.VolatileIndices.push_back(i + 1);
  }
  for (int i = 0; i < NTraces; ++i) {
    double& v = melt.Trace_elements[static_cast<size_t>(i)].value;
    if (v < 0) v = 0;
    if (v > 0) ctx.TraceIndices.push_back(i + 1);
  }
  ctx.StartAssemblage.Data.assign(1, melt);
  ctx.StartAssemblage.Name = chosen->Name;
  ctx.StartAssemblage.MI_param = chosen->MI_param;
  ctx.StartAssemblage.FileConditions = chosen->FileConditions;
}

void ApplyOutputFiles(TContext& ctx, const TRunArgs& a) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (a.Out.empty()) {
    // The tables go to the working folder, not to the program's.
    ctx.Options.Saving_Dir = fs::current_path(ec).string();
    ctx.Options.User_prefix = DefaultOutputPrefix;
  } else {
    fs::path p(a.Out);
    // ".", ".." and a trailing separator name folders: a stem of "." would write hidden tables.
    if (p.filename().empty() || a.Out.back() == '/' || p.filename() == "." || p.filename() == "..")
      throw TUsageError{"--out: \"" + a.Out +
                        "\" names a folder; add the name stem of the tables (e.g. results/run1)."};
    ctx.Options.Saving_Dir = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    ctx.Options.User_prefix = p.filename().string();
    // A folder the user names is made for them; one that cannot be made is reported by the
    // controller with the export message before any sample runs.
    if (!p.parent_path().empty()) fs::create_directories(p.parent_path(), ec);
  }
  ctx.Options.ExportFile = true;
}

// The pressure path, through the rules of the pressure dialog.
// --p-kbar saturation: each sample of the melt liquidus association at its own fluid saturation
// pressure.
bool SaturationPressureAsked(const TRunArgs& a) {
  return LowerCase(Trim(a.PKbar)) == "saturation";
}

void ApplyPressure(TContext& ctx, const TRunArgs& a) {
  TPressureSettings& p = ctx.StartAssemblage.Parameters.pressure;
  if (SaturationPressureAsked(a)) {
    if (a.Calc != "mla") throw TUsageError{"--p-kbar saturation applies to --calc mla only."};
  } else if (!a.PKbar.empty()) {
    p.value = Number("--p-kbar", a.PKbar, setting_range::Pressure);
  }
  if (!a.Gradient.empty() && !a.PressureSteps.empty())
    throw TUsageError{"--dpdt and --dpdf exclude each other: choose one pressure path."};
  TPressureDialogRules rules(p);
  if (!a.Gradient.empty()) {
    Number("--dpdt", a.Gradient, setting_range::PressureGradient);
    rules.SetMode(TPressureDialogRules::TMode::Gradient);
    rules.EditGradient(a.Gradient);
  } else if (!a.PressureSteps.empty()) {
    if (a.PressureSteps.size() > 4) throw TUsageError{"--dpdf: at most 4 pressure steps."};
    rules.SetMode(TPressureDialogRules::TMode::Steps);
    rules.EditGridCell(1, 1, FloatToStr(p.value));
    for (int row = 2; row <= 5; ++row) {
      rules.EditGridCell(row, 1, "0");
      rules.EditGridCell(row, 2, "0");
    }
    double lastF = 0;
    for (size_t i = 0; i < a.PressureSteps.size(); ++i) {
      const std::string& step = a.PressureSteps[i];
      size_t at = step.find('@');
      if (at == std::string::npos) throw TUsageError{"--dpdf: \"" + step + "\" is not PKBAR@F (e.g. 3@20)."};
      std::string pText = Trim(step.substr(0, at)), fText = Trim(step.substr(at + 1));
      Number("--dpdf pressure", pText, setting_range::PressureStep);
      double f = Number("--dpdf extent", fText, 0.0001, 100);
      if (f <= lastF)
        throw TUsageError{"--dpdf: the extents of crystallisation must increase from step to step."};
      lastF = f;
      rules.EditGridCell(static_cast<int>(i) + 2, 1, pText);
      rules.EditGridCell(static_cast<int>(i) + 2, 2, fText);
    }
    rules.LeaveGrid();
  } else {
    return;
  }
  p = rules.Ok();
}

// Eruption and recharge, through the rules of the replenishment dialog.
void ApplyRecharge(TContext& ctx, const TRunArgs& a) {
  if (a.Recharge.empty()) {
    if (!a.RechargeAmount.empty() || !a.EruptionAmount.empty())
      throw TUsageError{"--recharge-amount and --eruption-amount need --recharge KIND=VALUE."};
    return;
  }
  using TTrigger = TReplenishmentDialogRules::TTrigger;
  TReplenishmentDialogRules rules(ctx.Parameters.replenishment);
  rules.SetReplenishment(true);
  std::string key, value;
  SplitPair("--recharge", a.Recharge, key, value);
  key = LowerCase(key);
  if (key == "crystals") {
    Number("--recharge crystals", value, setting_range::RechargeCrystalTrigger);
    rules.ChooseTrigger(TTrigger::CrystalsFormed);
    rules.EditCrystalTrigger(value);
  } else if (key == "melt") {
    Number("--recharge melt", value, setting_range::RechargeMeltTrigger);
    rules.ChooseTrigger(TTrigger::MeltAmount);
    rules.EditMeltTrigger(value);
  } else if (key == "mgo") {
    Number("--recharge mgo", value, setting_range::RechargeMgOTrigger);
    rules.ChooseTrigger(TTrigger::MeltMgO);
    rules.EditMgOTrigger(value);
  } else {
    throw TUsageError{"--recharge: unknown trigger \"" + key +
                      "\". Triggers: crystals (wt% formed), melt (wt% left), "
                      "mgo (melt wt%)."};
  }
  if (!a.RechargeAmount.empty()) {
    Number("--recharge-amount", a.RechargeAmount, setting_range::RechargeAmount);
    rules.EditRechargeAmount(a.RechargeAmount);
  }
  if (!a.EruptionAmount.empty()) {
    Number("--eruption-amount", a.EruptionAmount, setting_range::EruptionAmount);
    rules.EditEruptionAmount(a.EruptionAmount);
  }
  std::string message;
  if (!rules.Ok(ctx.Parameters.replenishment, message)) throw TUsageError{"--recharge: " + message};
}

// Saturation models, saturation switches, the cotectic and the melt's physical properties.
void ApplyMeltSettings(TContext& ctx, const TRunArgs& a) {
  TRegistry& reg = ctx.Registry();
  TParameters& p = ctx.Parameters;
  auto saturation = [&](const std::string& option, const std::string& name, TModel_type type,
                        const char* what) {
    return TModelRef::In(TModelList::Saturation,
                         FindInSet(option, reg.SaturationModels, name, what,
                                   [type](const TModel& m) { return m.type_id == type; }));
  };
  if (!a.FluidSatModel.empty())
    p.ModFor_Fluid_Saturation = saturation("--fluid-sat-model", a.FluidSatModel,
                                           TModel_type::Fluid_Saturation, "fluid saturation model");
  if (!a.SulfideSatModel.empty())
    p.ModFor_S_Saturation = saturation("--sulfide-sat-model", a.SulfideSatModel, TModel_type::S_Saturation,
                                       "sulfide saturation model");
  if (!a.SulfateSatModel.empty())
    p.ModFor_SO3_Saturation = saturation("--sulfate-sat-model", a.SulfateSatModel,
                                         TModel_type::SO3_Saturation, "sulfate saturation model");
  if (a.FluidSaturated) p.H2Osaturated = true;
  if (a.SulfideSaturated) p.Sulfide_saturated = true;
  if (a.Cotectic) {
    if (a.FluidSaturated) throw TUsageError{"--cotectic and --fluid-saturated exclude each other."};
    // As the check box: forcing the cotectic drops the liquidus corrections of every mineral.
    p.H2OCotectic = true;
    for (TMineralOptions& mo : ctx.MineralOptions) mo.Pressure_correction = mo.H2O_correction = false;
  }
  if (!a.Density.empty()) {
    std::string d = LowerCase(a.Density);
    if (d == "lange")
      p.ModForDens = TModelForDensity::Lange;
    else if (d == "nelson")
      p.ModForDens = TModelForDensity::Nelson;
    else
      throw TUsageError{"--density: unknown model \"" + a.Density +
                        "\". Models: lange (Lange & Carmichael 1987), "
                        "nelson (Nelson & Carmichael 1979)."};
  }
  if (!a.Viscosity.empty()) {
    std::string v = LowerCase(a.Viscosity);
    if (v == "bottinga")
      p.ModForVisc = TModelForViscosity::Bottinga;
    else if (v == "giordano")
      p.ModForVisc = TModelForViscosity::Giordano;
    else
      throw TUsageError{"--viscosity: unknown model \"" + a.Viscosity +
                        "\". Models: bottinga (Bottinga & Weill "
                        "1972), giordano (Giordano & Dingwell 2003)."};
  }
}

// The host olivine's Fo and the FeO* of the trapped melt: those of the melt of the run (--melt,
// --sample), and in a whole-file run those of every sample whose data file gives none.
void ApplyInclusion(TContext& ctx, const TRunArgs& a) {
  auto apply = [&](const std::string& text, const char* option, double TMeltInclusions::*field,
                   const TSettingRange& range) {
    if (text.empty()) return;
    const double v = Number(option, text, range);
    ctx.StartAssemblage.MI_param.*field = v;
    if (a.All)
      for (TAssemblage& sample : ctx.FileAssemblages)
        if (!(sample.MI_param.*field > 0)) sample.MI_param.*field = v;
  };
  apply(a.HostFo, "--host-fo", &TMeltInclusions::Host_comp, setting_range::HostFo);
  apply(a.FinalFeO, "--final-feo", &TMeltInclusions::Final_Fe, setting_range::FinalFeO);
  // A melt typed on the command line has no Host_Fo or Final_FeO of its own: without the options
  // (or a parameter file, whose values the user chose) the reconstruction takes the program's
  // defaults, which move the restored MgO by whole wt%. It says which values it used.
  if (a.Calc == "ironloss" && !a.Melt.empty() && a.Params.empty()) {
    const TMeltInclusions& mi = ctx.StartAssemblage.MI_param;
    if (a.HostFo.empty())
      ctx.UI().ShowMessage(
          "The inclusion is given no host olivine Fo (--host-fo): the reconstruction uses Fo " +
              FloatToStr(mi.Host_comp) + " mol%, the program's default.",
          TMessageKind::Warning);
    if (a.FinalFeO.empty())
      ctx.UI().ShowMessage(
          "The inclusion is given no FeO* of the trapped melt (--final-feo): the reconstruction uses FeO* " +
              FloatToStr(mi.Final_Fe) + " wt%, the program's default.",
          TMessageKind::Warning);
  }
}

// --last-result: FILE, or LAST_RES.DAT where an inclusion reconstruction writes it: beside the
// tables of --out (the working folder without --out).
std::string LastResultPathOf(const TRunArgs& a) {
  if (!a.LastResultGiven || !a.LastResult.empty()) return a.LastResult;
  const std::filesystem::path out(a.Out);
  return (a.Out.empty() || out.parent_path().empty() ? std::filesystem::path(LastResultFileName)
                                                     : out.parent_path() / LastResultFileName)
      .string();
}

// The grams of a melt as given (oxides and H2O in wt%, the other volatiles and the traces in ppm):
// its oxides, and the rest.
struct TMeltGrams {
  double Oxides = 0, Rest = 0;
  double Total() const { return Oxides + Rest; }
};
TMeltGrams MeltGrams(const TAnalysis& m) {
  TMeltGrams g;
  for (size_t i = 0; i < NOxides; ++i)
    if (!m.Und[i] && m.Val[i] > 0) g.Oxides += m.Val[i];
  for (int i = 0; i < NVolatiles; ++i)
    if (const double v = m.Volatiles[static_cast<size_t>(i)].value; v > 0)
      g.Rest += i == volH || i == volO ? v : v / 10000;
  for (const TElement& t : m.Trace_elements)
    if (t.value > 0) g.Rest += t.value / 10000;
  return g;
}

// --normalise, before the run (every calculation then takes the melt as 100 g of oxides and
// volatiles together): hydrous leaves it to that; anhydrous scales the oxides to fill what the
// volatiles leave of 100 g, so that the H2O and CO2 stay as given; none takes a melt that already
// sums to 100 g (within 0.5 g) as it is, and refuses any other. "" or the refusal.
std::string NormaliseMeltAs(TAnalysis& m, const std::string& mode, const std::string& name) {
  const TMeltGrams g = MeltGrams(m);
  if (mode == "none") {
    if (std::fabs(g.Total() - 100) <= 0.5) return {};
    return "--normalise none: the melt \"" + name + "\" sums to " + FormatFixed(g.Total(), 0, 2) +
           " g, not 100: give it so, or let the program normalise it (--normalise hydrous or anhydrous).";
  }
  if (mode == "anhydrous" && g.Oxides > 0 && g.Rest < 100) {
    const double f = (100 - g.Rest) / g.Oxides;
    for (size_t i = 0; i < NOxides; ++i)
      if (!m.Und[i]) m.Val[i] *= f;
  }
  return {};
}

// How the melt is normalised, said once per run: every calculation takes it as 100 g of oxides and
// volatiles together, so a melt whose oxides sum to 100 with its water besides loses water in
// proportion (4.00 -> 3.85 wt% H2O beside oxides of 100 wt%), which moves its saturation pressure.
void SayNormalisation(TContext& ctx, const TRunArgs& a) {
  const std::string mode = LowerCase(a.Normalise);
  if (!a.Melt.empty() && !ctx.StartAssemblage.Data.empty()) {
    TAnalysis& m = ctx.StartAssemblage.Data.front();
    const double total = MeltGrams(m).Total(), h2o = m.Volatiles[volH].value;
    if (const std::string refused = NormaliseMeltAs(m, mode, ctx.StartAssemblage.Name); !refused.empty())
      throw TUsageError{refused};
    if (!(h2o > 0) || std::fabs(total - 100) <= 0.005) return;
    if (mode == "anhydrous")
      ctx.UI().ShowMessage(
          "The melt's oxides are normalised to 100 g less its volatiles (--normalise anhydrous): "
          "its H2O stays " +
              FloatToStr(h2o) + " wt%.",
          TMessageKind::Warning);
    else if (mode == "hydrous")
      ctx.UI().ShowMessage(
          "The melt is normalised to 100 g with its volatiles (its oxides and volatiles sum to " +
              FormatFixed(total, 0, 2) + " g): H2O " + FloatToStr(h2o) + " -> " +
              FormatFixed(h2o * 100 / total, 0, 3) +
              " wt% (--normalise anhydrous keeps the volatiles as given).",
          TMessageKind::Warning);
    return;
  }
  for (TAssemblage& sample : ctx.FileAssemblages)
    for (TAnalysis& m : sample.Data)
      if (m.Phase == PhaseNames[phMelt])
        if (const std::string refused = NormaliseMeltAs(m, mode, sample.Name); !refused.empty())
          throw TUsageError{refused};
  if (!a.Data.empty() && ctx.DataColumnCounts[NOxides + volH] > 0)
    ctx.UI().ShowMessage(
        mode == "anhydrous" ? "Each sample's oxides are normalised to 100 g less its volatiles (--normalise "
                              "anhydrous): its H2O stays as given."
        : mode == "none"
            ? "Each sample is taken as given (--normalise none): each sums to 100 g."
            : "Each sample is normalised to 100 g with its volatiles: its H2O becomes H2O x 100 / "
              "(the sum of its oxides and volatiles) (--normalise anhydrous keeps the volatiles "
              "as given).",
        TMessageKind::Warning);
}

void ApplySettings(TContext& ctx, const TRunArgs& a, bool mla) {
  // The parameter file and the last result come first: every other option overrides them.
  if (std::string error; !LoadStartFiles(ctx, a.Params, a.LastResultGiven, LastResultPathOf(a),
                                         !a.Melt.empty() || !a.Data.empty(), error))
    throw TUsageError{error};
  if (a.DecimalComma) {
    // Decimal commas in the data file and in the tables, whose cells semicolons then separate.
    ctx.Options.DecimalSeparator = ',';
    if (ctx.Options.CSV_Delimiter == ',') ctx.Options.CSV_Delimiter = ';';
  }
  ApplyCO2Unit(ctx, a.CO2Unit);
  ApplyMelt(ctx, a);
  SayNormalisation(ctx, a);
  std::vector<int> modelled;
  ApplyModels(ctx, a, mla, modelled);
  ApplyMLAModels(ctx, a, mla);
  ApplyPressure(ctx, a);
  ApplyRedox(ctx, a);
  ApplyMeltSettings(ctx, a);
  if (a.Cotectic && (!a.Corrections.H2O.empty() || !a.Corrections.Pressure.empty()))
    throw TUsageError{
        "--cotectic drops the liquidus corrections: it excludes --h2o-correction and --p-correction."};
  // A preset's H2O laws come first: --h2o-correction can change them; --cotectic drops them.
  TCorrectionArgs corrections = a.Corrections;
  if (std::vector<std::string> laws; !a.MineralPreset.empty() && !a.Cotectic) {
    if (std::string error; !MineralPresetH2OLaws(a.MineralPreset, laws, error)) throw TUsageError{error};
    corrections.H2O.insert(corrections.H2O.begin(), laws.begin(), laws.end());
  }
  if (std::string error; !ApplyCorrectionOptions(ctx, corrections, error)) throw TUsageError{error};
  ApplyRecharge(ctx, a);
  if (!a.Step.empty()) ctx.Parameters.CalcStep = Number("--step", a.Step, setting_range::CalcStep);
  ApplyStops(ctx, a);
  ApplyOutputs(ctx, a);
  ApplyExclusions(ctx, a);
  if (a.Calc == EquilibriumCalc)
    for (TMineralOptions& o : ctx.MineralOptions) o.Frac_Percent = 0;
  for (const std::string& entry : a.Fracs) {
    std::string mineral, value;
    SplitPair("--frac", entry, mineral, value);
    int m = FindMineral("--frac", mineral);
    ctx.MineralOptions[static_cast<size_t>(m - 1)].Frac_Percent =
        Number("--frac", value, setting_range::FracPercent);
  }
  ApplyInclusion(ctx, a);
  if (a.FileStops) {
    if (!a.All) throw TUsageError{"--file-stops needs --data FILE --all."};
    ctx.Options.ParamsFromFile = true;
  }
  ApplyOutputFiles(ctx, a);
  // As choosing a model in the model dialog: a mineral given a model takes the elements the model
  // computes from it (a sulfide model its Ni and Cu), after the D set of --dset and before --d and
  // --trace-model, which can still change them.
  auto modelMethods = [&ctx, &modelled] {
    for (int m : modelled)
      if (const TModel* model = ctx.Registry().Resolve(ctx.SelectedMineralModels[static_cast<size_t>(m - 1)]))
        SetModelTraceMethods(ctx.MineralOptions[static_cast<size_t>(m - 1)], *model);
  };
  if (std::string error; !ApplyDValueOptions(ctx, a.DSet, a.DValues, a.TraceModels, error, modelMethods,
                                             a.DataInstalled, a.DataSourceTree))
    throw TUsageError{error};
  if (a.Debug) ctx.DebugLogEnabled = true;
  // Whatever brought them (the options, a parameter file, a data file), the settings of the run
  // hold the same ranges.
  if (const auto faults = CheckSettings(ctx.Parameters, ctx.StartAssemblage, ctx.MineralOptions,
                                        {&ctx.Options, &ctx.DValues, &ctx.Registry()});
      !faults.empty())
    throw TUsageError{SettingFaultText(faults.front())};
}

// Exit statuses of magmarin run; a whole-file run takes the worst of its samples (failed over
// ended early over completed).

// Options of one calculation given to another are refused rather than ignored.
void CheckOptionsApply(const TRunArgs& a) {
  // The words of the choices, as the command line's help lists them (any case).
  auto oneOf = [](const char* option, const std::string& value, std::initializer_list<const char*> words) {
    if (value.empty()) return;
    std::string list;
    for (const char* w : words) {
      if (LowerCase(value) == w) return;
      list += (list.empty() ? "" : ", ") + std::string(w);
    }
    throw TUsageError{std::string(option) + ": \"" + value + "\" is not one of " + list + "."};
  };
  oneOf("--normalise", a.Normalise, {"hydrous", "anhydrous", "none"});
  oneOf("--on-oversaturated", a.OnOversaturated, {"degas", "refuse", "keep"});
  oneOf("--co2-unit", a.CO2Unit, {"ppm", "wt"});
  if (a.Anhydrous && !a.Tidy && !a.Xlsx)
    throw TUsageError{"--anhydrous adds columns to the tidy tables: it needs --tidy or --xlsx."};
  const bool reverse = a.Calc == "reverse";
  if (!a.Excludes.empty() && !reverse) throw TUsageError{"--exclude applies to --calc reverse only."};
  if (reverse) {
    if (!a.Recharge.empty() || !a.RechargeAmount.empty() || !a.EruptionAmount.empty())
      throw TUsageError{
          "--recharge, --recharge-amount and --eruption-amount apply to --calc fractional only."};
    if (!a.Fracs.empty())
      throw TUsageError{
          "--frac applies to --calc fractional only: reverse crystallisation adds every "
          "mineral back whole."};
  }
}

}  // namespace

bool ApplyRunSettings(TContext& ctx, const TRunArgs& args, bool mla, std::string& error) {
  try {
    ApplySettings(ctx, args, mla);
  } catch (const TUsageError& e) {
    error = e.Text;
    return false;
  }
  return true;
}

const char* CalculationOptionOf(const std::string& calc) {
  return CalculationOption(calc);
}

std::string CalculationNames() {
  return CalculationNameList();
}

std::string RunOptionsProblem(const TRunSettings& settings) {
  if (CalculationOption(settings.Calc) == nullptr)
    return "--calc: unknown calculation \"" + settings.Calc + "\". Calculations: " + CalculationNameList() +
           ".";
  try {
    CheckOptionsApply(settings);
  } catch (const TUsageError& e) {
    return e.Text;
  }
  return {};
}

bool IsSaturationPressure(const TRunSettings& settings) {
  return SaturationPressureAsked(settings);
}

std::string LastResultPath(const TRunSettings& settings) {
  return LastResultPathOf(settings);
}

std::string NormaliseMelt(TAnalysis& melt, const std::string& mode, const std::string& name) {
  return NormaliseMeltAs(melt, mode, name);
}

TRunState::TOversaturatedStart OversaturatedStart(const TRunArgs& a) {
  const std::string over = LowerCase(a.OnOversaturated);
  return over == "refuse" ? TRunState::TOversaturatedStart::Refuse
         : over == "keep" ? TRunState::TOversaturatedStart::Keep
                          : TRunState::TOversaturatedStart::Degas;
}

TFileSamples OpenFileSamples(const TContext& ctx, const TRunArgs& a) {
  TFileSamples samples;
  std::error_code notRegular;
  if (!a.All || a.Data.empty() || !std::filesystem::is_regular_file(a.Data, notRegular)) return samples;
  samples.Wanted = true;
  std::string error;
  {
    TDataFileReader counter;
    TAssemblage s;
    if (!counter.Open(a.Data, ctx.Options, ctx.EmptyAssemblage, error)) return samples;
    while (counter.Next(s, error)) ++samples.Count;
  }
  auto reader = std::make_shared<TDataFileReader>();
  if (!reader->Open(a.Data, ctx.Options, ctx.EmptyAssemblage, error)) return samples;
  // --host-fo and --final-feo stand for the values a sample does not give, as for the first one.
  const TMeltInclusions given = ctx.StartAssemblage.MI_param;
  const bool hostFo = !a.HostFo.empty(), finalFeO = !a.FinalFeO.empty();
  const std::string normalise = LowerCase(a.Normalise);
  samples.Next = [reader, given, hostFo, finalFeO, normalise](TAssemblage& sample, std::string& why) {
    if (!reader->Next(sample, why)) return false;
    for (TAnalysis& m : sample.Data)
      if (m.Phase == PhaseNames[phMelt])
        if (std::string refused = NormaliseMeltAs(m, normalise, sample.Name); !refused.empty()) {
          why = std::move(refused);
          return false;
        }
    if (hostFo && !(sample.MI_param.Host_comp > 0)) sample.MI_param.Host_comp = given.Host_comp;
    if (finalFeO && !(sample.MI_param.Final_Fe > 0)) sample.MI_param.Final_Fe = given.Final_Fe;
    return true;
  };
  return samples;
}

bool LoadStartFiles(TContext& ctx, const std::string& params, bool lastResult,
                    const std::string& lastResultFile, bool meltGiven, std::string& error) {
  if (lastResult && meltGiven) {
    error = "--last-result and --melt or --data exclude each other: choose one.";
    return false;
  }
  if (!params.empty()) {
    bool dsetLoaded = false;
    std::string reason;
    if (!LoadParametersFile(ctx, params, dsetLoaded, reason)) {
      error = "--params: " + reason;
      return false;
    }
  }
  // A melt named on the command line replaces the samples of a data file the parameter file names.
  if (meltGiven) ctx.Options.WholeFile = false;
  if (lastResult) {
    if (!UseLastResult(ctx, true, lastResultFile)) {
      error.clear();  // the reason was shown
      return false;
    }
    const std::string name =
        ctx.LastResultAssemblage.Name.empty() ? "LastResult" : ctx.LastResultAssemblage.Name;
    TAnalysis melt = ctx.LastResultAssemblage.Data.front();
    melt.Name = name;
    ctx.StartAssemblage.Data.assign(1, melt);
    ctx.StartAssemblage.Name = name;
    ctx.Options.WholeFile = false;
  }
  return true;
}

}  // namespace magmarin
