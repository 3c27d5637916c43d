#include "engines/calc_thread.h"
#include "engines/fr.h"

namespace magmarin {

// Every calculation of this build, by CalculationOption. A calculation missing here is reported
// to the user as not available. Each engine adds one line:
//   set.Add("Fractional", MakeFractionalEngine());
TEngineSet BuildEngineSet() {
  TEngineSet set;
  set.Add("Fractional", MakeFractionalEngine());
  return set;
}

}  // namespace magmarin
