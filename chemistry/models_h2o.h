// Melt H2O of an olivine-plagioclase cotectic (Danyushevsky 2001): the water a melt must hold so
// that plagioclase, whose liquidus falls faster with H2O than that of olivine, saturates at the
// olivine liquidus.
#pragma once

#include "chemistry/fo2.h"
#include "core/model.h"

namespace magmarin {

// Belongs to no model set: an engine creates one when it needs the estimate and frees it after.
// The olivine and plagioclase models used are the "Danyushevsky 2001" models of the registry of
// Ox; the melt's Fe3+/Fe2+ follows the redox settings of Param through Ox.
class TModelH2O_Danyushevsky2001 : public TModel {
 public:
  // Passes of the outer iteration before the estimate is given up as approximate.
  static constexpr int MaxPasses = 100;

  TModelH2O_Danyushevsky2001(TOxidationState& Ox, const TParameters& Param);

  // H2O := the melt H of the cotectic in gram-atoms per 100 g (wt% H2O / 9). T is not used and
  // Assemblage is not changed. When the dry plagioclase liquidus lies 18 K or more below the
  // olivine one, H2O keeps the melt's own H and SError_Message says so; a gap under 18 K gives
  // no H2O and is left in the run state's CotecticTGap for the plagioclase model to close.
  // Iterations that did not settle are reported in Error_Message1. Without a Danyushevsky 2001
  // olivine or plagioclase model the calculation is aborted (FatalError).
  void getMeltH2O(const TAssemblage& Assemblage, double T, double& H2O) override;

 private:
  TModel& CotecticModel(int mineral) const;
  bool IronConsistentT(TModel& model, TAssemblage& W, TAnalysis& M, double& T);

  TOxidationState& ox_;
  TParameters param_;
};

}  // namespace magmarin
