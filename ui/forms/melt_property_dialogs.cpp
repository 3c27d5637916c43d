/*
 * Builds the three model dialogs from a caption, a group caption, the item texts and the model on
 * show. The item list must follow the enumeration, because the selected index is cast straight
 * back to a model.
 */
#include "ui/forms/melt_property_dialogs.h"

namespace magmarin {

Tfrm_density DensityDialog(TModelForDensity current) {
  return {"Density models", "Choose model for melt density",
          {"Lange && Carmichael 1987", "Nelson && Carmichael 1979"}, current};
}

Tfrm_viscosity ViscosityDialog(TModelForViscosity current) {
  return {"Models for viscosity", "Choose model for melt viscosity",
          {"Bottinga && Weill 1972", "Giordano && Dingwell 2003"}, current};
}

Tfrm_FeMg_Ol_diffusion DiffusionDialog(TModelForFeMg_Olivine_Diffusion current) {
  return {"Fe-Mg olivine diffusion models", "Choose model for caclculating D", {"Chakraborty 1997"}, current};
}

}  // namespace magmarin
