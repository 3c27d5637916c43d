// The rules of "Melt Saturation Models": the sulfide, sulfate and fluid saturation models, and
// the fluid phase model that has to come from the same source as the fluid saturation model.
#pragma once

#include <string>

#include "core/context.h"
#include "ui/forms/model_check_list.h"

namespace magmarin {

class TSaturationModelsDialog {
 public:
  static constexpr const char* Caption = "Melt Saturation Models";
  static constexpr const char* SulfideListCaption = "Models for Sulfide saturation:";
  static constexpr const char* SulfateListCaption = "Models for Sulfate saturation:";
  static constexpr const char* FluidListCaption = "Models for Fluid saturation:";

  explicit TSaturationModelsDialog(const TContext& ctx);

  TModelCheckList Sulfide, Sulfate, Fluid;

  // The fluid phase model a fluid saturation model goes with: "Newman & Lowenstern 2002" with
  // "VolatileCalc 2002", "Iacono-Marziano et al 2012" with its namesake, any other with "Pure H2O".
  static std::string FluidPhaseModelFor(const std::string& saturationModel);

  // "Ok": the three models go to Parameters; a chosen fluid phase model follows the fluid
  // saturation model and the fluid's partitioning methods follow that model (its own elements
  // "Model", the other "Model" entries "Kd").
  void Ok(TContext& ctx) const;
};

}  // namespace magmarin
