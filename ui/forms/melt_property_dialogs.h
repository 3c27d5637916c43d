// The rules of the three small dialogs that choose a model for a melt property: density,
// viscosity and the Fe-Mg diffusion in olivine. Each is a radio group whose item order is the
// order of the model enumeration.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"

namespace magmarin {

template <typename TModelFor, int N>
class TMeltPropertyDialog {
 public:
  using TItems = std::array<const char*, N>;
  TMeltPropertyDialog(const char* caption, const char* group, const TItems& items, TModelFor current)
      : Caption(caption), GroupCaption(group), Items(items), ItemIndex(static_cast<int>(current)) {}

  const char* Caption;
  const char* GroupCaption;
  TItems Items;
  // The selected item (the current model on show).
  int ItemIndex;

  // The text of the selected item ("&&" as the radio group shows an ampersand).
  std::string SelectedText() const { return Items[static_cast<size_t>(ItemIndex)]; }
  // "Ok": the model of the selected item; with none selected, the one the dialog opened on.
  TModelFor Ok(TModelFor current) const {
    return ItemIndex >= 0 && ItemIndex < N ? static_cast<TModelFor>(ItemIndex) : current;
  }
};

using Tfrm_density = TMeltPropertyDialog<TModelForDensity, 2>;
using Tfrm_viscosity = TMeltPropertyDialog<TModelForViscosity, 2>;
using Tfrm_FeMg_Ol_diffusion = TMeltPropertyDialog<TModelForFeMg_Olivine_Diffusion, 1>;

Tfrm_density DensityDialog(TModelForDensity current);
Tfrm_viscosity ViscosityDialog(TModelForViscosity current);
Tfrm_FeMg_Ol_diffusion DiffusionDialog(TModelForFeMg_Olivine_Diffusion current);

}  // namespace magmarin
