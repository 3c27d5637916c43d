// Conversions of an analysis between the unit systems of the program:
//   components  oxide wt%; H as H2O wt%, C+ as CO2 ppm, S- as S ppm, S+ as SO3 ppm, Cl ppm,
//               O wt%, C- as C ppm; traces as element ppm
//   elements    wt% of each element; the O volatile holds all oxygen
//   atoms       gram-atoms of each element per 100 g (the working unit of the engines)
//   fractions   atoms divided by a scheme-specific sum
// plus the cation-fraction schemes in which some mineral-melt models are formulated.
//
// Several conversions keep the sum they divided by, so that the inverse can be applied later: a
// forward conversion and its inverse must run in pairs on the same instance, with no other
// conversion of the same scheme in between. Each model and engine owns its own instance.
#pragma once

#include <string>
#include <string_view>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// Sulfur atoms per cation when a sulfide phase is written as sulfides (the oxygen tables read as
// sulfur), in oxide, trace and volatile order.
extern const std::array<double, NOxides> SulfurPerCation;
extern const std::array<double, NTraces> TraceSulfurPerCation;
extern const std::array<double, NVolatiles> VolatileSulfur;

class TMoleConversions {
 public:
  // Sums saved by the forward conversions for their inverses.
  double SumAtom = 0;   // atom_frac
  double SumGaet = 0;   // at_fr_ol_Gaet
  double SumNf = 0;     // at_fr_aris: network formers
  double SumNfPl = 0;   // at_fr_pl_Dr, at_fr_pl_Aris, at_fr_p962_Aris
  double SumNm = 0;     // at_fr_aris: network modifiers
  double SumNmPl = 0;   // at_fr_pl_Aris, at_fr_p962_Aris
  double SumWL = 0;     // at_fr_wl

  // Traces and every volatile except O: ppm to wt% / wt% to ppm.
  void ppm_wt(TAnalysis& Analysis) const;
  void wt_ppm(TAnalysis& Analysis) const;

  // Elements wt% to gram-atoms per 100 g and back; option is accepted for callers' sake and
  // changes nothing.
  void wt_atom(TAnalysis& Analysis, std::string_view option = "") const;
  void atom_wt(TAnalysis& Analysis, std::string_view option = "") const;

  // atom_wt, sum100 without option ("none") and wt_atom in one pass, with the same arithmetic in
  // the same order, so every number comes out as the three steps give it; returns the sum of
  // sum100. An engine renormalises its melt several times a step.
  double RenormaliseAtoms(TAnalysis& Analysis) const;

  // On the 12 oxide values: atoms to moles of oxide (Al, Fe3, Na, K, P, Cr halved) and back.
  void atom_mol(TAnalysisNumbers& Elem) const;
  void mol_atom(TAnalysisNumbers& Elem) const;

  // Cation atoms to the oxygen atoms of their oxides; the Fe2 bound in FeS takes none.
  void atom_atomO(TAnalysis& Elem) const;

  // Cation fractions over the 12 cations, the Fe2 of FeS left out.
  void atom_frac(TAnalysis& Elem);
  // The same on the 12 oxide values, with the S- atoms of the analysis given.
  void atom_frac(TAnalysisNumbers& Val, double Sminus);
  void frac_atom(TAnalysis& Elem) const;

  // Network-former / network-modifier fractions (Ariskin et al.). A melt with Na + K > Al, or a
  // negative modifier sum, aborts the calculation: the message names model_name and is left in
  // State.CalcErrorMessage before FatalError is raised.
  void at_fr_aris(TAnalysis& Elem, const std::string& model_name, TRunState& State);
  void fr_at_aris(TAnalysis& Elem) const;

  // The scheme of the Weaver and Langmuir (1990) models.
  void at_fr_wl(TAnalysis& Elem);
  void fr_at_wl(TAnalysis& Elem) const;

  // The scheme of the Drake (1976) plagioclase model, on the 12 oxide values.
  void at_fr_pl_Dr(TAnalysisNumbers& Elem);
  void fr_at_pl_Dr(TAnalysisNumbers& Elem) const;

  // The plagioclase scheme of the Ariskin models; aborts like at_fr_aris.
  void at_fr_pl_Aris(TAnalysis& Elem, const std::string& model_name, TRunState& State);
  void fr_at_pl_Aris(TAnalysis& Elem) const;

  // The previous scheme without the sulfur term and without the check, also dividing Fe2 and Mg.
  void at_fr_p962_Aris(TAnalysisNumbers& Elem);
  void fr_at_p962_Aris(TAnalysisNumbers& Elem) const;

  // The scheme of the Gaetani and Watson (2002) olivine model (no inverse).
  void at_fr_ol_Gaet(TAnalysis& Elem);

  // Normalises an analysis in elements to 100 and returns the sum before normalising.
  //   "none"    every one of the 62 values scaled
  //   "fluid"   the H and O of H2O and the C and O of CO2 kept, the rest scaled to 100 - delta
  //             minus that oxygen
  //   "sulfide" the Fe of FeS, S-, S+ and the O of SO3 kept, the rest scaled to 100 - delta
  //   other     no change
  // sulfide is accepted for callers' sake and changes nothing. An analysis summing to 0 or less
  // is left as it is.
  double sum100(TAnalysis& Analysis, bool sulfide, double delta, std::string_view option) const;

  // Components to elements; the O volatile becomes the total oxygen (its own input is discarded).
  void Convert_to_Elements(TAnalysis& Analysis) const;

  // Atoms to the components of one phase; phases other than "Fluid" and "Sulfide" write S- as
  // the sulfide of their carrier cation (FeS for the melt). Returns, in developer mode, the text
  // of an oxygen (sulfur, for "Sulfide") mismatch, else an empty text. Never raises.
  std::string Convert_to_Components(TAnalysis& Analysis, const std::string& Phase, const TRunState& State) const;
  // The same for every phase of an assemblage; returns the last mismatch text found.
  std::string Convert_to_Components(TAssemblage& Assemblage, const TRunState& State) const;

  // Sets the O volatile of an analysis in atoms to the oxygen its cations, traces and volatiles
  // need.
  void Calculate_O_atomic(TAnalysis& Analysis) const;

  // Fractions over all cations, volatiles except O and traces, and back to gram-atoms per 100 g
  // of those elements. Phase_No changes nothing.
  void Atom_Frac_all(TAnalysis& Analysis, int Phase_No = 0) const;
  void Frac_Atom_all(TAnalysis& Analysis, int Phase_No = 0) const;
};

}  // namespace magmarin
