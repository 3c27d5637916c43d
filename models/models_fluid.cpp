#include "models/models_fluid.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeFluid(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Fluid_Composition;
  m.Phases[phFluid] = true;
  m.pressure_allow = true;
  m.h2o_allow = true;
}

}  // namespace

TModelFluidBase::TModelFluidBase(const char* name, const char* shortName) {
  DescribeFluid(*this, name, shortName);
}

TModelFluidStub::TModelFluidStub(const char* name, const char* shortName) {
  DescribeFluid(*this, name, shortName);
}

// ---- Descriptors, in the order of the fluid set ----
// Pressure_Calc_Precision (bar) is the tolerance of the saturation-pressure search. A volatile the
// model computes itself is marked in Majors_Set, so the generic volatile booking leaves it alone.

TModelFluid_VolatileCalc::TModelFluid_VolatileCalc() : TModelFluidStub("VolatileCalc 2002", "VltlCalc") {
  Pressure_Calc_Precision = 3.0;
  SetMajorVolatiles(*this, {volH, volCplus, volO});
}

TModelFluid_pureH2O::TModelFluid_pureH2O() : TModelFluidStub("Pure H2O", "PureH2O ") {
  SetMajorVolatiles(*this, {volH, volO});
}

TModelFluid_Iacono2012::TModelFluid_Iacono2012() : TModelFluidStub("Iacono-Marziano et al 2012", "Iacono12") {
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
  SetMajorVolatiles(*this, {volH, volCplus, volO});
}

}  // namespace magmarin
