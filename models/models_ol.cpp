#include "models/models_ol.h"

#include "models/descriptors.h"

namespace magmarin {

TModelOlivineBase::TModelOlivineBase(const char* name, const char* shortName, double taccur) {
  Describe(*this, name, shortName, taccur);
  type_id = TModel_type::Mineral_Melt;
  Phases[phOlivine] = true;
  SetMajorOxides(*this, {oxSiO2, oxFeO, oxMgO});
  SetMajorVolatiles(*this, {volO});
}

// ---- Descriptors, in the order of the olivine set ----
// Each constructor gives SName, SNameShort and Taccur, then the flags and fields of its model.

TModelOlivine_Ford1983::TModelOlivine_Ford1983() : TModelOlivineBase("Ford et al. 1983", "Ford83  ", 0.0001) {
  BInCalculations_MLA = true;
  BinUseDefault = true;
  pressure_allow = true;
}

TModelOlivine_Herzberg_OHara2002::TModelOlivine_Herzberg_OHara2002()
    : TModelOlivineBase("Herzberg & O'Hara 2002", "Herzb02 ", 0.001) {
  pressure_allow = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni")});
}

TModelOlivine_Danyushevsky2001::TModelOlivine_Danyushevsky2001()
    : TModelOlivineBase("Danyushevsky 2001", "Danyus01", 0.001) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelOlivine_Ariskin1993::TModelOlivine_Ariskin1993()
    : TModelOlivineBase("Ariskin et al. 1993", "Arisk93 ", 0.001) {
  pressure_allow = true;
}

TModelOlivine_Beattie1993::TModelOlivine_Beattie1993() : TModelOlivineBase("Beattie 1993", "Beatt93 ", 0) {
  pressure_allow = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni")});
  // The last match of a scan over the whole table.
  for (int i = 0; i < NTraces; ++i)
    if (std::string(TraceElementNames[static_cast<size_t>(i)]) == "Ni") Ni_number = i + 1;
}

TModelOlivine_Langmuir1992::TModelOlivine_Langmuir1992()
    : TModelOlivineBase("Langmuir et al. 1992", "Langm92 ", 0.001) {
  pressure_allow = true;
}

TModelOlivine_Weaver_Langmuir1990::TModelOlivine_Weaver_Langmuir1990()
    : TModelOlivineBase("Weaver & Langmuir 1990", "Weaver90", 0.001) {}

TModelOlivine_Gaetani_Watson2002::TModelOlivine_Gaetani_Watson2002()
    : TModelOlivineBase("Gaetani & Watson 2002", "Gaetan02", 0.001) {
  pressure_allow = true;
}

TModelOlivine_Putirka2005cd::TModelOlivine_Putirka2005cd()
    : TModelOlivineBase("Putirka 2005 (C-D)", "Put05cd ", 0.01) {
  h2o_allow = true;
}

TModelOlivine_Putirka2005ab::TModelOlivine_Putirka2005ab()
    : TModelOlivineBase("Putirka 2005 (A-B)", "Put05ab ", 0.001) {}

TModelOlivine_Ariskin1986::TModelOlivine_Ariskin1986()
    : TModelOlivineBase("Ariskin et al. 1986", "Arisk86 ", 0.001) {}

TModelOlivine_Nielsen1988::TModelOlivine_Nielsen1988()
    : TModelOlivineBase("Nielsen 1988", "Niels88 ", 0.001) {}

TModelOlivine_Nielsen1985::TModelOlivine_Nielsen1985()
    : TModelOlivineBase("Nielsen 1985", "Niels85 ", 0.001) {}

TModelOlivine_Sobolev_Slutsky1984::TModelOlivine_Sobolev_Slutsky1984()
    : TModelOlivineBase("Sobolev & Slutsky 1984", "Sobol84 ", 0.001) {
  pressure_allow = true;
}

TModelOlivine_Roedder_Emslie1970::TModelOlivine_Roedder_Emslie1970()
    : TModelOlivineBase("Roeder & Emslie 1970", "RoEms70 ", 0.001) {}

TModelOlivine_Bychkov2023::TModelOlivine_Bychkov2023()
    : TModelOlivineBase("Bychkov et al. 2023", "Bychk23 ", 0.0001) {
  pressure_allow = true;
  BinUseDefault = false;
}

TModelOlivine_Nathan1978::TModelOlivine_Nathan1978()
    : TModelOlivineBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

TModelOlivine_Kd::TModelOlivine_Kd() : TModelOlivineBase("for internal use", "don't use it", 0.0001) {
  h2o_allow = true;
}

void TModelOlivine_Kd::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) {
  TModel::Get_Temperature(Assemblage, caller, T);
}

}  // namespace magmarin
