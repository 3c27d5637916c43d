#include "ui/forms/saturation_models_dialog.h"

namespace magmarin {

TSaturationModelsDialog::TSaturationModelsDialog(const TContext& ctx)
    : Sulfide(ctx.Registry().SaturationModels, TModelList::Saturation, TModel_type::S_Saturation,
              ctx.Parameters.ModFor_S_Saturation),
      Sulfate(ctx.Registry().SaturationModels, TModelList::Saturation, TModel_type::SO3_Saturation,
              ctx.Parameters.ModFor_SO3_Saturation),
      Fluid(ctx.Registry().SaturationModels, TModelList::Saturation, TModel_type::Fluid_Saturation,
            ctx.Parameters.ModFor_Fluid_Saturation) {}

std::string TSaturationModelsDialog::FluidPhaseModelFor(const std::string& saturationModel) {
  if (saturationModel == "Newman & Lowenstern 2002") return "VolatileCalc 2002";
  if (saturationModel == "Iacono-Marziano et al 2012") return "Iacono-Marziano et al 2012";
  return "Pure H2O";
}

void TSaturationModelsDialog::Ok(TContext& ctx) const {
  TParameters& p = ctx.Parameters;
  p.ModFor_S_Saturation = Sulfide.Choice();
  p.ModFor_SO3_Saturation = Sulfate.Choice();
  p.ModFor_Fluid_Saturation = Fluid.Choice();
  const TModel* saturation = ctx.Registry().Resolve(p.ModFor_Fluid_Saturation);
  if (saturation == nullptr) return;
  const TSetOfModels& fluids = ctx.Registry().MineralSet(phFluid);
  const TModel* fluid = fluids.getByName(FluidPhaseModelFor(saturation->SName));
  if (fluid == nullptr) return;
  // A fluid phase that takes part keeps coming from the source of the saturation model; one the
  // user left out stays out.
  TModelRef& chosen = ctx.SelectedMineralModels[phFluid - 1];
  if (!chosen.IsNil()) chosen = ctx.Registry().RefOf(fluid);
  TMineralOptions& mo = ctx.MineralOptions[phFluid - 1];
  for (std::string& method : mo.TraceCalcMethod)
    if (method == "Model") method = "Kd";
  for (int i = 0; i < NDElements; ++i)
    if (fluid->Traces_Set[static_cast<size_t>(i)]) mo.TraceCalcMethod[static_cast<size_t>(i)] = "Model";
}

}  // namespace magmarin
