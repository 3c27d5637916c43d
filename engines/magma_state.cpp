#include "engines/magma_state.h"

#include <cmath>

#include "core/library.h"

namespace magmarin {

namespace {
constexpr int MaxForceTries = 100;
}  // namespace

bool TMagmaState::SubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
                                   double b, double c, std::string& names) const {
  const double d = a + c - b;
  TAnalysisValues result;
  bool ok = true;
  ForEachComponent(Components, [&](TComponent k) {
    const double bulk = k.Of(A) * a + k.Of(target) * c;
    double& out = result.At(k);
    out = (bulk - k.Of(mineral) * b) / d;
    if ((bulk > 0 && out <= 0) || out < 0) {
      names += k.Label();
      names += ",";
      ok = false;
    }
  });
  if (!ok) return false;
  ForEachComponent(Components, [&](TComponent k) { k.Of(target) = result.At(k); });
  return true;
}

void TMagmaState::ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
                                        double b, double c, double f, std::string& names) const {
  const double d = a + c - b;
  TAnalysisValues cut, result;
  cut.From(mineral);
  // A component that would not stay positive has the mineral's content cut to a fraction of the
  // target's; traces are cut further on every try. The tries are bounded: what is still not
  // positive after them is left to the caller's negative check.
  for (int attempt = 1; attempt <= MaxForceTries; ++attempt) {
    bool ok = true;
    ForEachComponent(Components, [&](TComponent k) {
      const double tv = k.Of(target);
      const double bulk = k.Of(A) * a + tv * c;
      double& mv = cut.At(k);
      double& out = result.At(k);
      out = (bulk - mv * b) / d;
      if ((bulk > 0 && out <= 0) || out < 0) {
        ok = false;
        if (attempt == 1) {
          names += k.Label();
          names += ",";
        }
        mv = (k.Kind == TComponent::Trace ? std::pow(f, attempt) : f) * tv;
      }
    });
    if (ok) break;
  }
  ForEachComponent(Components, [&](TComponent k) { k.Of(target) = result.At(k); });
}

TMagmaSnapshot::TMagmaSnapshot(TMagmaState& magma, TAssemblage& current, int meltIndex, int phase)
    : magma_(magma),
      current_(current),
      meltIndex_(meltIndex),
      phaseNumber_(phase),
      saved_{magma.per,          magma.per_eq,
             magma.Temperature,  magma.MinCompParam,
             magma.MinCompParam_Phenocr, magma.MinCompParam_Cumulate} {
  const TAnalysis& melt = current.Data[static_cast<size_t>(meltIndex)];
  melt_.From(melt);
  meltUndetermined_ = melt.Und;
  if (phase > 0) {
    const int at = FindPhase(current, PhaseNames[static_cast<size_t>(phase)]);
    if (at >= 0) phase_ = current.Data[static_cast<size_t>(at)];
  }
}

void TMagmaSnapshot::Restore() {
  kept_ = true;
  magma_.per = saved_.per;
  magma_.per_eq = saved_.per_eq;
  magma_.Temperature = saved_.Temperature;
  magma_.MinCompParam = saved_.MinCompParam;
  magma_.MinCompParam_Phenocr = saved_.MinCompParam_Phenocr;
  magma_.MinCompParam_Cumulate = saved_.MinCompParam_Cumulate;
  TAnalysis& melt = current_.Data[static_cast<size_t>(meltIndex_)];
  melt_.To(melt);
  melt.Und = meltUndetermined_;
  if (phase_) SetPhase(current_, *phase_, PhaseNames[static_cast<size_t>(phaseNumber_)]);
}

}  // namespace magmarin
