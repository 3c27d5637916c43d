// Oxidation state of a silicate melt: Fe2+/Fe3+ from log fO2 and back, for the six Fe models of
// the registry, and the S6+/S2- speciation of the four S models.
//
// Units: T in kelvin, P in bar, melts in gram-atoms per 100 g (the "Fe2O3" and "FeO" positions
// of Val hold Fe3+ and Fe2+ atoms), log fO2 in base 10. A Fe ratio r is the atomic Fe2+/Fe3+.
//
// Fe models (chosen by the exact 8-character short name of fugacity.ModFor_Fe_Oxidation):
//   "Sack80  "  Sack, Carmichael, Rivers & Ghiorso 1980, Contrib. Mineral. Petrol. 75
//   "Kilinc83"  Kilinc, Carmichael, Rivers & Sack 1983, Contrib. Mineral. Petrol. 83
//   "Kress88 "  Kress & Carmichael 1988, Am. Mineral. 73
//   "Kress91 "  Kress & Carmichael 1991, Contrib. Mineral. Petrol. 108
//   "Boris90 "  Borisov & Shapkin 1990, Geochem. Int. 27
//   "Boris18 "  Borisov, Behrens & Holtz 2018, Contrib. Mineral. Petrol. 173
// S models (chosen by the name of fugacity.ModFor_S_Oxidation):
//   "Jugo 2009", "O'Neill & Mavrogenes 2022", "Nash et al 2019", "Boulliung & Wood 2023"
#pragma once

#include "chemistry/conversions.h"
#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// The redox state of one calculation. An engine owns one per run; it is not shared between
// threads. FeRatCalc and FO2Calc read the composition terms of the melt given to the last
// SumFO2Calc, so each must follow a SumFO2Calc on the same melt.
class TOxidationState {
 public:
  // The registry resolves the model references of the parameters (its run state receives the
  // abort messages of Feratio_Calc).
  explicit TOxidationState(TRegistry& registry) : registry_(registry) {}

  double SumFO2 = 0, SumFO2_1 = 0, SumFO2_2 = 0;  // composition terms of the current melt
  double aFO2 = 0, bFO2 = 0, cFO2 = 0;            // constants of the chosen Fe model
  double bBuf1 = 0;                               // bBuf of the buffer plus the shift (ln units)

  // Copies the constants of Param.fugacity.ModFor_Fe_Oxidation; an unknown model leaves them.
  void FO2Init(const TParameters& Param);
  // bBuf1 := Nbuf.bBuf + BufShift ln 10.
  void SetBufShift(const TModel& Nbuf, double BufShift);
  void SetBufShift(const TModelRef& Nbuf, double BufShift);
  // Composition terms of a melt (atoms) for the chosen Fe model; the melt is not changed.
  void SumFO2Calc(const TAnalysis& ElLiq, const TParameters& Param);
  // Fe2+/Fe3+ at the fO2 of the buffer Param.fugacity.NBuf shifted as stored by SetBufShift.
  double FeRatCalc(double Temp, const TParameters& Param, double P);
  // Fe2+/Fe3+ at a given log fO2 (1 bar).
  double FeRatCalc(double Temp, double lgFo2_loc, const TParameters& Param) const;
  // log fO2 at which the Fe3+/Fe2+ of ElLiq (the 12 values, atoms) is in equilibrium.
  double FO2Calc(const TAnalysisNumbers& ElLiq, double Temp, const TParameters& Param, double P) const;
  // S6+/(S6+ + S2-) of the melt at QFM + dQFM; X_S2 receives the S2- fraction. Returns -1 for an
  // unusable result or an unknown model (X_S2 then unchanged by the latter).
  double SRatCalc(const TAnalysis& Melt, double dQFM, double T, double P, const TParameters& Param,
                  double& X_S2);
  // log fO2 at which the melt's S6+/(S6+ + S2-) is in equilibrium under the chosen S model;
  // -1000 when the melt holds only one sulfur species, none at all, or the model is unknown.
  double FO2Calc_S(const TAnalysis& Melt, double T, double P, const TParameters& Param);

  TRegistry& Registry() const { return registry_; }

 private:
  enum class TFeModel { Sack80, Kilinc83, Kress88, Kress91, Boris90, Boris18, Other };
  enum class TSModel { None, Jugo2009, Oneill2022, Nash2019, Boulliung2023 };

  TFeModel FeModel(const TParameters& Param) const;
  TSModel SModel(const TParameters& Param) const;
  const TModel& Buffer(const TModelRef& NBuf) const;
  double QFM(double T, double P) const;
  double FeExponent(TFeModel model, double T, double L, double P, bool pressureTerms) const;
  static double FeRatioFromExponent(TFeModel model, double a);

  TRegistry& registry_;
  TMoleConversions conversions_;
  // What SumFO2Calc last worked its terms out from: the twelve numbers with the iron merged, the
  // sulfide S, the model and its constant c. A redox iteration asks again for the melt whose iron
  // it has only split anew, and the merged iron often keeps every bit.
  TAnalysisNumbers sumInput_{};
  double sumSulfide_ = 0, sumC_ = 0;
  TFeModel sumModel_ = TFeModel::Other;
  bool sumKnown_ = false;
  // The Fe model last recognised, and which model of the registry it was: a forward step asks
  // thousands of times, and recognising it compares its short name with six others.
  mutable const TModel* feModelOf_ = nullptr;
  mutable TFeModel feModel_ = TFeModel::Other;
};

// Sets the Fe3+ and Fe2+ atoms of the melt of Assemblage from the redox settings of Param at
// Temp (K), keeping total iron: an olivine-dependent ratio (Fe3Fo: Fe2/Fe3 = A_fe3Fo Fo + B_Fe3Fo,
// Fo in per cent as the user's A_fe3Fo takes it), a constant ratio (Fe_ratio),
// the melt's own ratio (Fe3_separate, closed system) or the buffer. Aborts with FatalError (the
// text in the run state's CalcErrorMessage) when no olivine model is chosen for Fe3Fo or the Fe3Fo
// coefficients give a ratio <= 0.
void Feratio_Calc(TAssemblage& Assemblage, const TParameters& Param, double Temp, TOxidationState& Ox);

}  // namespace magmarin
