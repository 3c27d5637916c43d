// The default minerals of a run, and the presets of --minerals: sets of mineral models chosen at
// once, each built from the models that fit published experiments best (docs/validation.md,
// magmarin validate).
#include "settings/mineral_sets.h"

#include "core/library.h"

namespace magmarin {

namespace {

struct TPreset {
  const char* Name;
  std::vector<std::string> Models;   // MINERAL=MODEL, as --model takes them
  std::vector<std::string> H2OLaws;  // MINERAL=LAW, as --h2o-correction takes them
};

// basalt: for each mineral the model and H2O law whose bias is smallest across the H2O groups of
// the shipped experiments (none reported, 0-0.7, 0.7-3, 3 wt% and more; magmarin validate --minerals
// basalt --group water, docs/validation.md): olivine Ford et al. 1983 with the law of Almeev et al.
// 2007 (+12, +17, -12, -15 degrees; the four liquids below 0.7 wt% H2O are all the shipped olivine
// evidence at mid-ocean ridge water); plagioclase Ariskin & Barmina 1990 with the law of Almeev et
// al. 2012 (+36, +5, -36, -34; no plagioclase model answers dry and wet liquids both within 30
// degrees); clinopyroxene Nathan & Van Kirk 1978 with the default law (+16, -16, +15 over only 54
// experiments of 4 studies, none between 0 and 0.7 wt%). Danyushevsky 2001, the preset before,
// misses by -41 (olivine, 0.7-3 wt%), +81 (plagioclase, dry) and -46 (clinopyroxene, 0.7-3 wt%):
// its power laws of H2O with exponents below one lower a liquidus most for the first tenths of a
// per cent.
const std::vector<TPreset>& Presets() {
  static const std::vector<TPreset> presets = {
      {"basalt",
       {"olivine=Ford et al. 1983", "plagioclase=Ariskin Barmina 1990",
        "clinopyroxene=Nathan & VanKirk 1978"},
       {"olivine=almeev2007", "plagioclase=almeev2012", "clinopyroxene=default"}},
  };
  return presets;
}

const TPreset* FindPreset(const std::string& preset, std::string& error) {
  std::string names;
  for (const TPreset& p : Presets()) {
    if (SameLabel(preset, p.Name)) return &p;
    names += std::string(names.empty() ? "" : ", ") + p.Name;
  }
  error = "--minerals: unknown preset \"" + preset + "\". Presets: " + names + ".";
  return nullptr;
}

}  // namespace

void ApplyDefaultMinerals(TContext& ctx) {
  const TRegistry& reg = ctx.Registry();
  for (int m : {phOlivine, phPlagioclase, phClinopyroxene})
    if (const TModel* model = reg.MineralSet(m).getDefaultModel())
      ctx.SelectedMineralModels[static_cast<size_t>(m - 1)] = reg.RefOf(model);
}

bool MineralPresetModels(const std::string& preset, std::vector<std::string>& models, std::string& error) {
  const TPreset* p = FindPreset(preset, error);
  if (p != nullptr) models = p->Models;
  return p != nullptr;
}

bool MineralPresetH2OLaws(const std::string& preset, std::vector<std::string>& laws, std::string& error) {
  const TPreset* p = FindPreset(preset, error);
  if (p != nullptr) laws = p->H2OLaws;
  return p != nullptr;
}

}  // namespace magmarin
