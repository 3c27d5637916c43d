#include "models/models_slf.h"

#include "models/descriptors.h"

namespace magmarin {

TModelSulfideBase::TModelSulfideBase(const char* name, const char* shortName) {
  SName = name;
  SNameShort = shortName;
  type_id = TModel_type::Sufide_Composition;
  Phases[phSulfide] = true;
  SetMajorOxides(*this, {oxFeO});
  SetMajorVolatiles(*this, {volSminus});
}

// ---- Descriptors, in the order of the sulfide set ----
// Traces_Set names the trace elements the model puts into the sulfide itself.

TModelSulfide_ONeill2021::TModelSulfide_ONeill2021() : TModelSulfideBase("O'Neill 2021", "ONeill21") {
  BinUseDefault = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu")});
}

TModelSulfide_Kiseeva2015::TModelSulfide_Kiseeva2015()
    : TModelSulfideBase("Kiseeva & Wood 2015", "KiWd2015") {
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu"), TracePosition("Co"),
                               TracePosition("Zn"), TracePosition("Pb"), TracePosition(" V")});
}

TModelSulfide_FeS::TModelSulfide_FeS() : TModelSulfideBase("Fe Sulfide", "FeS     ") {}

}  // namespace magmarin
