// The magma of a crystallisation engine, and the operations that move mass between its parts.
//
// Units: analyses in element form (gram-atoms per 100 g), amounts as fractions of the engine's
// reference mass (forward: the initial system; reverse: the starting melt), temperatures in kelvin.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/declarations.h"
#include "engines/engine_common.h"

namespace magmarin {

class TMeltEquilibrium;

// One phase added to the melt, and how much of it (reverse crystallisation).
struct TAddition {
  int Mineral = 0;
  const TAnalysis* Phase = nullptr;
  double Amount = 0;
};

// A magma: its melt and the phases in equilibrium with it (Current, where the models read them),
// the crystals in the magma (phenocrysts) and those taken from it (the cumulate), with their
// amounts, temperatures and composition parameters, and the mass of the system. It is a value: a
// copy is a magma of its own. The amounts are read through per_eq() and per(); only the mass
// moves below change them.
//
// Forward: per_eq(0) the melt and per_eq(m) the crystals of m in the magma, per(m) those in the
// cumulate, all over the initial system. Reverse: per_eq(0) the melt over the starting melt, per(m)
// the amount of m added back.
class TMagma {
 public:
  // The components the mass balance runs over.
  TComponentSet Components;
  // The melt (phase MeltIndex) and the phases in equilibrium with it.
  TAssemblage Current;
  int MeltIndex = -1;
  TAssemblage Phenocryst_Assemblage;
  TAssemblage Cumulative_Assemblage;
  TPhaseDoubles Temperature{};  // liquidus temperature of each mineral, K
  // Composition parameters (fractions): of the mineral in equilibrium with the melt, of the
  // crystals in the magma, of the cumulate.
  TPhaseDoubles MinCompParam{};
  TPhaseDoubles MinCompParam_Phenocr{};
  TPhaseDoubles MinCompParam_Cumulate{};

  TAnalysis& Melt() { return Current.Data[static_cast<size_t>(MeltIndex)]; }
  const TAnalysis& Melt() const { return Current.Data[static_cast<size_t>(MeltIndex)]; }

  // ---- Amounts ----
  double per_eq(int i) const { return per_eq_[static_cast<size_t>(i)]; }
  double per(int i) const { return per_[static_cast<size_t>(i)]; }
  const TPhaseDoubles& InMagma() const { return per_eq_; }
  const TPhaseDoubles& InCumulate() const { return per_; }
  // The system: its mass now (it falls with eruptions and rises with recharge) and all it ever
  // held (rises with recharge only), over the initial system.
  double Curr_Sys() const { return currSys_; }
  double Total_Sys() const { return totalSys_; }
  // Mass the melt gained other than from phases, eruption and recharge (oxygen from a buffer,
  // negative when lost): not crystals, and not part of Curr_Sys.
  double MeltMassGained() const { return meltMassGained_; }
  // Chromium (as Cr2O3) that left the melt at trace level: part of MeltMassGained (negative there)
  // but not oxygen.
  double ChromiumLost() const { return chromiumLost_; }
  double EruptedTotal() const { return eruptedTotal_; }
  double RechargeTotal() const { return rechargeTotal_; }
  int RechargeCount() const { return rechargeCount_; }
  // Every element erupted, summed over the run (amounts of the reference mass).
  const TAnalysis& EruptedMass() const { return eruptedMass_; }

  // ---- Mass moves ----

  // A magma of melt only: melt 1, no crystals, a system of 1.
  void Start();
  // Renormalises the melt and keeps its elements: a melt that gained or lost mass (oxygen from a
  // buffer) changes its amount instead of its composition. Returns the mass gained.
  double CommitMelt(TMeltEquilibrium& eq);
  // Chromium at trace level (Cr2O3 up to 7.895e-5 gram-atoms per 100 g) leaves the melt, which no
  // mineral of the run can take it from any more; the melt is committed.
  void DropTraceChromium(TMeltEquilibrium& eq);
  // amount of the melt becomes crystals of k in the magma (negative: crystals of k go back to the
  // melt). The compositions are the caller's (the melt is what the system less the crystals left).
  void Exchange(int k, double amount);
  // Every crystal of k in the magma goes back into the melt.
  void Dissolve(int k);
  // The amount of saturation phase j in the magma becomes gNew; the melt takes the difference.
  void Replace(int j, double gNew);
  // amount of the crystals of c in the magma, of composition phase, go to the cumulate, whose
  // composition becomes the mix of what it held and them (parameter: the mix's composition
  // parameter). With dropDust, crystals left in the magma below 1e-15 of the melt all go.
  void ToCumulate(int c, double amount, const TAnalysis& cumulate, double parameter, bool dropDust = false);
  // The cumulate of c as it would be with amount of phase added (element form).
  TAnalysis CumulateWith(int c, const TAnalysis& phase, double amount) const;
  // The fraction e of the melt is erupted and the fraction r of it (as it was) is recharged with
  // the melt parental; returns the amount erupted. The melt's composition becomes the mix.
  double EruptAndRecharge(double e, double r, const TAnalysis& parental);
  // Reverse: the phases are added to the melt at once; each one's amount is counted in per and the
  // melt's in per_eq(0), and its elements in Added.
  void AddBack(const std::vector<TAddition>& additions);
  // Every element added back over the run, gram-atoms per 100 g of the reference mass.
  const TAnalysis& Added() const { return added_; }

  // ---- Arithmetic on analyses of this magma's components ----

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
  // A mineral computed from a melt may hold more of a minor oxide than the whole system does
  // (chromium in a clinopyroxene whose crystals are kept in the magma, ferric iron): with mineralMass
  // of it taken from systemMass of system, the melt would be left with less than nothing. Such an
  // oxide is shared between the crystals and the melt by the lever rule at the partition ratio the
  // model gave (the mineral's content over that of melt, the melt it was computed from), the oxygen
  // going with the cation, and the mineral is brought back to 100 g. Returns whether any oxide was
  // capped; a mineral that leaves the melt some of every oxide is not changed.
  bool CapMinorOxides(TAnalysis& mineral, const TAnalysis& system, double systemMass, double mineralMass,
                      const TAnalysis& melt) const;
  // As SubtractFromBulk, but a component that would end at 0 or below has the mineral's content
  // cut to f (traces f, f^2, ... on successive tries, at most 100) times the target's; always
  // replaces target, which may still hold a negative content after the last try.
  void ForceSubtractFromBulk(const TAnalysis& A, const TAnalysis& mineral, TAnalysis& target, double a,
                             double b, double c, double f, std::string& names) const;

  // Puts the magma, its melt and one phase of Current back as they were when it was made, when it
  // goes out of scope without Keep(): a step that fails, or raises, part-way leaves the magma as
  // the step found it. It saves the amounts, temperatures and composition parameters, the numbers of
  // the melt and the whole phase; not the phenocryst and cumulate assemblages, which a step books
  // only once it has succeeded (after Keep), and which would make the snapshot of every subtraction
  // cost more than the arithmetic it guards.
  class TSnapshot {
   public:
    // phase: the phase of Current (by phase number) the step recomputes, 0 for none.
    explicit TSnapshot(TMagma& magma, int phase = 0);
    ~TSnapshot() {
      if (!kept_) Restore();
    }
    TSnapshot(const TSnapshot&) = delete;
    TSnapshot& operator=(const TSnapshot&) = delete;

    // The step succeeded: nothing is restored.
    void Keep() { kept_ = true; }
    // Puts everything back now (and not again at the end of the scope).
    void Restore();

   private:
    TMagma& magma_;
    int phaseNumber_;
    struct TSaved {
      TPhaseDoubles per, per_eq, Temperature, MinCompParam, MinCompParam_Phenocr, MinCompParam_Cumulate;
    };
    TSaved saved_;
    TAnalysisValues melt_;
    TUndetermined meltUndetermined_;
    std::optional<TAnalysis> phase_;
    bool kept_ = false;
  };

 private:
  TPhaseDoubles per_{};
  TPhaseDoubles per_eq_{};
  double currSys_ = 1;
  double totalSys_ = 1;
  double meltMassGained_ = 0;
  double chromiumLost_ = 0;
  double eruptedTotal_ = 0;
  double rechargeTotal_ = 0;
  int rechargeCount_ = 0;
  TAnalysis eruptedMass_;
  TAnalysis added_;
};

}  // namespace magmarin
