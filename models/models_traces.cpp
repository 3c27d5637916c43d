#include "models/models_traces.h"

#include "models/descriptors.h"

namespace magmarin {

namespace {

void DescribeTrace(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Mineral_Melt;
}

}  // namespace

TModelTraceBase::TModelTraceBase(const char* name, const char* shortName) {
  DescribeTrace(*this, name, shortName);
}

TModelTraceStub::TModelTraceStub(const char* name, const char* shortName) {
  DescribeTrace(*this, name, shortName);
}

// ---- Descriptors, in the order of the trace set ----

TModelTrace_Blundy_Wood1991::TModelTrace_Blundy_Wood1991()
    : TModelTraceStub("Blundy & Wood 1991", "Bl_Wo91 ") {
  Phases[phPlagioclase] = true;
  Sr_number = TracePosition("Sr") + 1;
  Ba_number = TracePosition("Ba") + 1;
  SetPartitionedTraces(*this, {Sr_number - 1, Ba_number - 1});
}

TModelTrace_Kinzler1990::TModelTrace_Kinzler1990() : TModelTraceStub("Kinzler et al 1990", "Kinzl90 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1});
}

TModelTrace_Beattie1991::TModelTrace_Beattie1991() : TModelTraceStub("Beattie 1991", "Beatt91 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  Co_number = TracePosition("Co") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1, Co_number - 1});
}

TModelTrace_Ding2023::TModelTrace_Ding2023() : TModelTraceStub("Ding et al 2023", "Ding2023") {
  Phases[phFluid] = true;
  SetPartitionedVolatiles(*this, {volSminus, volSplus});
}

TModelTrace_Koshlyakova2022::TModelTrace_Koshlyakova2022()
    : TModelTraceStub("Koshlyakova et al 2022", "Koshl22 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1});
}

TModelTrace_Wood_Blundy1997::TModelTrace_Wood_Blundy1997()
    : TModelTraceStub("Wood & Blundy 1997", "Wo_Bl97 ") {
  Phases[phClinopyroxene] = true;
  static constexpr std::array<const char*, NElements> Symbols = {
      "La", "Ce", "Pr", "Nd", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", " Y"};
  for (int j = 0; j < NElements; ++j) {
    const int t = TracePosition(Symbols[static_cast<size_t>(j)]);
    REE_numbers[static_cast<size_t>(j)] = t + 1;
    Traces_Set[static_cast<size_t>(PartitionedTrace(t))] = true;
  }
}

}  // namespace magmarin
