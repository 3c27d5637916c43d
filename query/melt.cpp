#include "query/melt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/library.h"
#include "models/registry.h"

namespace magmarin::query {

std::string MeltRefusal(const TAnalysis& atoms, bool ironSplitByCommand) {
  auto amount = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  const double ferrous = amount(atoms.Val[oxFeO]), iron = ferrous + amount(atoms.Val[oxFe2O3]);
  if (!(iron > 0))
    return "the melt holds no iron (FeO, Fe2O3 and total iron such as FeOt are 0 or not determined), and "
           "Magmarin calculates melts with iron only";
  const double sulfide = amount(atoms.Volatiles[volSminus].value);
  const double available = ironSplitByCommand ? iron : ferrous;
  if (sulfide > available)
    return std::string("its sulfide S needs more ") + (ironSplitByCommand ? "iron" : "ferrous iron (FeO)") +
           " than the melt holds: every sulfide S takes one Fe2+ as FeS";
  return {};
}

TAssemblage WorkingAssemblage(const TAssemblage& sample, double pKbar, double fe2fe3, TContext& ctx) {
  TParameters param = ctx.Parameters;
  TFugacity_control& f = param.fugacity;
  f.Fe3Fo = f.Fe3_separate = f.buffer = false;
  f.Fe_ratio = fe2fe3 > 0;
  f.Fe2_Fe3_const = fe2fe3;
  return WorkingAssemblage(sample, pKbar, param, 0, ctx);
}

TAssemblage WorkingAssemblage(const TAssemblage& sample, double pKbar, const TParameters& redox, double T_K,
                              TContext& ctx) {
  TAnalysis melt;
  GetPhase(sample, melt, "Melt");
  melt.Phase = "Melt";
  // Not determined: an oxide marked so, or a negative volatile or trace, counts as absent.
  for (size_t i = 0; i < NOxides; ++i)
    if (melt.Und[i] || melt.Val[i] < 0) melt.Val[i] = 0;
  melt.Und[oxFe2O3] = melt.Und[oxFeO] = false;
  for (auto& v : melt.Volatiles) v.value = std::max(v.value, 0.0);
  for (auto& t : melt.Trace_elements) t.value = std::max(t.value, 0.0);
  double sum = 0;
  for (double v : melt.Val) sum += v;
  if (!(sum > 0)) throw std::runtime_error("the melt holds no oxide");

  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);

  TAssemblage a;
  a.Name = sample.Name;
  a.current_analysis = sample.current_analysis;
  a.Data.assign(1, melt);
  a.Parameters = sample.Parameters;
  a.Parameters.pressure.value = pKbar * 1000;  // models read bar
  const TFugacity_control& f = redox.fugacity;
  if (f.buffer || f.Fe_ratio) {
    TParameters param = redox;
    param.fugacity.Fe3Fo = param.fugacity.Fe3_separate = false;
    param.fugacity.Fe_ratio = !f.buffer;
    TOxidationState ox(ctx.Registry());
    if (f.buffer) {
      const TModel* buffer = ctx.Registry().Resolve(f.NBuf);
      if (buffer == nullptr) throw std::runtime_error("no oxygen buffer is chosen");
      ox.FO2Init(param);
      ox.SetBufShift(*buffer, f.BufShift);
    }
    Feratio_Calc(a, param, T_K, ox);
    // Moving iron between Fe2+ and Fe3+ moves oxygen: the melt is brought back to 100 wt%, as the
    // calculations do, so that models reading amounts per 100 g see the melt they see.
    TAnalysis& m = a.Data[0];
    conv.Calculate_O_atomic(m);
    conv.atom_wt(m, "none");
    conv.sum100(m, false, 0, "none");
    conv.wt_atom(m, "none");
  }
  const std::string refusal = MeltRefusal(a.Data[0], false);
  if (!refusal.empty()) throw std::runtime_error(refusal);
  return a;
}

const TModel* FindBuffer(const TRegistry& reg, const std::string& name) {
  // The same buffers under the names other programs and papers give them.
  static const std::pair<const char*, const char*> Spellings[] = {
      {"fmq", "QFM"},      {"iw", "Fe-W"},  {"hm", "MH"},   {"mw", "WM"},
      {"ninio", "Ni-NiO"}, {"qif", "QFFe"}, {"fqi", "QFFe"}};
  std::string wanted = Trim(name);
  for (const auto& [spelling, buffer] : Spellings)
    if (LowerCase(wanted) == spelling) wanted = buffer;
  for (int i = 0; i < reg.BufferModels.Getcount(); ++i) {
    const TModel* b = reg.BufferModels.getItemByIndex(i);
    if (SameLabel(wanted, reg.BufferModels.KeyAt(i)) || SameLabel(wanted, b->SName) ||
        SameLabel(wanted, b->SNameShort))
      return b;
  }
  return nullptr;
}

bool ParseBufferSpelling(const TRegistry& reg, const std::string& text, const TModel*& buffer,
                         std::optional<double>& shift) {
  shift.reset();
  buffer = FindBuffer(reg, text);
  if (buffer != nullptr) return true;
  // "QFM+1", "Fe-W-0.5": the last sign that leaves a buffer before it and a number after it.
  for (size_t i = text.size(); i-- > 1;) {
    if (text[i] != '+' && text[i] != '-') continue;
    double value = 0;
    if (!TryStrToFloatSep('.', Trim(text.substr(i + 1)), value) || !std::isfinite(value)) continue;
    if (const TModel* b = FindBuffer(reg, text.substr(0, i))) {
      buffer = b;
      shift = text[i] == '-' ? -value : value;
      return true;
    }
  }
  return false;
}

std::string BufferNames(const TRegistry& reg) {
  std::string names;
  for (int i = 0; i < reg.BufferModels.Getcount(); ++i) {
    const TModel* b = reg.BufferModels.getItemByIndex(i);
    const std::string label = Trim(b->SNameShort);
    names += (i ? ", " : "") + b->SName + (SameLabel(label, b->SName) ? "" : " (" + label + ")");
  }
  return names + "; FMQ, IW, HM and MW are read as QFM, Fe-W, MH and WM, and a shift may follow, e.g. QFM+1";
}

std::vector<bool> ChooseModels(const std::vector<TModelChoice>& candidates,
                               const std::vector<std::string>& names, const std::string& what) {
  std::vector<bool> chosen(candidates.size(), names.empty());
  // Blanks beside a comma do not tell names apart ("Giordano,Russell & Dingwell 2008").
  auto squeezed = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (IsBlank(s[i])) {
        size_t j = i;
        while (j < s.size() && IsBlank(s[j])) ++j;
        const bool besideComma = (!out.empty() && out.back() == ',') || (j < s.size() && s[j] == ',');
        if (besideComma) {
          i = j - 1;
          continue;
        }
      }
      out += s[i];
    }
    return out;
  };
  // Marks the candidates `name` chooses; false when it chooses none.
  auto choose = [&](const std::string& name) {
    const std::string given = squeezed(name);
    bool found = false;
    for (size_t i = 0; i < candidates.size(); ++i)
      for (const std::string& label : candidates[i].Labels)
        if (!label.empty() && SameLabel(given, squeezed(label))) chosen[i] = found = true;
    return found;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (choose(names[i])) continue;
    std::string joined = names[i];
    size_t last = i + 1;
    for (; last < names.size(); ++last) {
      joined += "," + names[last];
      if (choose(joined)) break;
    }
    if (last < names.size()) {
      i = last;
      continue;
    }
    std::string known;
    for (const TModelChoice& c : candidates) known += (known.empty() ? "" : ", ") + c.Shown;
    throw TSettingError("models", "no " + what + " \"" + Trim(names[i]) + "\"; choose among " + known);
  }
  return chosen;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return Trim(s);
}

std::unique_ptr<TContext> WorkerContext(const TContext& ctx, IUserChannel* ui) {
  std::unique_ptr<TContext> w = CreateContext(ui);
  TakeSettings(*w, ctx);
  return w;
}

void TakeSettings(TContext& worker, const TContext& ctx) {
  TContext* w = &worker;
  w->Registry().CopyFlagsFrom(ctx.Registry());
  w->Parameters = ctx.Parameters;
  w->Options = ctx.Options;
  w->MineralOptions = ctx.MineralOptions;
  w->StartAssemblage = ctx.StartAssemblage;
  w->EmptyAssemblage = ctx.EmptyAssemblage;
  w->SelectedMineralModels = ctx.SelectedMineralModels;
  w->DValues = ctx.DValues;
  w->TraceIndices = ctx.TraceIndices;
  w->VolatileIndices = ctx.VolatileIndices;
  w->DataColumnCounts = ctx.DataColumnCounts;
  w->DataConditionColumns = ctx.DataConditionColumns;
  w->DebugLogEnabled = ctx.DebugLogEnabled;
  w->IgnoreTemperatureWarnings = ctx.IgnoreTemperatureWarnings;
  w->IgnorePressureWarnings = ctx.IgnorePressureWarnings;
  w->ProgramDir = ctx.ProgramDir;
  w->UseNewSubtract = ctx.UseNewSubtract;
  w->UseCombinedSubtract = ctx.UseCombinedSubtract;
}

}  // namespace magmarin::query
