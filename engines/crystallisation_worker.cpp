#include "engines/crystallisation_worker.h"

#include <new>

#include "core/library.h"
#include "models/models_ol.h"

namespace magmarin {

TCrystallisationWorker::~TCrystallisationWorker() = default;

void TCrystallisationWorker::get_LgfO2(const TAnalysis& melt, double T) {
  const TMeltFO2 f = MeltLgfO2(Ox, Param, melt, T, Pressure(), fO2Buffers_.For(Registry, Param));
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

std::string TCrystallisationWorker::AbortReason() const {
  return State.CalcErrorMessage.empty() ? std::string("the calculation was aborted") : FirstLine(State.CalcErrorMessage);
}

void TCrystallisationWorker::RunGuarded(const std::function<void()>& body, const std::string& noMineralReason) {
  const std::string& name = Current_Assemblage.Name;
  auto abort = [&](const std::string& reason) {
    (startWritten_ ? EndedEarly : Failed) = true;
    EndReason = startWritten_ ? reason + " after " + ExtentText() : reason;
  };
  try {
    body();
  } catch (const EMissingModel&) {
    Failed = true;
    MissingModel = true;
    // The caller that asked for every chosen model names it (EndReason); the model's message is
    // in the report already.
    State.CalcErrorMessage.clear();
  } catch (const FatalError&) {
    abort(AbortReason());
    if (!State.CalcErrorMessage.empty())
      Message(State.CalcErrorMessage + ". Calculation aborted. Analysis: \"" + name + "\"");
    State.CalcErrorMessage.clear();
  } catch (const ERunBound& e) {
    abort(e.what());
    Message("Calculations stopped: " + std::string(e.what()) + ". Analysis: \"" + name + "\"");
  } catch (const ENoMineralsLeft&) {
    abort(noMineralReason);
    Message("No minerals left in calculations with " + name + ". Calculation aborted.");
  } catch (const ES6_failed&) {
    abort("the S oxidation state of the melt could not be calculated");
    Message("Calculation of S oxidation state failed with " + name + ". Calculation aborted.");
  } catch (const EFloatingPoint&) {
    Failed = true;
    EndReason = "a number that is not finite came out of a step";
    Message("A floating point math error with " + name + ". Calculation aborted.");
    if (!State.CalcErrorMessage.empty()) Message(State.CalcErrorMessage);
    State.CalcErrorMessage.clear();
  } catch (const std::bad_alloc&) {
    Failed = true;
    EndReason = "memory ran out";
    Message("A dynamic memory allocation or invalid pointer operation error with " + name +
            ". Calculation aborted.\rPlease report to Magmarin Support");
  }
}

}  // namespace magmarin
