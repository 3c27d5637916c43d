// The magma of a crystallisation engine as its mass balance sees it, and the operations that move
// mass between its parts.
//
// Units: analyses in element form (gram-atoms per 100 g), amounts as fractions of the engine's
// reference mass, temperatures in kelvin.
#pragma once

#include <optional>
#include <string>

#include "core/declarations.h"
#include "engines/engine_common.h"

namespace magmarin {

// The melt lives in the engine's current assemblage, where the models read it; the rest of the
// magma is here: the crystals in the magma (phenocrysts) and those taken from it (the cumulate),
// with their amounts, temperatures and composition parameters.
struct TMagmaState {
  // The components the mass balance runs over.
  TComponentSet Components;
  // Amounts. Forward: per each mineral removed to the cumulate, per_eq the melt (0) and each
  // mineral in the magma. Reverse: per the melt (0) and each phase added back.
  TPhaseDoubles per{};
  TPhaseDoubles per_eq{};
  TPhaseDoubles Temperature{};  // liquidus temperature of each mineral, K
  // Composition parameters (fractions): of the mineral in equilibrium with the melt, of the
  // crystals in the magma, of the cumulate.
  TPhaseDoubles MinCompParam{};
  TPhaseDoubles MinCompParam_Phenocr{};
  TPhaseDoubles MinCompParam_Cumulate{};
  TAssemblage Phenocryst_Assemblage;
  TAssemblage Cumulative_Assemblage;

  // target := (target b + phase x) / (b + x): b of target mixed with x of phase (x < 0 takes the
  // phase out).
  void Mix(TAnalysis& target, double b, const TAnalysis& phase, double x) const {
    MixAnalyses(Components, phase, phase, target, x, 0, b);
  }
  // new := (A a + target c - mineral b) / (a + c - b): what is left of a of A, with c of target,
  // once b of mineral is taken out. A component with bulk > 0 that would end at 0 or below names
  // itself in names ("Mg,") and leaves target unchanged; returns whether target changed.
  bool SubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a, double b,
                        double c, std::string& names) const;
  // As SubtractFromBulk, but a component that would end at 0 or below has the mineral's content
  // cut to f (traces f, f^2, ... on successive tries, at most 100) times the target's; always
  // replaces target, which may still hold a negative content after the last try.
  void ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a, double b,
                             double c, double f, std::string& names) const;
};

// Restores a magma, its melt and one phase of the current assemblage as they were when it was
// made, when it goes out of scope without Keep(): a step that fails, or raises, part-way leaves
// the magma as the step found it. It saves the amounts, temperatures and composition parameters,
// the numbers of the melt and the whole phase; not the phenocryst and cumulate assemblages, which
// a step books only once it has succeeded (after Keep), and which would make the snapshot of
// every subtraction cost more than the arithmetic it guards.
class TMagmaSnapshot {
 public:
  // phase: the phase of current (by phase number) the step recomputes, 0 for none.
  TMagmaSnapshot(TMagmaState& magma, TAssemblage& current, int meltIndex, int phase = 0);
  ~TMagmaSnapshot() {
    if (!kept_) Restore();
  }
  TMagmaSnapshot(const TMagmaSnapshot&) = delete;
  TMagmaSnapshot& operator=(const TMagmaSnapshot&) = delete;

  // The step succeeded: nothing is restored.
  void Keep() { kept_ = true; }
  // Puts everything back now (and not again at the end of the scope).
  void Restore();

 private:
  TMagmaState& magma_;
  TAssemblage& current_;
  int meltIndex_;
  int phaseNumber_;
  // What is saved of the magma.
  struct TSaved {
    TPhaseDoubles per, per_eq, Temperature, MinCompParam, MinCompParam_Phenocr, MinCompParam_Cumulate;
  };
  TSaved saved_;
  TAnalysisValues melt_;
  TUndetermined meltUndetermined_;
  std::optional<TAnalysis> phase_;
  bool kept_ = false;
};

}  // namespace magmarin
