#include "engines/magma.h"

#include <algorithm>
#include <cmath>

#include "core/library.h"
#include "engines/melt_equilibrium.h"

namespace magmarin {

namespace {
constexpr int MaxForceTries = 100;
// Chromium below this in the melt (gram-atoms per 100 g) is at trace level.
constexpr double TraceChromium = 7.895e-5;
// The minor oxides a mineral may take more of than the system holds, and the largest
// mineral/melt partition ratio the lever rule gives them (a melt that has none left).
constexpr int MinorOxides[] = {oxCr2O3, oxFe2O3};
constexpr double MaxPartitionRatio = 1e3;
}  // namespace

// ---- Mass moves ----

void TMagma::Start() {
  per_.fill(0);
  per_eq_.fill(0);
  per_eq_[0] = 1;
  currSys_ = totalSys_ = 1;
  meltMassGained_ = chromiumLost_ = 0;
  eruptedTotal_ = rechargeTotal_ = 0;
  rechargeCount_ = 0;
  ClearAnalysis(eruptedMass_, "Melt", "Erupted");
  ClearAnalysis(added_, "Melt", "Added");
}

double TMagma::CommitMelt(TMeltEquilibrium& eq) {
  const double gained = eq.Commit(Melt(), per_eq_[0]);
  meltMassGained_ += gained;
  return gained;
}

void TMagma::DropTraceChromium(TMeltEquilibrium& eq) {
  TAnalysis& melt = Melt();
  // A melt that gave all its chromium to crystals kept in the magma may be left with a rounding
  // residue below zero (some 1e-31): that goes too.
  if (!(melt.Val[oxCr2O3] != 0 && melt.Val[oxCr2O3] <= TraceChromium)) return;
  chromiumLost_ += per_eq_[0] * melt.Val[oxCr2O3] *
                   (CationMasses[oxCr2O3] + OxygenPerCation[oxCr2O3] * VolatileMasses[volO]) / 100;
  melt.Volatiles[volO].value -= melt.Val[oxCr2O3] * OxygenPerCation[oxCr2O3];
  melt.Val[oxCr2O3] = 0;
  CommitMelt(eq);
}

void TMagma::Exchange(int k, double amount) {
  per_eq_[0] -= amount;
  per_eq_[static_cast<size_t>(k)] += amount;
}

void TMagma::Dissolve(int k) {
  per_eq_[0] += per_eq_[static_cast<size_t>(k)];
  per_eq_[static_cast<size_t>(k)] = 0;
}

void TMagma::Replace(int j, double gNew) {
  double& g = per_eq_[static_cast<size_t>(j)];
  per_eq_[0] = per_eq_[0] + g - gNew;
  g = gNew;
}

TAnalysis TMagma::CumulateWith(int c, const TAnalysis& phase, double amount) const {
  if (per_[static_cast<size_t>(c)] <= 0) return phase;
  TAnalysis scratch;
  GetPhase(Cumulative_Assemblage, scratch, PhaseNames[static_cast<size_t>(c)]);
  MixAnalyses(Components, phase, phase, scratch, amount, 0, per_[static_cast<size_t>(c)]);
  return scratch;
}

void TMagma::ToCumulate(int c, double amount, const TAnalysis& cumulate, double parameter, bool dropDust) {
  const size_t i = static_cast<size_t>(c);
  MinCompParam_Cumulate[i] = parameter;
  SetPhase(Cumulative_Assemblage, cumulate, PhaseNames[i]);
  per_[i] += amount;
  per_eq_[i] -= amount;
  if (dropDust && per_eq_[i] < 1e-15 * per_eq_[0]) per_eq_[i] = 0;  // all of it left the magma
}

double TMagma::EruptAndRecharge(double e, double r, const TAnalysis& parental) {
  const double m = per_eq_[0];
  currSys_ -= e * m;
  eruptedTotal_ += e * m;
  AddScaled(Components, eruptedMass_, Melt(), e * m);
  MixAnalyses(Components, parental, parental, Melt(), r * m, 0, m - e * m);
  rechargeTotal_ += r * m;
  currSys_ += r * m;
  totalSys_ += r * m;
  ++rechargeCount_;
  per_eq_[0] = m - e * m + r * m;
  return e * m;
}

void TMagma::AddBack(const std::vector<TAddition>& additions) {
  // The melt becomes (p melt + sum of x_i phase_i) / (p + sum of x_i); each phase is copied first,
  // as it may live in the assemblage the mix changes.
  std::vector<TAnalysis> phases;
  phases.reserve(additions.size());
  for (const TAddition& a : additions) phases.push_back(*a.Phase);
  TAnalysis& melt = Melt();
  const double p = per_eq_[0];
  if (additions.size() == 1) {
    Mix(melt, p, phases[0], additions[0].Amount);
  } else {
    double x = 0;
    for (const TAddition& a : additions) x += a.Amount;
    ForEachComponent(Components, [&](TComponent c) {
      double sum = 0;
      for (size_t i = 0; i < additions.size(); ++i) sum += c.Of(phases[i]) * additions[i].Amount;
      double& t = c.Of(melt);
      t = (sum + t * p) / (x + p);
    });
  }
  for (size_t i = 0; i < additions.size(); ++i) {
    per_[static_cast<size_t>(additions[i].Mineral)] += additions[i].Amount;
    per_eq_[0] += additions[i].Amount;
    AddScaled(Components, added_, phases[i], additions[i].Amount);
  }
}

// ---- Arithmetic ----

bool TMagma::SubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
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

bool TMagma::CapMinorOxides(TAnalysis& mineral, const TAnalysis& system, double systemMass,
                            double mineralMass, const TAnalysis& melt) const {
  if (!(mineralMass > 0) || !(systemMass > mineralMass)) return false;
  const double meltMass = systemMass - mineralMass;
  bool capped = false;
  // Bringing the mineral back to 100 g raises its other contents a little: a second pass catches
  // an oxide that this pushes over.
  for (int pass = 0; pass < 3; ++pass) {
    double lost = 0;  // g per 100 g of mineral
    for (const int i : MinorOxides) {
      const size_t k = static_cast<size_t>(i);
      double& x = mineral.Val[k];
      const double bulk = system.Val[k] * systemMass;
      if (!(x > 0) || bulk - x * mineralMass > 0) continue;
      const double y = melt.Val[k];
      const double D = y > 0 ? std::min(x / y, MaxPartitionRatio) : MaxPartitionRatio;
      const double kept = bulk > 0 ? D * bulk / (meltMass + D * mineralMass) : 0;
      lost += (x - kept) * (CationMasses[k] + OxygenPerCation[k] * VolatileMasses[volO]);
      mineral.Volatiles[volO].value -= (x - kept) * OxygenPerCation[k];
      x = kept;
      capped = true;
    }
    if (lost <= 0) break;
    const double scale = 100 / (100 - lost);
    for (double& v : mineral.Val) v *= scale;
    for (auto& v : mineral.Volatiles) v.value *= scale;
    for (auto& t : mineral.Trace_elements) t.value *= scale;
  }
  // What the last rescaling may have pushed over again is cut to leave the melt a trace; the
  // mineral is then short of 100 g by far less than the rounding of its analysis.
  for (const int i : MinorOxides) {
    const size_t k = static_cast<size_t>(i);
    double& x = mineral.Val[k];
    const double bulk = system.Val[k] * systemMass;
    if (!(x > 0) || bulk - x * mineralMass > 0) continue;
    const double kept = std::max(bulk, 0.0) * (1 - 1e-9) / mineralMass;
    mineral.Volatiles[volO].value -= (x - kept) * OxygenPerCation[k];
    x = kept;
    capped = true;
  }
  return capped;
}

void TMagma::ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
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

// ---- Snapshot ----

TMagma::TSnapshot::TSnapshot(TMagma& magma, int phase)
    : magma_(magma),
      phaseNumber_(phase),
      saved_{magma.per_,
             magma.per_eq_,
             magma.Temperature,
             magma.MinCompParam,
             magma.MinCompParam_Phenocr,
             magma.MinCompParam_Cumulate} {
  const TAnalysis& melt = magma.Melt();
  melt_.From(melt);
  meltUndetermined_ = melt.Und;
  if (phase > 0) {
    const int at = FindPhase(magma.Current, PhaseNames[static_cast<size_t>(phase)]);
    if (at >= 0) phase_ = magma.Current.Data[static_cast<size_t>(at)];
  }
}

void TMagma::TSnapshot::Restore() {
  kept_ = true;
  magma_.per_ = saved_.per;
  magma_.per_eq_ = saved_.per_eq;
  magma_.Temperature = saved_.Temperature;
  magma_.MinCompParam = saved_.MinCompParam;
  magma_.MinCompParam_Phenocr = saved_.MinCompParam_Phenocr;
  magma_.MinCompParam_Cumulate = saved_.MinCompParam_Cumulate;
  TAnalysis& melt = magma_.Melt();
  melt_.To(melt);
  melt.Und = meltUndetermined_;
  if (phase_) SetPhase(magma_.Current, *phase_, PhaseNames[static_cast<size_t>(phaseNumber_)]);
}

}  // namespace magmarin
