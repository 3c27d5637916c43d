// The default minerals of a run, and the presets of --minerals: sets of mineral models chosen at
// once, each built from the models that fit published experiments best (docs/validation.md,
// magmarin validate).
#include "settings/mineral_sets.h"

#include "core/library.h"

namespace magmarin {

namespace {

struct TPreset {
  const char* Name;
  std::vector<std::string> Models;  // MINERAL=MODEL, as --model takes them
};

// basalt: Danyushevsky 2001 for olivine, plagioclase and clinopyroxene. Over the shipped
// experiments the olivine is the best for dry basaltic liquids and for those with 3 wt% H2O or
// more, the plagioclase 14 degrees behind the best for dry basalts and the best of the models that
// answer the hydrous ones, while the models that fit dry basalts best miss the hydrous ones by 90
// degrees or more even with the default H2O correction; the three take H2O and pressure themselves.
const std::vector<TPreset>& Presets() {
  static const std::vector<TPreset> presets = {
      {"basalt",
       {"olivine=Danyushevsky 2001", "plagioclase=Danyushevsky 2001", "clinopyroxene=Danyushevsky 2001"}},
  };
  return presets;
}

}  // namespace

void ApplyDefaultMinerals(TContext& ctx) {
  const TRegistry& reg = ctx.Registry();
  for (int m : {phOlivine, phPlagioclase, phClinopyroxene})
    if (const TModel* model = reg.MineralSet(m).getDefaultModel())
      ctx.SelectedMineralModels[static_cast<size_t>(m - 1)] = reg.RefOf(model);
}

bool MineralPresetModels(const std::string& preset, std::vector<std::string>& models, std::string& error) {
  std::string names;
  for (const TPreset& p : Presets()) {
    if (SameLabel(preset, p.Name)) {
      models = p.Models;
      return true;
    }
    names += std::string(names.empty() ? "" : ", ") + p.Name;
  }
  error = "--minerals: unknown preset \"" + preset + "\". Presets: " + names + ".";
  return false;
}

}  // namespace magmarin
