// Helpers for the descriptor arrays every model sets in its constructor: Phases (by phase
// number), Traces_Set (the 50-element list: 43 traces, then 7 volatiles) and Majors_Set (the
// 62-component list: 12 oxides, 43 traces, 7 volatiles). Positions are stored 0-based.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

constexpr int MajorOxide(int oxide) {
  return oxide;
}  // oxSiO2 .. oxCr2O3
constexpr int MajorTrace(int trace) {
  return NOxides + trace;
}  // 0-based trace
constexpr int MajorVolatile(int volatile_) {
  return NOxides + NTraces + volatile_;
}  // volH .. volCminus
constexpr int PartitionedTrace(int trace) {
  return trace;
}
constexpr int PartitionedVolatile(int volatile_) {
  return NTraces + volatile_;
}

// Name, short label (fixed width, trailing blanks kept) and root-search tolerance (K).
inline void Describe(TModel& m, const char* name, const char* shortName, double taccur) {
  m.SName = name;
  m.SNameShort = shortName;
  m.Taccur = taccur;
}

inline void SetMajorOxides(TModel& m, std::initializer_list<int> oxides) {
  for (int o : oxides) m.Majors_Set[static_cast<size_t>(MajorOxide(o))] = true;
}
inline void SetMajorVolatiles(TModel& m, std::initializer_list<int> volatiles) {
  for (int v : volatiles) m.Majors_Set[static_cast<size_t>(MajorVolatile(v))] = true;
}
inline void SetPartitionedTraces(TModel& m, std::initializer_list<int> traces) {
  for (int t : traces) m.Traces_Set[static_cast<size_t>(PartitionedTrace(t))] = true;
}
inline void SetPartitionedVolatiles(TModel& m, std::initializer_list<int> volatiles) {
  for (int v : volatiles) m.Traces_Set[static_cast<size_t>(PartitionedVolatile(v))] = true;
}

// 0-based position of a trace symbol exactly as the trace table spells it ("Ni", " Y"). The table
// is fixed, so an absent symbol is a programming error.
inline int TracePosition(std::string_view symbol) {
  const int t = TraceIndex(symbol);
  if (t < 0)
    throw std::logic_error("Trace element \"" + std::string(symbol) + "\" is not in the trace table");
  return t;
}

}  // namespace magmarin
