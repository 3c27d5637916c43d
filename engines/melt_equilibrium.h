// What the four calculations ask of a melt, answered in one place: a model's liquidus with the
// pressure and H2O corrections, whether its search found a root, the melt's redox state made
// consistent with a liquidus, its oxygen fugacity, and the H2O of the olivine-plagioclase cotectic.
//
// Units: melts in element form (gram-atoms per 100 g), T in kelvin, P in bar (as the assemblage
// holds it while models are called), H2O in wt%.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/exceptions.h"
#include "core/model.h"
#include "models/corrections.h"
#include "models/mineral_common.h"
#include "results/report.h"
#include "results/value_guard.h"

namespace magmarin {

// Whether a model's number is a liquidus of the melt: decided here once, shown the same way by every
// calculation that asks.
enum class TLiquidusVerdict {
  Root,          // a liquidus of this melt
  NoRoot,        // the search found no root in its bracket (counted, or the bound it fell back on)
  NotALiquidus,  // a number no liquidus can be: NaN, or outside 100 K..2500 °C
};

// The words of a verdict that is no liquidus, without the model's name (each face places it).
inline constexpr const char* NoSolutionText = "no solution in the model's temperature range";
// "a temperature of -245 °C, not a liquidus"; empty when T (kelvin) can be a liquidus.
std::string NotALiquidusText(double T);
// "a composition parameter of 136 %, outside 0..100 %"; empty when minal (a fraction) can be one. An
// iteration may leave a fraction a rounding below 0 or above 1: that is the bound.
std::string NotAMineralText(double minal);

// A model's liquidus for a melt.
struct TLiquidusAnswer {
  double ModelT = 0;      // K, as the model gives it
  double CorrectedT = 0;  // K, after the corrections the question asked for
  // The model's search counted a fallback on a bound of its bracket (its own search or that of a
  // model it runs inside): ModelT is that bound, not a liquidus of this melt. The forward and reverse
  // engines step on from it; whether ModelT is a liquidus at all is Verdict.
  bool NoRoot = false;
  TLiquidusVerdict Verdict = TLiquidusVerdict::Root;
  std::string WhyNot;  // the verdict in the user's words; empty for a root
  bool IsLiquidus() const { return Verdict == TLiquidusVerdict::Root; }
  // What the user is to be told beside this answer, where it is shown (a model answering outside
  // its calibration); empty when the answer is exactly what was asked. Filled by CalibrationCheck.
  std::string Warning;
  // A note the model left about how it got there (a search that ran out of cycles): a developer's
  // diagnostic, for the debug pane.
  std::string ModelMessage;
};

// A model's liquidus and its mineral at that temperature, for the tables that show both (the liquidus
// query, validate): every failure of the model is in WhyNot, none raised.
struct TModelAnswer {
  TLiquidusAnswer Liquidus;
  double Parameter = 0;  // the mineral's composition parameter, fraction 0..1; meaningful when Given()
  std::string WhyNot;    // why there is no liquidus or no mineral, in the user's words
  // What the model noted on the way (its composition's note, else its liquidus's), when it answered.
  std::string Message;
  bool Given() const { return WhyNot.empty(); }
};

// How a liquidus is asked for.
struct TLiquidusOptions {
  // Who asks, as the model's Get_Temperature takes it ("Fr", "Rev", "MLA", "IronLoss"): a search
  // without a root falls back on its lower bound for "Fr" and "MLA", its upper for the others.
  const char* Caller = "MLA";
  // Degrees taken off (H2O) and added (pressure); none: the model's own temperature.
  TLiquidusCorrections Corrections;
};

// The two temperatures of a liquidus that a redox iteration follows, K.
struct TLiquidusT {
  double ModelT = 0;
  double CorrectedT = 0;
};

// How the redox iteration ended: converged, or the last changes of the melt's Fe3+, S2- and S6+
// (gram-atoms per 100 g) when 100 cycles did not settle them.
struct TRedoxIteration {
  bool Converged = false;
  double dFe = 0, dS2 = 0, dS6 = 0;
};

// The H2O of the olivine-plagioclase cotectic of a melt (Danyushevsky 2001).
struct TCotecticH2O {
  double H = -1;           // melt H, gram-atoms per 100 g (wt% H2O / 9); meaningful when Failure is empty
  std::string Failure;     // why there is no estimate, in the user's words; empty when there is one
  std::string Diagnostic;  // iterations of the estimate that did not settle (developer mode)
  bool Found() const { return Failure.empty() && std::isfinite(H) && H >= 0; }
};

// The melt's oxygen fugacity, log10, and its distance from the reference buffer
// (ThreadOptions.ReferenceBuffer) and from QFM at the same T and P; -1000 when unknown.
struct TMeltFO2 {
  double LgfO2 = -1000;
  double dReference = -1000;
  double dQFM = -1000;
};

// Where one model's redox settle ended for a melt, kept for when the same melt comes back with
// another Fe3+/Fe2+ and S6+/S2- split, or renormalised after another model's split was taken (scaled
// by less than a millionth): a settle from there ends at the same split within Fe3accuracy (the
// split follows the melt's mole fractions and the temperature, not the split it starts from), so
// the melt liquidus association, which settles each model in the last pass of its saturation loop
// and again for the table's row from the liquidus model's split, settles the row's melt once.
class TSettledRedox {
 public:
  void Forget() { kept_ = false; }
  // Keeps the end of a settle that converged without a note: the melt as the settle left it, the
  // temperatures of its last answer, and what the answer was asked with.
  void Keep(const TAnalysis& melt, const TLiquidusT& T, const TMeltFO2& fo2, double P_bar,
            const TLiquidusCorrections& corrections);
  // When melt is the kept melt apart from its split and its scale, at the same pressure and with the
  // same corrections: melt takes the kept split (scaled), T and fo2 the kept answer; true.
  bool Replay(TAnalysis& melt, double P_bar, const TLiquidusCorrections& corrections, TLiquidusT& T,
              TMeltFO2& fo2) const;

 private:
  bool kept_ = false;
  TAnalysisValues melt_;
  TLiquidusT T_;
  TMeltFO2 fo2_;
  double P_ = 0;
  TLiquidusCorrections corrections_;
};

// The buffers LgfO2 reads: that of Param (buffer mode), the run's reference buffer and QFM,
// looked up once for a run that asks at every trial of every step.
struct TFO2Buffers {
  TModelRef BufferRef;
  std::string ReferenceName;
  const TModel* Buffer = nullptr;
  const TModel* Reference = nullptr;
  const TModel* QFM = nullptr;
  bool Found = false;
  // Looks them up again when the buffer of Param or the reference buffer of the run changed.
  const TFO2Buffers& For(const TRegistry& registry, const TParameters& Param);
};

// log fO2 of the melt at T and P: the buffer of Param shifted as set in Ox (buffer mode), else the
// fO2 at which the melt's own Fe3+/Fe2+ is in equilibrium. Writes CurrentLgfO2 of the run state of
// Ox's registry. Outside buffer mode a melt without FeO or Fe2O3 has no fO2: FatalError.
TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P,
                   const TFO2Buffers& buffers);
TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P);

// The equilibrium of one melt with the models of a registry: the conversions and the oxidation
// state the questions about that melt need, and the answers. Every engine holds one; the
// liquidus command asks it for uncorrected liquidus temperatures.
class TMeltEquilibrium {
 public:
  explicit TMeltEquilibrium(TRegistry& registry) : Registry(registry), State(registry.State), Ox(registry) {}
  TMeltEquilibrium(const TMeltEquilibrium&) = delete;
  TMeltEquilibrium& operator=(const TMeltEquilibrium&) = delete;

  TRegistry& Registry;
  TRunState& State;
  TMoleConversions Conv;
  TOxidationState Ox;
  // The melt's fO2 as LgfO2 last worked it out.
  TMeltFO2 FO2;

  // ---- Liquidus ----

  // The liquidus of model for the melt of the assemblage at its pressure. This is the one place
  // that reads and clears what a temperature search leaves behind: the model's message (in
  // ModelMessage), a search without a root (NoRoot), its search flag. A model that cannot give a
  // temperature raises EModelError_GetT whose what() is its message; other errors pass.
  TLiquidusAnswer Liquidus(TModel& model, const TAssemblage& melt, const TLiquidusOptions& options) {
    TLiquidusAnswer a;
    Liquidus(model, melt, options, a);
    return a;
  }
  // The same into an answer the caller keeps from call to call (an engine asks thousands of times
  // a step): every field of it is written.
  void Liquidus(TModel& model, const TAssemblage& melt, const TLiquidusOptions& options,
                TLiquidusAnswer& answer) {
    // A search without a root is counted where it falls back on a bound of its bracket
    // (NoTemperatureSolution), also when it is the search of a model this one runs inside.
    const long noRoots = State.TemperatureNoRoots;
    if (options.Caller != callerText_) {
      caller_ = options.Caller;
      callerText_ = options.Caller;
    }
    double T = 0;
    try {
      model.Get_Temperature(melt, caller_, T);
    } catch (const EModelError_GetT&) {
      RaiseModelFailure(model);
    }
    answer.NoRoot = State.TemperatureNoRoots != noRoots;
    // A search that returns a bound of its bracket found no root there, whether or not it counted
    // one (running into the lower bound it does not).
    if (answer.NoRoot || model.SearchBound(T)) {
      answer.Verdict = TLiquidusVerdict::NoRoot;
      answer.WhyNot = NoSolutionText;
    } else if (std::isfinite(T) && T - 273.15 >= LowestLiquidusC && T - 273.15 <= HighestLiquidusC) {
      answer.Verdict = TLiquidusVerdict::Root;
      answer.WhyNot.clear();
    } else {
      answer.Verdict = TLiquidusVerdict::NotALiquidus;
      answer.WhyNot = NotALiquidusText(T);
    }
    answer.ModelT = T;
    answer.CorrectedT = CorrectedT(T, options.Corrections);
    answer.Warning.clear();
    answer.ModelMessage.clear();
    if (!model.SError_Message.empty()) answer.ModelMessage.swap(model.SError_Message);
    if (CalibrationCheck) CalibrationCheck(model, melt, answer);
    ++liquidusCalls_;
    lastModel_ = &model;
    lastClean_ = !answer.NoRoot && answer.ModelMessage.empty();
  }
  // The liquidus of model for the melt and, when it is one, the composition parameter of the mineral
  // at it (the model writes its mineral into melt). The model's failures (raised or left in its
  // message, in CalcErrorMessage) become WhyNot; its message, its search flag and CalcErrorMessage
  // are cleared. Only ETTerminate passes.
  void LiquidusAndMineral(TModel& model, TAssemblage& melt, const TLiquidusOptions& options,
                          TModelAnswer& answer);
  // The corrections of mineral's liquidus under model for H2O_wt wt% H2O at P_bar: the mineral's
  // settings, applied where the model leaves that effect out or ApplyCorrectionsToALLModels asks.
  TLiquidusCorrections Corrections(const TModel& model, int mineral, const TMineralOptions& options,
                                   double P_bar, double H2O_wt) const;

  // Called with every answer Liquidus gives (when set): a check of the model's calibration may add
  // to the answer's Warning.
  std::function<void(const TModel& model, const TAssemblage& melt, TLiquidusAnswer& answer)> CalibrationCheck;
  // Called (when set) with the melt's redox models once a redox iteration settles: the Fe oxidation
  // model, and the S oxidation model of a melt with sulfur, with the melt, P (bar) and T (K) they
  // were used at.
  std::function<void(const TModel& model, const TAnalysis& melt, double P_bar, double T_K)> ModelUse;

  // ---- Redox ----

  // The redox setting fitted to the entered melt, then the oxidation state set up for it: a closed
  // system for oxygen needs both iron oxides, and a melt lacking one follows the buffer that keeps
  // it so (Fe3=0 without Fe2O3, MH without FeO).
  void StartRedox(TParameters& Param, const TAnalysis& entered);

  // A sample starts from the run state the first sample started from: the gap an earlier sample's
  // cotectic H2O estimate left for the Danyushevsky 2001 plagioclase (CotecticTGap) is not this
  // sample's, and kept it would make the answer hang on which samples a worker took before.
  void StartSample();
  // FO2 := the melt's fO2 at T and P (MeltLgfO2); also the run state's CurrentLgfO2. With
  // keepWithoutOwn, a melt that has no fO2 of its own (no ferric or no ferrous iron outside buffer
  // mode; a buffer that leaves no ferric iron) keeps the FO2 it had.
  const TMeltFO2& LgfO2(const TParameters& Param, const TAnalysis& melt, double T, double P,
                        bool keepWithoutOwn = false);
  // Brings the Fe3+/Fe2+ and S6+/S2- of the melt (phase meltIndex of the assemblage) into agreement
  // with a liquidus temperature that itself depends on them. Each cycle: the melt's fO2 at the
  // corrected temperature (LgfO2), S6+/S2- from the S model at that fO2 (a quarter of the way, to
  // damp the exchange; a species below Fe3accuracy vanishes), the temperatures again, then
  // Fe3+/Fe2+ from the redox settings at the corrected temperature (the uncorrected one for the
  // olivine-ratio mode). At most 100 cycles, until Fe3+, S2- and S6+ each change by less than
  // Param.Fe3accuracy; then the melt's oxygen is made to follow its cations and the temperatures
  // are asked for a last time.
  //
  // liquidus() answers for the melt as it stands; an EModelError_GetT it raises passes through.
  // With exchangeWithFe (a closed system for oxygen) each S2- oxidised to S6+ takes its eight
  // electrons from Fe3+. keepWithoutOwn as for LgfO2. Raises ES6_failed when the S model gives no
  // usable speciation.
  TRedoxIteration SettleRedox(TAssemblage& assemblage, int meltIndex, const TParameters& Param,
                              const std::function<TLiquidusT()>& liquidus, bool exchangeWithFe,
                              bool keepWithoutOwn = false);

  // ---- Cotectic ----

  // The melt H2O of the olivine-plagioclase cotectic for the melt of the assemblage, by the
  // Danyushevsky 2001 olivine and plagioclase models of the registry; the melt's Fe3+/Fe2+
  // follows the redox settings of Param. A failure of either model is in Failure with its reason;
  // their messages and search flags are cleared.
  TCotecticH2O CotecticH2O(const TAssemblage& assemblage, const TParameters& Param);

  // ---- The melt ----

  // The analysis brought to 100 g in element form.
  void Renormalise(TAnalysis& a);
  // Renormalises a melt and keeps its elements: a melt that gained or lost mass (oxygen from a
  // buffer, trace chromium) changes its amount instead of its composition. Returns the mass gained
  // (negative: lost), in the units of amount.
  double Commit(TAnalysis& melt, double& amount);
  // The entered melt in element form as the engines read it: undetermined oxides 0, normalised to
  // 100 g. With splitIron, a melt given only one iron oxide has a tenth of its iron as the other.
  void ToElements(TAnalysis& melt, bool splitIron);
  // A phase in element form as the report and the tables show it: components and elements (wt%,
  // ppm).
  TReportedComposition Reported(const TAnalysis& elements, const std::string& phase) const;

 private:
  // Raises the EModelError_GetT of a model that could not give a temperature, with its message.
  [[noreturn]] static void RaiseModelFailure(TModel& model);
  TFO2Buffers buffers_;
  // The caller of the last liquidus, as Get_Temperature takes it (made once, not at every call).
  const char* callerText_ = nullptr;
  std::string caller_;
  // The answers Liquidus gave, the model of the last and whether it found a root without a message.
  long liquidusCalls_ = 0;
  const TModel* lastModel_ = nullptr;
  bool lastClean_ = false;
};

// What a model left in its SError_Message, read once and cleared; fallback when it left nothing.
std::string TakeMessage(TModel& model, const std::string& fallback = {});

// The user's text of a FatalError, taken once: the run state's CalcErrorMessage where the code that
// raised it left the text there (models, conversions and the core's checks do), else the error's
// own (the engines raise with their text); CalcErrorMessage is cleared.
std::string FatalText(const FatalError& error, TRunState& state);

// A melt holding one iron oxide only has no fO2 of its own for the first cycle of a redox
// iteration: it starts from a tenth of its iron as the other oxide, and the iteration then sets the
// ratio.
void SplitIronForFirstRedoxCycle(TAnalysis& melt);

// The developer-mode line of a redox iteration that did not settle in 100 cycles: the first
// quantity that still moved, with the melt amount (percent).
std::string RedoxNotConvergedLine(const std::string& mineralName, const TRedoxIteration& r, double accuracy,
                                  double meltPercent);

}  // namespace magmarin
