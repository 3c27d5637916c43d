/*
 * Lists the calculation kinds, each with its labels, output suffix and an optional engine factory.
 * BuildEngineSet makes one engine from every kind that has a factory.
 */
#include "engines/calc_thread.h"
#include "engines/fr.h"
#include "engines/irl.h"
#include "engines/mla.h"
#include "engines/rev.h"

namespace magmarin {

const std::vector<TCalculationKind>& CalculationKinds() {
  // The table is built once, on the first call. The two profile kinds give no factory, so
  // BuildEngineSet skips them.
  static const std::vector<TCalculationKind> kinds = {
      {"Fractional", "forward crystallisation", "fractional", "_FRAC", MakeFractionalEngine},
      {"Reverse", "reverse crystallisation", "reverse", "_REV", MakeReverseEngine},
      {"MLA", "melt liquidus association", "mla", "_MLA", MakeMLAEngine},
      {"IronLoss", "melt inclusion reconstruction", "ironloss", "_IRL", MakeIronLossEngine},
      {"Profile_IC", "diffusion profile with instant cooling", "", "_PIC"},
      {"Profile_CR", "diffusion profile at a cooling rate", "", "_PCR"},
  };
  return kinds;
}

TEngineSet BuildEngineSet() {
  TEngineSet set;
  for (const TCalculationKind& k : CalculationKinds())
    if (k.MakeEngine != nullptr) set.Add(k.Option, k.MakeEngine());
  return set;
}

}  // namespace magmarin
