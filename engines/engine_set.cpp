#include "engines/calc_thread.h"
#include "engines/fr.h"
#include "engines/irl.h"
#include "engines/mla.h"
#include "engines/rev.h"

namespace magmarin {

// Every calculation of this build, by CalculationOption. A calculation missing here is reported
// to the user as not available. Each engine adds one line:
//   set.Add("Fractional", MakeFractionalEngine());
TEngineSet BuildEngineSet() {
  TEngineSet set;
  set.Add("Fractional", MakeFractionalEngine());
  set.Add("MLA", MakeMLAEngine());
  set.Add("Reverse", MakeReverseEngine());
  set.Add("IronLoss", MakeIronLossEngine());
  return set;
}

}  // namespace magmarin
