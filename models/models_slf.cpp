#include "models/models_slf.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeSulfide(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Sufide_Composition;
  m.Phases[phSulfide] = true;
  SetMajorOxides(m, {oxFeO});
  SetMajorVolatiles(m, {volSminus});
}

}  // namespace

TModelSulfideBase::TModelSulfideBase(const char* name, const char* shortName) {
  DescribeSulfide(*this, name, shortName);
}

TModelSulfideStub::TModelSulfideStub(const char* name, const char* shortName) {
  DescribeSulfide(*this, name, shortName);
}

// ---- Descriptors, in the order of the sulfide set ----
// Traces_Set names the trace elements the model puts into the sulfide itself.

TModelSulfide_ONeill2021::TModelSulfide_ONeill2021() : TModelSulfideStub("O'Neill 2021", "ONeill21") {
  BinUseDefault = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu")});
}

TModelSulfide_Kiseeva2015::TModelSulfide_Kiseeva2015()
    : TModelSulfideStub("Kiseeva & Wood 2015", "KiWd2015") {
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu"), TracePosition("Co"),
                               TracePosition("Zn"), TracePosition("Pb"), TracePosition(" V")});
}

TModelSulfide_FeS::TModelSulfide_FeS() : TModelSulfideStub("Fe Sulfide", "FeS     ") {}

}  // namespace magmarin
