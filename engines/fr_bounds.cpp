// Forward crystallisation: the bounds of a run. Every step takes a fixed fraction of the melt
// that is left, so a run whose stop is never met would go on for ever (the melt shrinking
// geometrically, a recharge holding it near a trigger) and write a table row at every recharge.
// A run therefore ends, with its reason, when it leaves the ranges its models were calibrated for
// or when it stops coming closer to its stop conditions; settings whose stop can never be met are
// refused before the first step.
#include <cmath>

#include "core/library.h"
#include "engines/fr.h"

namespace magmarin {

namespace {

// The stop kinds in the order of the distances kept per stop.
enum TStop { stFrac, stTemp, stMgO, stFo, stAn, stCpx, stOpx, stPig };

// A stop comes closer when its distance shrinks by this part of the distance still to go (the
// melt's share crystallised in a step shrinks with the melt); rounding noise around a steady
// state does not count.
constexpr double ProgressShare = 1e-3;

std::string Number(double v, int decimals) {
  return FormatFixed(v, 0, decimals);
}

}  // namespace

std::string TFracThread::UnreachableStops() const {
  const TStopConditions& s = State.ThreadOptions.ParamsFromFile && State.ThreadOptions.WholeFile
                                 ? Magma.Current.Stop_conditions
                                 : State.ThreadParameters.stop_conditions;
  std::vector<std::string> why;
  int active = 0;
  auto mineralStop = [&](bool on, double value, int m, const char* label) {
    if (!on) return;
    ++active;
    if (Model(m) == nullptr)
      why.push_back(std::string("the ") + label + " stop needs a model for " + Name(m) +
                    ", and none is chosen");
    else if (m == phOlivine && value < RunLowestFo * 100)
      why.push_back("a run ends when olivine falls below Fo " + Number(RunLowestFo * 100, 0) + ", so Fo " +
                    FloatToStr(value) + " is never reached");
  };
  if (s.StopFrac) {
    ++active;
    if (s.LastFrac > (1 - RunLeastMelt) * 100)
      why.push_back("a run ends when less than " + FloatToStr(RunLeastMelt * 100) +
                    " % of the melt is left, so " + FloatToStr(s.LastFrac) +
                    " % crystallised is never reached");
  }
  if (s.StopTemp) {
    ++active;
    if (s.LastTemp < RunLowestTemperatureC)
      why.push_back("a run ends below " + Number(RunLowestTemperatureC, 0) + " °C, so " +
                    FloatToStr(s.LastTemp) + " °C is never reached");
  }
  if (s.StopMgO) ++active;
  mineralStop(s.StopFo, s.LastFo, phOlivine, "Fo");
  mineralStop(s.StopAn, s.LastAn, phPlagioclase, "An");
  mineralStop(s.StopCpx, s.LastCpx, phClinopyroxene, "clinopyroxene");
  mineralStop(s.StopOpx, s.LastOpx, phOrthopyroxene, "orthopyroxene");
  mineralStop(s.StopPig, s.LastPig, phPigeonite, "pigeonite");
  if (active == 0) return "the run has no stop condition";
  // One stop that can be met is enough: the run ends at the first stop met.
  if (static_cast<int>(why.size()) < active) return {};
  std::string text = "its stop condition can never be met: ";
  for (size_t i = 0; i < why.size(); ++i) text += (i == 0 ? "" : "; ") + why[i];
  return text;
}

void TFracThread::CheckRunBounds(bool ends) {
  const int c = CurrentMineralNumber;
  // Outside these ranges every model of the run extrapolates: the values would be rows of
  // nonsense, so the run ends before writing them.
  const double T = Magma.Temperature[c] - 273.15;
  if (!std::isfinite(T) || T < RunLowestTemperatureC)
    throw ERunBound("the liquidus of " + Name(c) + " fell below " + Number(RunLowestTemperatureC, 0) +
                    " °C (" + (std::isfinite(T) ? Number(T, 1) + " °C" : std::string("not a number")) + ")");
  if (MineralChosen[phOlivine] && MineralAppeared[phOlivine] && Magma.MinCompParam[phOlivine] >= 0 &&
      Magma.MinCompParam[phOlivine] < RunLowestFo)
    throw ERunBound("olivine fell below Fo " + Number(RunLowestFo * 100, 0) + " (Fo " +
                    Number(Magma.MinCompParam[phOlivine] * 100, 2) + ")");
  const double lgfO2 = State.CurrentLgfO2;
  if (lgfO2 != -1000 && !(lgfO2 >= RunLowestLgfO2))
    throw ERunBound("the melt's log fO2 fell below " + Number(RunLowestLgfO2, 0) + " (" +
                    (std::isfinite(lgfO2) ? Number(lgfO2, 2) : std::string("not a number")) + ")");
  if (!(Pressure() <= RunHighestPressureBar))
    throw ERunBound("the pressure path rose above " + Number(RunHighestPressureBar / 1000, 0) + " kbar (" +
                    Number(Pressure() / 1000, 1) + " kbar)");
  if (ends) return;

  // The melt is used up: each step takes a share of what is left, so it never reaches 0.
  if (per_eq(0) < RunLeastMelt * SystemMass())
    throw ERunBound("the melt is used up (less than " + FloatToStr(RunLeastMelt * 100) +
                    " % of the magma is melt)");

  // Progress: the distance of each stop condition, measured as CheckStopConditions compares.
  const TEngineStopConditions& s = Settings.stop_conditions;
  const double MgOwt = Melt().Val[oxMgO] * (CationMasses[oxMgO] + VolatileMasses[volO]);
  bool closer = false;
  auto measure = [&](int k, bool on, bool measurable, double distance) {
    if (!on || !measurable || !std::isfinite(distance)) return;
    const size_t i = static_cast<size_t>(k);
    if (!stopMeasured_[i]) {
      stopMeasured_[i] = true;
      stopDistance_[i] = distance;
      closer = true;
    } else if (distance < stopDistance_[i] - ProgressShare * std::fabs(stopDistance_[i])) {
      stopDistance_[i] = distance;
      closer = true;
    }
  };
  measure(stFrac, s.StopFrac, true, s.LastFrac - CrystallisedFraction());
  measure(stTemp, s.StopTemp, true, Magma.Temperature[c] - s.LastTemp);
  measure(stMgO, s.StopMgO, true, MgOwt - s.LastMgO);
  auto parameter = [&](int k, bool on, int m, double last) {
    measure(k, on, MineralAppeared[m] && Magma.MinCompParam[m] >= 0, Magma.MinCompParam[m] - last);
  };
  parameter(stFo, s.StopFo, phOlivine, s.LastFo);
  parameter(stAn, s.StopAn, phPlagioclase, s.LastAn);
  parameter(stCpx, s.StopCpx, phClinopyroxene, s.LastCpx);
  parameter(stOpx, s.StopOpx, phOrthopyroxene, s.LastOpx);
  parameter(stPig, s.StopPig, phPigeonite, s.LastPig);
  if (closer) lastProgressStep_ = step_count_;
  // As many steps as halve the melt when nothing refills it.
  const long window = static_cast<long>(std::ceil(std::log(2.0) / CalcStep0));
  if (step_count_ - lastProgressStep_ > window)
    throw ERunBound(
        "its stop condition cannot be reached with these settings: the run came no closer to it in " +
        std::to_string(window) + " steps (as many as halve the melt)");
}

}  // namespace magmarin
