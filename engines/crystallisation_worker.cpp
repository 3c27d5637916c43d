#include "engines/crystallisation_worker.h"

#include "models/models_ol.h"

namespace magmarin {

TCrystallisationWorker::~TCrystallisationWorker() = default;

void TCrystallisationWorker::get_LgfO2(const TAnalysis& melt, double T) {
  const TMeltFO2 f = MeltLgfO2(Ox, Param, melt, T, Pressure());
  dNNO = f.dReference;
  dQFM = f.dQFM;
}

void TCrystallisationWorker::IterateRedox(int m, bool noExchange, double meltAmount) {
  const TRedoxIteration r = IterateMeltRedox(
      Current_Assemblage, melt_index, Param, Ox,
      [&] {
        CalcLiquidusT(m);
        return TLiquidusT{ModelT[m], Temperature[m]};
      },
      [&](const TAnalysis& melt, double T) {
        get_LgfO2(melt, T);
        return dQFM;
      },
      Param.fugacity.Fe3_separate && !noExchange);
  if (!r.Converged && DebugOn()) Debug(RedoxNotConvergedLine(Name(m), r, Param.Fe3accuracy, meltAmount * 100));
}

TModel& TCrystallisationWorker::KdOlivine() {
  if (!KdOlivine_) {
    KdOlivine_ = std::make_unique<TModelOlivine_Kd>();
    KdOlivine_->Owner = &Registry;
  }
  return *KdOlivine_;
}

}  // namespace magmarin
