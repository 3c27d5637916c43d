// The text report of a calculation: the number formats, the composition rows, and the blocks the
// forward and reverse engines write (run header, start block, step block, final block). The
// melt liquidus association and inclusion engines reuse the formats, the composition rows, the
// redox and correction texts and the D table.
//
// Engines fill the records below with what they computed and hand them to TReportWriter, which
// builds the lines and sends them to the run's user channel. The result tables (tables.h) take
// the same records, so a table row always holds the numbers the report printed for that step.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// ---- Number formats ----
std::string FormatFixed(double value, int width, int decimals);  // printf "%*.*f"
std::string OxideCell(const TAnalysis& a, int oxide);            // "%6.2f", "  n.d." when undetermined
std::string PpmCell(double value);                               // "%9.1f"
std::string WtCell(double value);                                // "%9.3f"
inline constexpr const char* EmptyCell = "         ";             // an empty 9-character cell
std::string TemperatureText(double celsius);                     // "%6.1f"
std::string PercentAmountText(double fraction, bool fluid);      // x100, "%7.4f" (fluid "%8.5f")
std::string ParameterText(double fraction);                      // x100, "%6.3f"

// A composition in the two forms the report and the tables show.
//   Components: oxides wt%; H2O wt%, CO2, S, SO3, Cl ppm, O wt%, C ppm; traces ppm. In the melt
//               and other non-sulfide phases the S- entry holds the sulfide compound (FeS for the
//               melt) in ppm, as the component conversion writes it.
//   Elements:   cations wt%; volatiles ppm except O (wt%); traces ppm.
struct TReportedComposition {
  TAnalysis Components;
  TAnalysis Elements;
};

// Which cells a composition row has.
struct TCompositionColumns {
  bool Components = true;  // oxides and species; otherwise cations and elements
  bool FeS = false;        // the "FeS*_ppm" cell (component form only)
  bool Volatiles = true;   // the cells of the included volatiles
  std::vector<int> VolatileIndices;  // 1-based, ascending
  std::vector<int> TraceIndices;     // 1-based, ascending
};

// Columns of the forward and reverse reports: FeS when a sulfide model is chosen.
TCompositionColumns StepColumns(const TRunState& state);
// The volatiles a forward run follows (1-based, ascending): the run's own, with both sulfur species
// when either is followed or the melt is set to sulfide saturation (the melt's sulfur speciates
// between S2- and S6+, and a sulfide or sulfate takes one of them), and H when the melt is set to
// fluid saturation or onto the olivine-plagioclase cotectic (both give the melt water).
std::vector<int> ForwardVolatileIndices(const TRunState& state);
// Columns of the melt liquidus association and inclusion reports: FeS when S- is followed; the
// volatile cells (component form) only when at least two volatiles are followed, or one together
// with a trace element.
TCompositionColumns MeltColumns(const TRunState& state);

std::string CompositionHeader(const TCompositionColumns& columns);
// label is padded or cut to 9 characters.
std::string CompositionRow(const std::string& label, const TReportedComposition& c, const TCompositionColumns& columns);

// A phase in a step block or in the start block.
struct TReportedPhase {
  int Mineral = 0;           // 1..15
  bool Exists = true;        // false: "this phase does not exist"
  TReportedComposition Composition;
  double Parameter = 0;      // composition parameter (Fo, An, Mg#, ...), fraction
  double Kd = -1;            // olivine-melt Fe-Mg Kd; negative when not reported
  std::string ModelShort;    // SNameShort of the model that computed it
};

std::string PhaseRow(const TReportedPhase& phase, const TCompositionColumns& columns);

// One reported state of a forward or reverse run. Amounts are fractions of the starting melt as
// entered (printed x100: grams per 100 g of it); per-mineral arrays are indexed by phase number
// (0 = melt where it applies).
struct TStepRecord {
  TReportedComposition Magma;  // forward: melt + phenocrysts
  TReportedComposition Melt;
  std::vector<TReportedPhase> Phases;  // rows after the melt

  int CurrentMineral = 0;                  // the crystallising (reverse: added) mineral
  std::string Note;                        // what the row should be read with (the tidy Note)
  std::array<double, NPhases> TemperatureC{};  // liquidus temperature of each mineral, degrees C
  std::array<bool, NPhases> Involved{};        // crystallising or present in this interval
  std::array<bool, NPhases> Chosen{};          // still in the run: chosen, not excluded by a failed model
  bool ShowLgfO2 = true;                   // false when the melt Fe is set by the "Fe3=0" buffer
  double LgfO2 = 0;
  double dReference = 0;                   // log fO2 minus the reference buffer

  double MeltFraction = 1;                 // melt in the magma (reverse: the starting melt)
  std::array<double, NPhases> MagmaFraction{};     // each mineral in the magma
  std::array<bool, NPhases> Resorbed{};            // resorbed since the last report
  std::array<double, NPhases> MagmaParameter{};    // composition parameter of the phenocrysts, fraction
  double OlivineKd = 0;                            // olivine-melt Kd of the phenocrysts

  double PressureKbar = 0;
  double Density = 0;           // g/cm3
  double ThermalExpansion = 0;  // Nelson & Carmichael 1979 only, in units of 1e-4
  double Viscosity = 0;         // poise
  double LnViscosity = 0;

  // Reverse only: the crystals of the last step, each mineral's share of them (fraction), how many
  // minerals they held (two or more: minerals on the liquidus together, added in the proportions
  // that keep them there) and the temperature of that cotectic, degrees C (the mean liquidus of
  // its minerals for the melt as it now is; NaN without a mix).
  std::array<double, NPhases> MixShare{};
  int MixCount = 0;
  double CotecticC = NAN;

  // Forward only.
  int RechargeEvents = 0;
  double CurrentSystem = 1, TotalRecharge = 0, TotalErupted = 0;  // the recharge as entered melt
  double O2Exchanged = 0;          // O2 taken up by the melt (negative: given up) since the start
  // H2O, CO2 and S taken out of the starting melt (negative: put in) to bring it to fluid, sulfide
  // and sulfate saturation before the first step, with the same for every recharge.
  double VolatilesReset = 0;
  TReportedComposition Erupted;    // the mean composition of every erupted melt
  TReportedComposition Cumulate;
  std::vector<TReportedPhase> CumulatePhases;      // one per fractionated mineral
  std::array<double, NPhases> CumulateFraction{};  // each mineral in the cumulate
  std::array<double, NPhases> CumulateParameter{}; // composition parameter of each cumulate, fraction
};

// The start block of a forward or reverse run.
struct TStartRecord {
  std::string Name;
  TReportedComposition Entered;   // the starting melt as entered
  TReportedComposition Adjusted;  // after redox, saturation and normalisation
  bool FluidOversaturated = false;
  bool SulfideOversaturated = false;
  bool SulfateOversaturated = false;
  double PressureKbar = 0;             // the pressure the melt was saturated at
  std::vector<TReportedPhase> Phases;  // fluid, sulfide, sulfate at the start
};

// What the start of a run took out of (or put into) the starting melt to saturate it, in words
// naming the sample, the amounts (H2O wt%, CO2 and S ppm of the starting melt) and the pressure;
// "" when nothing changed. `entered` is the melt as entered (H2O wt%, CO2 and S ppm), `adjusted` its
// component form (S as FeS ppm).
std::string StartSaturationText(const std::string& sample, const TAnalysis& entered, const TAnalysis& adjusted,
                                double pressureKbar);
// StartSaturationText of a run's start block, when the run brought its melt to saturation ("" otherwise).
std::string StartSaturationNote(const TStartRecord& start, const TParameters& settings);
// What a calculation does with a starting melt above `what` ("fluid saturation") at the pressure, as
// the run state says (--on-oversaturated): true to take the excess out, false to keep it; a refusal
// raises FatalError with its message in CalcErrorMessage.
bool TakeOversaturatedExcess(TRunState& state, const std::string& sample, const std::string& what,
                             double pressureKbar);

enum class TReportEngine { Forward, Reverse };

// The crystallisation engines and the melt liquidus association describe the melt redox in
// slightly different words.
enum class TRedoxWording { Crystallisation, LiquidusAssociation };

// The followed trace elements (1-based positions of traceIndices) that no chosen mineral takes up:
// D = 0 (or no method that gives one) in every mineral with a model, so they stay in the melt as
// perfectly incompatible elements.
std::vector<int> PerfectlyIncompatibleTraces(const TRegistry& registry, const TSelectedMineralModels& models,
                                             const TSetOfMineralOptions& options, const TDValues& dValues,
                                             const std::vector<int>& traceIndices);
// The warning that names them (empty list: "").
std::string PerfectlyIncompatibleWarning(const std::vector<int>& traces);

// Builds report lines from the run's state (ThreadParameters, ThreadOptions, MineralOptions,
// SelectedMineralModels, DValues, followed elements) and the models of its registry, and sends
// each line to the run's user channel.
class TReportWriter {
 public:
  explicit TReportWriter(const TRegistry& registry);

  void Line(const std::string& text) const;
  void Lines(const std::vector<std::string>& lines) const;

  // The run header. param is the engine's working copy of the parameters before its unit
  // conversions; conditions are those of the analysis (pressure in kbar).
  std::vector<std::string> RunHeader(TReportEngine engine, const TParameters& param,
                                     const TConditions& conditions) const;
  std::vector<std::string> StartBlock(const TStartRecord& start) const;
  std::vector<std::string> StepBlock(TReportEngine engine, const TStepRecord& step) const;
  // "The final composition:" and the last step block.
  std::vector<std::string> FinalBlock(TReportEngine engine, const TStepRecord& step) const;

  // Pieces shared with the other engines.
  std::vector<std::string> RedoxLines(const TParameters& param, TRedoxWording wording) const;
  std::vector<std::string> SaturationLines(const TParameters& param, bool reverseSpelling) const;
  // "Ds for phases:" table: one row per mineral of `minerals` (1..15) with its model.
  std::vector<std::string> DTable(const std::vector<int>& minerals) const;
  std::string ModelName(const TModelRef& ref) const;  // SName, or "none"

  const TRunState& State() const { return registry_.State; }

 private:
  const TRegistry& registry_;
};

// "using the model of ..." and the other texts of an H2O correction of a liquidus temperature.
std::string H2OCorrectionText(const TMineralOptions& options);
// The report lines of a mineral's H2O and pressure corrections under the models that use them
// (LiquidusCorrections decides): the law, opened by `lead` ("    The correction for the effect of "),
// for the models it applies to, and by name the models left uncorrected because they take H2O or
// pressure themselves (none when `all`, the switch that corrects every model). `liquidus` is
// "liquidus" or "pseudo-liquidus".
std::vector<std::string> CorrectionLines(const TMineralOptions& options,
                                         const std::vector<const TModel*>& models, bool all,
                                         const std::string& lead, const std::string& shortName,
                                         const std::string& liquidus);
// The 9-character cell of the "Ds for phases:" table for element `position` (1..50) of the
// 50-element list and `mineral` (1..15). An element the mineral model partitions itself shows the
// model's short name (melt liquidus association, inclusions) or the word "Model" (crystallisation).
std::string DCell(const TRegistry& registry, int mineral, int position, bool modelShortName = true);
// The same for a given model of the mineral (the melt liquidus association shows the first model
// ticked for it); model may be nullptr.
std::string DCell(const TRegistry& registry, const TModel* model, int mineral, int position, bool modelShortName);
// The 70 underscores separated by blanks that open a step block.
std::string StepSeparator();

}  // namespace magmarin
