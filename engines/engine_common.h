// Steps the calculations share: the log fO2 of the melt, the melt redox state made consistent with
// a liquidus temperature, and the two forms in which reports and tables show a composition.
//
// Units: melts in element form (gram-atoms per 100 g), T in kelvin, P in bar.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/exceptions.h"
#include "core/model.h"
#include "core/user_channel.h"
#include "engines/engine_settings.h"
#include "engines/melt_equilibrium.h"
#include "results/report.h"

namespace magmarin {

class TCalcWorker;

// Raised when a chosen model fails at its first call in a run that requires every chosen model.
class EMissingModel : public EMagmarinError {
 public:
  EMissingModel() : EMagmarinError("a chosen model cannot run") {}
};

// What a forward or reverse run needs of its models, one rule for the engines (which refuse a run
// without them) and the window (which says so before a run starts, naming the samples).
bool MeltHoldsH2OOrCO2(const TAnalysis& melt);
bool MeltHoldsSulfur(const TAnalysis& melt);
bool MeltHoldsIron(const TAnalysis& melt);
// A fluid model: a melt with H2O or CO2, or fluid saturation or the Pl-Ol cotectic asked for.
bool FluidModelNeeded(bool wetMelt, const TParameters& param);
// Sulfide (and, for a forward run, sulfate) models: a melt with sulfur, or sulfide saturation asked for.
bool SulfurModelsNeeded(bool sulfurousMelt, const TParameters& param);

// Raised when a step leaves a number that is not finite in the melt: the run ends with the
// message of a floating-point error instead of carrying NaN into the report.
class EFloatingPoint : public EMagmarinError {
 public:
  EFloatingPoint() : EMagmarinError("floating point") {}
};

// The lowest liquidus of the crystallising (or, in an inclusion, the host) mineral at which a run goes
// on: below it the mineral-melt models answer far outside the melts they were fitted to.
// docs/run-limits.md says why it was chosen.
inline constexpr double RunLowestTemperatureC = 600;

// Raised when a run leaves the bounds of its models and report; what() is the reason in plain words.
class ERunBound : public EMagmarinError {
 public:
  explicit ERunBound(const std::string& reason) : EMagmarinError(reason) {}
};

// A chosen mineral whose model failed at its first call: named in the worker's LeftOut (which,
// "Olivine (Ford et al. 1983)", then the model's message); with requireChosen the analysis fails
// (EMissingModel), its EndReason naming the model.
void LeaveOutMineral(TCalcWorker& worker, const std::string& which, const std::string& message,
                     bool requireChosen);

// Per-phase arrays of the crystallisation engines are indexed by phase number: 0 the melt (where
// it has a meaning), 1..15 the minerals.
using TPhaseDoubles = std::array<double, NPhases>;
using TPhaseBooleans = std::array<bool, NPhases>;

// ---- Arithmetic on analyses ----
//
// An engine's mass balance runs over the 12 oxides and the volatiles and traces it carries
// (0-based indices; the forward engine carries the followed ones and the O volatile, the reverse
// engine every one). Components outside the set are left as they are.
struct TComponentSet {
  std::vector<int> Volatiles;
  std::vector<int> Traces;
};

// Every volatile and every trace element.
const TComponentSet& AllComponents();

// One number of an analysis: an oxide (its cation, in element form), a volatile or a trace.
struct TComponent {
  enum TKind { Oxide, Volatile, Trace };
  TKind Kind = Oxide;
  int Index = 0;

  double& Of(TAnalysis& a) const {
    const size_t i = static_cast<size_t>(Index);
    return Kind == Oxide ? a.Val[i] : Kind == Volatile ? a.Volatiles[i].value : a.Trace_elements[i].value;
  }
  double Of(const TAnalysis& a) const { return Of(const_cast<TAnalysis&>(a)); }
  // Its place in the 50-element list of traces and volatiles (D values, TModel::Traces_Set); not
  // for an oxide.
  size_t DElementIndex() const { return static_cast<size_t>(Kind == Volatile ? NTraces + Index : Index); }
  // Its place in the 62-component list of oxides, traces and volatiles (TModel::Majors_Set).
  size_t ComponentIndex() const {
    return static_cast<size_t>(Kind == Oxide   ? Index
                               : Kind == Trace ? NOxides + Index
                                               : NOxides + NTraces + Index);
  }
  // The element as the engines' messages name it: "Mg", "H", "Ni".
  const char* Label() const {
    const size_t i = static_cast<size_t>(Index);
    return Kind == Oxide ? CationNames[i] : Kind == Volatile ? VolatileNames[i] : TraceElementNames[i];
  }
};

// f(component) for every component of the set, each once: the oxides, the volatiles, the traces.
template <class F>
void ForEachComponent(const TComponentSet& set, F&& f) {
  for (size_t i = 0; i < NOxides; ++i) f(TComponent{TComponent::Oxide, static_cast<int>(i)});
  for (int v : set.Volatiles) f(TComponent{TComponent::Volatile, v});
  for (int t : set.Traces) f(TComponent{TComponent::Trace, t});
}

// Whether every number of the analysis is finite.
bool AllFinite(const TAnalysis& a);

// The numbers of from (every component and which oxides are undetermined) into to, whose names
// stay.
void CopyNumbers(const TAnalysis& from, TAnalysis& to);

// target += k b over the components of the set.
void AddScaled(const TComponentSet& set, TAnalysis& target, const TAnalysis& b, double k);

// target := (add x + target b - remove a) / (x + b - a): the mix of b of target and x of add,
// less a of remove.
void MixAnalyses(const TComponentSet& set, const TAnalysis& add, const TAnalysis& remove, TAnalysis& target,
                 double x, double a, double b);

// The first line of a message ("\r" or "\n" ends it): what a plain-words reason quotes.
// x := the solution of A x = b by Gaussian elimination with partial pivoting; false when A is
// singular.
bool SolveLinear(std::vector<std::vector<double>> A, std::vector<double> b, std::vector<double>& x);
std::string FirstLine(const std::string& text);

// What a row says of a mineral's composition parameter q (a fraction) that sits at a cap the
// models hold it to (An 99 %, and 1 %): "Plagioclase An sits at 99.00 %, the cap of its model";
// "" when it does not.
std::string ParameterCapNote(int m, double q);

// ---- The worker's settings for the models ----

// Models that follow the redox setting of the calculation (Bychkov et al. 2023) read the settings of
// the worker whose sample they calculate (TRunState::WorkerParam, set once the sample's own
// conditions are applied). Held by a worker for the length of a sample, this takes the pointer
// back when the sample ends, on any path, while the worker and its run state are both alive.
class TWorkerParamRelease {
 public:
  TWorkerParamRelease(TRunState& state, const TParameters& param) : state_(state), param_(&param) {}
  ~TWorkerParamRelease() {
    if (state_.WorkerParam == param_) state_.WorkerParam = nullptr;
  }
  TWorkerParamRelease(const TWorkerParamRelease&) = delete;
  TWorkerParamRelease& operator=(const TWorkerParamRelease&) = delete;

 private:
  TRunState& state_;
  const TParameters* param_;
};

// ---- Liquidus temperatures ----

// Which mineral is on the liquidus: for every silicate and oxide mineral that takesPart, in
// mineral order and each from the melt as it was, liquidusWithRedox(m) brings the melt's redox
// into agreement with m's temperature (TMeltEquilibrium::SettleRedox) and fills Temperature[m]; the highest
// temperature wins (the lower mineral number on a tie). The melt then takes the winner's Fe3+ and
// S2- (the other iron and sulfur as Fe2+ and S6+) and its oxygen follows its cations. Returns the
// winner, 0 when no mineral gave a temperature (the melt is then as it was). A mineral whose
// model fails inside liquidusWithRedox stops taking part (takesPart becomes false) and is passed
// over.
int FindLiquidusMineral(const std::function<TAnalysis&()>& melt, const std::function<bool(int)>& takesPart,
                        const std::function<void(int)>& liquidusWithRedox, const TPhaseDoubles& Temperature);

// The composition parameter of a mineral analysis (element form), a fraction: Fo or Mg# of
// olivine, pyroxenes, ilmenite and magnetite, An of plagioclase, Cr# of spinel, Fe/(Fe + Ni) of a
// sulfide, C+/(C+ + H) of a fluid, Ca/(Ca + Ba) of a sulfate, Si/(Si + Al) of quartz, K/(K + Na) of
// orthoclase and leucite, Na/(Na + K) of nepheline.
double MineralParameter(const TAnalysis& mineral, int m);

// ---- Stop and output conditions ----

// Where a run stands when its stop and output conditions are tested.
struct TRunProgress {
  double Fraction = 0;        // crystallised (forward) or added back (reverse), a fraction
  double T = 0;               // liquidus temperature of the crystallising (added) mineral, K
  double MgOwt = 0;           // melt MgO, wt%
  TPhaseBooleans Appeared{};  // the mineral has crystallised (been added back)
  TPhaseDoubles Parameter{};  // composition parameters, fractions
  int NotAppeared = 0;        // minerals that take part and have not appeared yet
};

// Forward runs cool and evolve (a stop is reached from above); reverse runs heat and grow more
// primitive (from below). The extent is reached from below in both.
enum class TStopDirection { Falling, Rising };

// Where a run stands on its pressure path: a dP/dT gradient, or up to five steps of pressure by
// extent (crystallised forward, added back in reverse) joined by straight segments. The path is
// the run's own copy of the user's, in bar and fractions.
struct TPressurePath {
  bool Gradient = false;  // the pressure follows dPdT
  double dPdT = 0;        // bar per degree
  bool Steps = false;     // the pressure follows the steps; off once the path passed its last
  std::array<std::array<double, 2>, 6> steps{};  // (pressure bar, extent a fraction); 0 is the start
  double LastT = 0;                              // K: where the gradient last moved the pressure
  double LastP = 0;                              // bar: the pressure after the last update
  int Segment = 2;                               // the step of the path ahead, 2..6
  double dPdF = 0;                               // bar per unit of extent on the current segment
  bool SegmentChanged = false;                   // the last update passed a step of the path

  // The path of p (its pressure and the pressures of its steps in kbar, their extents in per cent)
  // in bar and fractions; the path starts on its first segment. Returns the starting pressure, bar.
  double Start(const TPressureSettings& p);
  // The pressure (bar) after a step from P: by the gradient once the liquidus temperature T has
  // fallen (forward) or risen (reverse) a degree or more since LastT, or on the steps at extent F;
  // at least 100 bar with volatileCalc (VolatileCalc 2002 needs it) and 1 bar always. On a
  // segment a pressure never turns back; the forward gradient never moves against its sign.
  double Update(double P, double T, double F, TStopDirection direction, bool volatileCalc);
};

// Whether an enabled stop condition of s holds. A composition stop needs its mineral to have
// appeared. An extent met exactly is met even when the fraction carries the rounding of its
// arithmetic (1 - 0.8 is below 0.2).
bool StopConditionMet(const TEngineStopConditions& s, const TRunProgress& now, TStopDirection direction);

// The output levels of a run: a step is reported when the temperature or a composition parameter
// moved by its interval since the last report, when the extent passed its next level (levels grow
// by the interval, not to the extent reached), or when a mineral appeared.
struct TOutputTracker {
  double LastT = 0;
  TPhaseDoubles LastParameter{};
  double LastFracLevel = 0;
  int NotAppeared = -1;
  // Whether one of o's conditions asks for a report now; moves the levels it passed.
  bool Due(const TEngineOutputConditions& o, const TRunProgress& now);
};

// The melt's MgO in wt% (element form).
double MeltMgOwt(const TAnalysis& melt);

// A phase in element form as the report and the tables show it: components (Convert_to_Components
// for the phase) and elements (wt%, ppm).
TReportedComposition ReportedComposition(const TMoleConversions& Conv, const TAnalysis& elements,
                                         const std::string& phase, const TRunState& State);

}  // namespace magmarin
