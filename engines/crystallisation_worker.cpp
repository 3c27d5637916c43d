#include "engines/crystallisation_worker.h"

#include <cmath>
#include <new>

#include "core/library.h"
#include "models/models_ol.h"

namespace magmarin {

TCrystallisationWorker::~TCrystallisationWorker() = default;

void TCrystallisationWorker::SayLeftOut(int m, const std::string& message, bool requireChosenModels) {
  if (modelCalls_[static_cast<size_t>(m)] > 1) return;
  const TModel* model = Model(m);
  LeaveOutMineral(*this, Name(m) + " (" + (model != nullptr ? model->SName : std::string()) + ")", message,
                  requireChosenModels);
}

TReportedComposition TCrystallisationWorker::Reported(const TAnalysis& elements, const std::string& phase) const {
  TReportedComposition r = ReportedComposition(Conv, elements, phase, State);
  // A sulfide's components are its metal sulfides; the sulfur none of them takes is only the
  // rounding of the conversion, not a "-0.0" to print.
  double& unassigned = r.Components.Volatiles[volSminus].value;
  if (phase == PhaseNames[phSulfide] && std::fabs(unassigned) < 1e-6) unassigned = 0;
  return r;
}

TStartRecord TCrystallisationWorker::StartRecord(const TAnalysis& enteredMelt) {
  TStartRecord start;
  start.Name = Current_Assemblage.Name;
  start.Entered.Components = enteredMelt;
  TAnalysis enteredElements = enteredMelt;
  Conv.Convert_to_Elements(enteredElements);
  Conv.wt_ppm(enteredElements);
  start.Entered.Elements = enteredElements;
  start.Adjusted = Reported(Melt(), "Melt");
  start.FluidOversaturated = FluidOversaturated;
  start.SulfideOversaturated = SulfideOversaturated;
  start.SulfateOversaturated = SulfateOversaturated;
  start.PressureKbar = Pressure() / 1000;
  return start;
}

TReportedPhase TCrystallisationWorker::ReportedPhase(int m, const TAnalysis& phase, double parameter, bool exists,
                                                     bool withKd) const {
  TReportedPhase p;
  p.Mineral = m;
  p.Exists = exists;
  if (exists) p.Composition = Reported(phase, Name(m));
  p.Parameter = parameter;
  if (m == phOlivine && exists && withKd && parameter > 0) {
    const TAnalysis& melt = Melt();
    if (melt.Val[oxFeO] > 0) p.Kd = (1 - parameter) / parameter * melt.Val[oxMgO] / melt.Val[oxFeO];
  }
  const TModel* model = Model(m);
  if (model != nullptr) p.ModelShort = model->SNameShort;
  return p;
}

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
