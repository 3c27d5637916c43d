#include "models/models_saturation.h"

namespace magmarin {

namespace {

void DescribeSaturation(TModel& m, const char* name, const char* shortName, TModel_type kind) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = kind;
  m.pressure_allow = true;
}

}  // namespace

TModelSaturationBase::TModelSaturationBase(const char* name, const char* shortName, TModel_type kind) {
  DescribeSaturation(*this, name, shortName, kind);
}

TModelSaturationStub::TModelSaturationStub(const char* name, const char* shortName, TModel_type kind) {
  DescribeSaturation(*this, name, shortName, kind);
}

// ---- Descriptors, in the order of the saturation set ----
// Pressure_Calc_Precision (bar) is the tolerance of a fluid model's saturation-pressure search;
// Sulfide_Dissolution_Threshold is read by the forward engine when sulfide may dissolve.

TModelSaturation_ONeill2021::TModelSaturation_ONeill2021()
    : TModelSaturationStub("O'Neill 2021", "ONeill21", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

TModelSaturation_Li2009::TModelSaturation_Li2009()
    : TModelSaturationStub("Li & Ripley 2009", "Li2009  ", TModel_type::S_Saturation) {}

TModelSaturation_Fortin2015::TModelSaturation_Fortin2015()
    : TModelSaturationStub("Fortin et al. 2015", "Fortin15", TModel_type::S_Saturation) {
  h2o_allow = true;
}

TModelSaturation_Li2005::TModelSaturation_Li2005()
    : TModelSaturationStub("Li & Ripley 2005", "Li2005  ", TModel_type::S_Saturation) {}

TModelSaturation_Moore1998::TModelSaturation_Moore1998()
    : TModelSaturationStub("Moore et al. 1998", "Moore98 ", TModel_type::Fluid_Saturation) {
  Pressure_Calc_Precision = 0.1;
}

TModelSaturation_Newman2002::TModelSaturation_Newman2002()
    : TModelSaturationStub("Newman & Lowenstern 2002", "Newman02", TModel_type::Fluid_Saturation) {
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
}

TModelSaturation_Iacono2012::TModelSaturation_Iacono2012()
    : TModelSaturationStub("Iacono-Marziano et al 2012", "Iacono12", TModel_type::Fluid_Saturation) {
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
}

TModelSaturation_Smythe2017::TModelSaturation_Smythe2017()
    : TModelSaturationStub("Smythe et al. 2017", "Smythe17", TModel_type::S_Saturation) {
  BinUseDefault = true;
  Sulfide_Dissolution_Threshold = 0.995;
}

TModelSaturation_Zajacz2019::TModelSaturation_Zajacz2019()
    : TModelSaturationStub("Zajacz & Tsay 2019", "Zajacz19", TModel_type::SO3_Saturation) {
  BinUseDefault = true;
}

TModelSaturation_Ding2018::TModelSaturation_Ding2018()
    : TModelSaturationStub("Ding et al. 2018", "Ding18  ", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

TModelSaturation_Wallace1992::TModelSaturation_Wallace1992()
    : TModelSaturationStub("Wallace & Carmichael 1992", "Wallac92", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

TModelSaturation_No_S_Saturation::TModelSaturation_No_S_Saturation()
    : TModelSaturationStub("No S saturation", "No_S_sat", TModel_type::S_Saturation) {}

}  // namespace magmarin
