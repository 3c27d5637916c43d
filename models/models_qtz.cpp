#include "models/models_qtz.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeQuartz(TModel& m, const char* name, const char* shortName, double taccur) {
  Describe(m, name, shortName, taccur);
  m.type_id = TModel_type::Mineral_Melt;
  m.Phases[phQuartz] = true;
  SetMajorOxides(m, {oxSiO2});
  SetMajorVolatiles(m, {volO});
}

}  // namespace

TModelQuartzBase::TModelQuartzBase(const char* name, const char* shortName, double taccur) {
  DescribeQuartz(*this, name, shortName, taccur);
}

TModelQuartzStub::TModelQuartzStub(const char* name, const char* shortName, double taccur) {
  DescribeQuartz(*this, name, shortName, taccur);
}

// ---- Descriptors, in the order of the set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelQuartz_Plechov2023::TModelQuartz_Plechov2023()
    : TModelQuartzStub("Plechov et al 2023", "Plech23 ", 0.01) {
  BinUseDefault = true;
  pressure_allow = true;
  h2o_allow = true;
}

TModelQuartz_Nathan1978::TModelQuartz_Nathan1978()
    : TModelQuartzStub("Nathan & VanKirk 1978", "Nathan78", 0) {}

}  // namespace magmarin
