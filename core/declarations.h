// Records, enumerations, name tables and constant tables shared by every layer of Magmarin.
//
// Index conventions (1-based positions as the user sees them, stored 0-based):
//   phase 0..15        0 Melt, minerals 1..15 (a per-mineral array is indexed by mineral - 1)
//   oxide 1..12        Val[0..11]
//   volatile 1..7      Volatiles[0..6]: H, C+, S-, S+, Cl, O, C-
//   trace 1..43        Trace_elements[0..42]
//   50-element list    traces 1..43 then volatiles 44..50 (D values, Traces_Set, TraceCalcMethod)
//   62-component list  oxides 1..12, traces 13..55, volatiles 56..62 (Majors_Set)
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memo.h"

namespace magmarin {

inline constexpr int NOxides = 12;
inline constexpr int NMinerals = 15;
inline constexpr int NPhases = 16;
inline constexpr int NVolatiles = 7;
inline constexpr int NTraces = 43;
inline constexpr int NDElements = 50;    // traces + volatiles
inline constexpr int NComponents = 62;   // oxides + traces + volatiles

// Phase numbers.
enum TPhase : int {
  phMelt = 0,
  phOlivine = 1,
  phPlagioclase = 2,
  phClinopyroxene = 3,
  phOrthopyroxene = 4,
  phPigeonite = 5,
  phSpinel = 6,
  phIlmenite = 7,
  phMagnetite = 8,
  phSulfide = 9,
  phFluid = 10,
  phSulfate = 11,
  phQuartz = 12,
  phOrthoclase = 13,
  phNepheline = 14,
  phLeucite = 15,
};

// Oxide positions, 0-based (oxide position minus 1).
enum TOxide : int {
  oxSiO2 = 0,
  oxTiO2,
  oxAl2O3,
  oxFe2O3,
  oxFeO,
  oxMnO,
  oxMgO,
  oxCaO,
  oxNa2O,
  oxK2O,
  oxP2O5,
  oxCr2O3,
};

// Volatile positions, 0-based.
enum TVolatile : int { volH = 0, volCplus, volSminus, volSplus, volCl, volO, volCminus };

enum class TModel_type {
  Mineral_Melt,
  Fe_Oxidation,
  S_Oxidation,
  Fluid_Saturation,
  S_Saturation,
  H2O_Content,
  Fluid_Composition,
  SO3_Saturation,
  Sulfide_Composition,
  Sulfate_Composition,
};

enum class TModelForDensity { Lange, Nelson };
enum class TModelForViscosity { Bottinga, Giordano };
enum class TModelForFeMg_Olivine_Diffusion { Chakraborty_1997 };
enum class TModelForH2O_Corrections {
  Falloon,
  Danyushevsky,
  Almeev2007,
  Almeev2012,
  Medard,
  Power_f,
  Polynomial3_f,
  Default,
};

using TAnalysisNumbers = std::array<double, NOxides>;
using TUndetermined = std::array<bool, NOxides>;
using TMineralsNoBoolean = std::array<bool, NMinerals>;
using TMineralsNoDouble = std::array<double, NMinerals>;
using TMineralsNo0Double = std::array<double, NPhases>;

// Which list a model reference points into. Records hold references by list and position so
// that a calculation can resolve them against its own private copy of the registry.
enum class TModelList : int {
  None = -1,
  // 0..14: the mineral sets, mineral number - 1
  Saturation = 15,
  Oxidation = 16,
  Buffer = 17,
  Trace = 18,
};

// A non-owning reference to a model of a registry; index -1 means none is chosen (nil).
struct TModelRef {
  int list = static_cast<int>(TModelList::None);
  int index = -1;

  bool IsNil() const { return index < 0; }
  static TModelRef Mineral(int mineral, int pos) { return {mineral - 1, pos}; }
  static TModelRef In(TModelList l, int pos) { return {static_cast<int>(l), pos}; }
  friend bool operator==(const TModelRef&, const TModelRef&) = default;
};

// The symbol of a volatile or trace element. It refers to text that lasts as long as the program
// (the name tables, a literal): an analysis carries fifty of them and is copied many times a step,
// so a copy takes fifty pointers, not fifty strings. Built from a const char* only, never from a
// std::string whose text could go away first.
class TElementName {
 public:
  constexpr TElementName() = default;
  constexpr TElementName(const char* text) : text_(text != nullptr ? text : "") {}
  TElementName(const std::string&) = delete;

  constexpr std::string_view view() const { return text_; }
  constexpr operator std::string_view() const { return text_; }
  std::string str() const { return std::string(text_); }
  constexpr const char* c_str() const { return text_; }
  constexpr size_t size() const { return view().size(); }
  constexpr bool empty() const { return text_[0] == '\0'; }

  // Texts compare by content: the same symbol may come from a table or from a literal.
  friend constexpr bool operator==(TElementName a, TElementName b) {
    return a.text_ == b.text_ || a.view() == b.view();
  }
  friend constexpr bool operator==(TElementName a, const char* b) { return a.view() == b; }
  friend constexpr bool operator==(TElementName a, std::string_view b) { return a.view() == b; }
  friend bool operator==(TElementName a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, TElementName n);

 private:
  const char* text_ = "";
};

// A named amount: a volatile or trace element. A negative value read from a data file means
// "not determined".
struct TElement {
  TElementName name;
  double value = 0;
  friend bool operator==(const TElement&, const TElement&) = default;
};

// One composition: a melt or a mineral. The unit of Val is that of the routine that last wrote it.
struct TAnalysis {
  TAnalysisNumbers Val{};
  TUndetermined Und{};
  std::array<TElement, NVolatiles> Volatiles;
  std::array<TElement, NTraces> Trace_elements;
  std::string Name;
  std::string Phase;
  friend bool operator==(const TAnalysis&, const TAnalysis&) = default;
};

// The numbers of an analysis without its names: what the iterations save and restore (an
// analysis carries fifty element names that need no copying).
struct TAnalysisValues {
  TAnalysisNumbers Val{};
  std::array<double, NVolatiles> Volatiles{};
  std::array<double, NTraces> Traces{};
  void From(const TAnalysis& a) {
    Val = a.Val;
    for (size_t i = 0; i < NVolatiles; ++i) Volatiles[i] = a.Volatiles[i].value;
    for (size_t i = 0; i < NTraces; ++i) Traces[i] = a.Trace_elements[i].value;
  }
  void To(TAnalysis& a) const {
    a.Val = Val;
    for (size_t i = 0; i < NVolatiles; ++i) a.Volatiles[i].value = Volatiles[i];
    for (size_t i = 0; i < NTraces; ++i) a.Trace_elements[i].value = Traces[i];
  }
  // Whether a holds these numbers, bit for bit (0 and -0, and NaNs, differ): a memo key's test.
  bool SameBitsAs(const TAnalysis& a) const {
    if (!SameBits(Val, a.Val)) return false;
    for (size_t i = 0; i < NVolatiles; ++i)
      if (!SameBits(Volatiles[i], a.Volatiles[i].value)) return false;
    for (size_t i = 0; i < NTraces; ++i)
      if (!SameBits(Traces[i], a.Trace_elements[i].value)) return false;
    return true;
  }
  // The number of component c (TComponent of engines/engine_common.h).
  template <class C>
  double& At(const C& c) {
    const size_t i = static_cast<size_t>(c.Index);
    return c.Kind == C::Oxide ? Val[i] : c.Kind == C::Volatile ? Volatiles[i] : Traces[i];
  }
};

struct TPressureSettings {
  double value = 0;  // kbar
  double dPdT = 0;   // bar per degree
  bool Pressure_Grad = false;
  bool Pressure_step = false;
  // (pressure kbar, extent of crystallisation F %) pairs; pair 0 is the start.
  std::array<std::array<double, 2>, 6> steps{};
  friend bool operator==(const TPressureSettings&, const TPressureSettings&) = default;
};

struct TConditions {
  TPressureSettings pressure;
  double temperature = 0;  // degrees Celsius
  double LgfO2 = 0;
  friend bool operator==(const TConditions&, const TConditions&) = default;
};

struct TStopConditions {
  double LastFrac = 0;
  double LastFo = 0;
  double LastTemp = 0;
  double LastCpx = 0;
  double LastPig = 0;
  double LastAn = 0;
  double LastOpx = 0;
  double LastMgO = 0;
  bool StopFrac = false;
  bool StopMgO = false;
  bool StopTemp = false;
  bool StopFo = false;
  bool StopAn = false;
  bool StopCpx = false;
  bool StopOpx = false;
  bool StopPig = false;
  friend bool operator==(const TStopConditions&, const TStopConditions&) = default;
};

struct TMeltInclusions {
  std::string Comments;
  std::string Host_mineral;
  double Host_comp = 0;  // host olivine Fo, %
  double Final_Fe = 0;   // FeO* of the trapped melt, wt%
  friend bool operator==(const TMeltInclusions&, const TMeltInclusions&) = default;
};

// The conditions a data file gives one sample (columns P_kbar, T_C, Fe3Fet, dQFM, ...): each one
// given replaces the setting of the same meaning for that sample only.
struct TSampleConditions {
  std::optional<double> PKbar;   // kbar
  std::optional<double> TC;      // degrees Celsius
  std::optional<double> Fe2Fe3;  // atomic Fe2+/Fe3+ of the melt, held constant
  // log fO2 relative to an oxygen buffer (BufferName: "QFM" or "NNO", the short label)
  std::optional<double> BufferShift;
  std::string BufferName;
  bool Any() const { return PKbar || TC || Fe2Fe3 || BufferShift; }
  bool Redox() const { return Fe2Fe3 || BufferShift; }
  friend bool operator==(const TSampleConditions&, const TSampleConditions&) = default;
};

struct TAssemblage {
  std::vector<TAnalysis> Data;
  std::string Comments;
  std::string Name;
  TConditions Parameters;
  TStopConditions Stop_conditions;
  TMeltInclusions MI_param;
  TSampleConditions FileConditions;
  int current_analysis = 0;
  friend bool operator==(const TAssemblage&, const TAssemblage&) = default;
};

struct TFugacity_control {
  TModelRef ModFor_Fe_Oxidation;
  TModelRef ModFor_S_Oxidation;
  bool Fe3Fo = false;
  bool Fe_ratio = false;
  bool Fe3_separate = false;
  bool buffer = false;
  double A_fe3Fo = 0;
  double B_Fe3Fo = 0;
  double BufShift = 0;
  double Fe2_Fe3_const = 0;
  TModelRef NBuf;
  friend bool operator==(const TFugacity_control&, const TFugacity_control&) = default;
};

struct TOutput_conditions {
  double IntofFrac = 0;
  double IntOfTemp = 0;
  double IntofFo = 0;
  double IntOfPig = 0;
  double IntofCpx = 0;
  double IntOfAn = 0;
  double IntOfOpx = 0;
  bool OutputFrac = false;
  bool OutputFo = false;
  bool OutputAn = false;
  bool OutputCpx = false;
  bool OutputOpx = false;
  bool OutputPig = false;
  bool OutputTemp = false;
  friend bool operator==(const TOutput_conditions&, const TOutput_conditions&) = default;
};

struct TProfileParameters {
  double Cool_int = 0;
  double size = 0;
  double step = 0;
  double Reeq_Perc = 0;
  double Cool_Rate = 0;
  double T_reheat = 0;
  bool DoReheating = false;
  bool PreviousResult = false;
  bool InstantCooling = false;
  int traces_choice = 0;
  std::string AnName;
  friend bool operator==(const TProfileParameters&, const TProfileParameters&) = default;
};

struct TReplenishmentPrameters {
  double Recharge_fraction = 0;
  double Recharge_trigger_MgO = 0;
  double Recharge_trigger_percent = 0;
  double Recharge_trigger_melt_percent = 0;
  double Eruption_fraction = 0;
  bool Use_Recharge_trigger_percent = false;
  bool Use_Recharge_trigger_MgO = false;
  bool Use_Recharge_trigger_melt_percent = false;
  bool Do_Recharge = false;
  friend bool operator==(const TReplenishmentPrameters&, const TReplenishmentPrameters&) = default;
};

struct TAdditionalOlivineModel {
  bool KdConst = false;
  bool KdSD94 = false;
  bool KdFunct = false;
  bool KdToplis = false;
  bool use_Kd_olivine = false;
  double Kd = 0;
  double AForKd = 0;
  double BForKd = 0;
  double CForKd = 0;
  friend bool operator==(const TAdditionalOlivineModel&, const TAdditionalOlivineModel&) = default;
};

struct TParameters {
  TFugacity_control fugacity;
  TOutput_conditions output_conditions;
  TProfileParameters profile_conditions;
  TStopConditions stop_conditions;
  TReplenishmentPrameters replenishment;
  double CalcStep = 0;
  double Taccuracy = 0;
  double Fe3accuracy = 0;
  double LgfO2_accuracy = 0;
  double MinCompParam_Accuracy = 0;
  double Large_T_Error_Threshold = 0;
  double DissolveTrigger_Threshhold = 0;
  double DissolveStepScaleFactor = 0;
  double OxideCalcStepScaleFactor = 0;
  double MinCompParamError_Threshold = 0;
  double DeltaPeritectic_CalcStepScaleFactor = 0;
  double DeltaPeritectic_CalcStep_Threshold = 0;
  double Fluid_Melt_Equilibration_Step = 0;
  double S_Fe_Exchange_step = 0;
  double Sulfide_Dissolution_Threshold_Adjustment = 0;
  bool H2OCotectic = false;
  bool H2Osaturated = false;
  bool Sulfide_saturated = false;
  bool use_LT2004_forFe_in_Plag = false;
  TAdditionalOlivineModel OlivModels;
  TModelRef ModFor_Fluid_Saturation;
  TModelRef ModFor_S_Saturation;
  TModelRef ModFor_SO3_Saturation;
  TModelForDensity ModForDens = TModelForDensity::Lange;
  TModelForViscosity ModForVisc = TModelForViscosity::Bottinga;
  TModelForFeMg_Olivine_Diffusion ModFor_Olivine_FeMg_D = TModelForFeMg_Olivine_Diffusion::Chakraborty_1997;
  friend bool operator==(const TParameters&, const TParameters&) = default;
};

struct TMineralOptions {
  std::string Mineral_Name;
  bool Pressure_correction = false;
  double Pressure_correction_coeff = 0;
  bool H2O_correction = false;
  TModelForH2O_Corrections ModForH2O_corr = TModelForH2O_Corrections::Falloon;
  double H2O_correction_A = 0;
  double H2O_correction_B = 0;
  double H2O_corr_A_poly = 0;
  double H2O_corr_B_poly = 0;
  double H2O_corr_C_poly = 0;
  bool Trace_correction = false;
  double LastT_lim = 0;    // degrees Celsius
  double LastMg_lim = 0;   // melt MgO wt%
  double LastFo_lim = 0;   // Fo at%
  double LastComp_lim = 0; // An or Mg# at%
  bool T_limit = false;
  bool Mg_limit = false;
  bool Fo_limit = false;
  bool Comp_limit = false;
  double Frac_Percent = 0;
  std::array<std::string, NDElements> TraceCalcMethod;
  friend bool operator==(const TMineralOptions&, const TMineralOptions&) = default;
};

using TSetOfMineralOptions = std::array<TMineralOptions, NMinerals>;

// How a data file's CO2 column is read: as ppm, as wt%, or as wt% when all its values are below 5.
enum class TCO2Unit { Auto, Ppm, Wt };

struct TOptions {
  std::string Initial_Dir;
  std::string Saving_Dir;
  std::string Default_prefix;
  std::string User_prefix;
  std::string DatafileName;
  std::string FileToExcel;
  std::string ExportFilePrefix;
  std::string FileWith_D_Values;
  char Delimiter = '\0';
  char CSV_Delimiter = ',';
  char DecimalSeparator = '.';
  bool DataFromFile = false;
  bool ParamsFromFile = false;
  bool ExportFile = false;
  bool WholeFile = false;
  bool SaveDataFileNameWithParams = false;
  bool SaveDsFileNameWithParams = false;
  std::string ReferenceBuffer;
  bool ApplyCorrectionsToALLModels = false;
  bool UseComponentsOnScreen = false;
  bool OutputElementsToFiles = false;
  bool OutputCumulateToFiles = false;
  // Not kept in parameter files: a property of the data file at hand (magmarin --co2-unit).
  TCO2Unit DataCO2Unit = TCO2Unit::Auto;
  friend bool operator==(const TOptions&, const TOptions&) = default;
};

using TDValues = std::array<std::array<double, NDElements>, NMinerals>;
using TSelectedMineralModels = std::array<TModelRef, NMinerals>;

// ---- Name tables (labels keep their leading blanks: lookups compare the whole string) ----
extern const std::array<const char*, NPhases> PhaseNames;
extern const std::array<const char*, NPhases> PhaseShortNames;
extern const std::array<const char*, NMinerals> MineralParameterNames;
extern const std::array<const char*, NOxides> OxideNames;
extern const std::array<const char*, NOxides> CationNames;
extern const std::array<const char*, NOxides> SulfideComponentNames;
extern const std::array<const char*, NVolatiles> VolatileNames;
extern const std::array<const char*, NVolatiles> VolatileColumnNames;
extern const std::array<const char*, NVolatiles> VolatileSpeciesNames;
extern const std::array<const char*, NVolatiles> VolatileSpeciesColumns;
extern const std::array<const char*, NVolatiles> FluidSpeciesColumns;
extern const std::array<const char*, NVolatiles> FluidSpeciesNames;
extern const std::array<const char*, NTraces> TraceElementNames;
extern const std::array<const char*, NTraces> TraceColumnNames;

// ---- Constant tables ----
extern const std::array<double, NOxides> CationMasses;
extern const std::array<double, NOxides> OxygenPerCation;
extern const std::array<double, NTraces> TraceMasses;
extern const std::array<double, NTraces> TraceOxygenPerCation;
extern const std::array<double, NVolatiles> VolatileMasses;
extern const std::array<double, NVolatiles> VolatileOxygen;
extern const std::array<double, NVolatiles> FluidOxygen;
extern const std::array<double, NVolatiles> FluidHydrogen;
extern const std::array<int, NMinerals> SulfideBalanceOxide;  // 1-based oxide position, 0 = none
extern const std::array<double, NMinerals> SulfideBalanceOxygen;
extern const std::array<const char*, NOxides> DefaultComposition;

inline constexpr const char* ApplicationTitle = "Magmarin 4.2.0.1";
inline constexpr const char* ProgramDate = "April 2025";
inline constexpr const char* DefaultOutputPrefix = "Mgm_Otpt";

// Descriptors of earlier parameter and data file layouts: version, oxides, minerals, traces,
// volatiles, trace models, oxidation models, buffers, saturation models, models per mineral 1..15.
using TFileFormatVersion = std::array<int, 24>;
inline constexpr int NFileFormatVersions = 10;
extern const std::array<TFileFormatVersion, NFileFormatVersions> FileFormatVersions;

// Sulfide, fluid and sulfate form by saturation: they have no liquidus temperature of their own.
inline bool IsSaturationPhase(int phase) { return phase == phSulfide || phase == phFluid || phase == phSulfate; }

// Position lookups on the name tables; -1 when the exact label is absent.
int PhaseIndex(std::string_view phaseName);  // 0..15
int OxideIndex(std::string_view label);      // 0..11
int VolatileIndex(std::string_view symbol);  // 0..6
int TraceIndex(std::string_view symbol);     // 0..42

// The template analysis: all zero, element names filled in, no name or phase.
const TAnalysis& EmptyAnalysis();
// The template assemblage with default conditions and no phases.
TAssemblage MakeEmptyAssemblage();

}  // namespace magmarin
