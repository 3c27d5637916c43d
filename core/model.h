// The model framework: the TModel base class every published model derives from, the ordered
// model sets, the name-keyed buffer map, the registry that owns them, and the run state that
// the models of one registry share.
#pragma once

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/declarations.h"
#include "core/memo.h"
#include "core/user_channel.h"

namespace magmarin {

class TRegistry;
class TModel;

// The sulfide that last coexisted with a melt (core/memo.h): what the sulfide model read, and what
// it gave.
struct TSulfideKey {
  const TModel* Model = nullptr;
  double T = 0, P = 0, Accuracy = 0;
  std::string Name;  // the sample's, which names the sulfide analysis
  TAnalysisValues Melt;
  TUndetermined Und{};
};
struct TSulfideAnswer {
  bool Found = false;  // the model wrote a sulfide
  TAnalysis Sulfide;
  std::string Message;  // the model's message
};

// What the trace models need to know of the running calculation for their mass balance: which
// calculation runs ("Fractional", "Reverse", "MLA", "IronLoss", "Profile_IC", "Profile_CR") and,
// for the forward calculation, the amounts of melt (index 0) and of each mineral (1..15) in the
// magma as fractions of the system. The engine fills it; any other option is treated as a
// calculation on an infinitesimal amount of mineral, like "MLA".
struct TTraceMassBalance {
  std::string CalculationOption;
  TMineralsNo0Double per_eq{};
};

// The values one calculation works on. Each registry (the interactive one of a context, or the
// private one of a running calculation) owns exactly one, so parallel runs share nothing.
struct TRunState {
  TParameters ThreadParameters;
  TOptions ThreadOptions;
  TSetOfMineralOptions MineralOptions;
  TSelectedMineralModels SelectedMineralModels;
  TDValues DValues{};
  std::vector<int> TraceIndices;     // 1-based trace positions included, ascending
  std::vector<int> VolatileIndices;  // 1-based volatile positions included, ascending

  bool DebugLogEnabled = false;
  bool IgnoreTemperatureWarnings = false;
  bool IgnorePressureWarnings = false;

  double CurrentLgfO2 = -1000;  // log fO2 of the melt last computed by the running engine
  // Temperature searches that found no root in their bracket and fell back on one of its bounds
  // (NoTemperatureSolution), counted: a liquidus answer tells by it whether its temperature is a
  // liquidus (TMeltEquilibrium::Liquidus), also when the search was that of an inner model.
  long TemperatureNoRoots = 0;
  // Searches and iterations may give back the answer they kept for the same inputs (core/memo.h);
  // false works every question out, for the tests that compare the two.
  bool Memos = true;
  // Answers the memos gave back, by kind (TMemoKind of core/memo.h): the tests check they were used.
  std::array<long, NMemoKinds> MemoHits{};
  // The last coexisting sulfide (TModelSulfurSaturation::CoexistingSulfide).
  TMemo<TSulfideKey, TSulfideAnswer> CoexistingSulfide;
  // The parameters of the running calculation as its worker holds them (its redox setting after
  // its start-up changes); null when no worker runs. Set and cleared by the worker.
  const TParameters* WorkerParam = nullptr;
  std::string CalcErrorMessage;
  double MeltDensity = 0;           // g/cm3
  double MeltThermalExpansion = 0;  // 1/K; written by the Nelson & Carmichael density only
  double MeltLnViscosity = 0;       // ln of the viscosity in poise
  double CotecticTGap = 0;
  TTraceMassBalance TraceMassBalance;
  // The result tables are written in their tidy form (results/tables.h), chosen by the front end.
  bool TidyTables = false;
  // The tidy tables also give the melt normalised free of volatiles ("_anhydrous" columns).
  bool AnhydrousColumns = false;
  // The melt liquidus association takes each sample at its own fluid saturation pressure under
  // ThreadParameters.ModFor_Fluid_Saturation, in place of the pressure of the settings.
  bool MLAAtSaturationPressure = false;
  // A starting melt that holds more volatiles than it dissolves at the pressure (more H2O and CO2
  // than the fluid saturation, more S than the sulfide or sulfate saturation): the excess is taken
  // out (Degas, as the program always did), the sample is refused (Refuse), or the melt keeps it and
  // the phase forms in the first step (Keep). Chosen by the front end.
  enum class TOversaturatedStart { Degas, Refuse, Keep };
  TOversaturatedStart OnOversaturated = TOversaturatedStart::Degas;

  // Where lines and questions go; never null (a silent channel unless a front end sets one).
  IUserChannel* UI = nullptr;
  // Set by the front end to stop a calculation; polled between steps.
  std::atomic<bool>* Terminated = nullptr;

  bool IsTerminated() const { return Terminated != nullptr && Terminated->load(); }
};

// The melts and conditions a model was calibrated on, as its source paper states them or, where
// the paper gives none, as the range of its published calibration data. A bound that is not known
// is NaN ("not stated"). Oxides are wt% of the melt free of volatiles, H2O wt% of the whole melt,
// P in kbar, T in degrees C.
enum class TCalibrationVariable { SiO2, MgO, Alkalis, P, T, H2O };
inline constexpr int NCalibrationVariables = 6;

struct TCalibrationBounds {
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  bool Stated() const { return min == min || max == max; }  // NaN compares unequal
};

struct TCalibrationRange {
  // Where the bounds come from.
  enum class TBasis {
    NotStated,  // no bound is recorded for this model
    Paper,      // the source paper's own statement of where the model holds
    Data,       // the range of the calibration data as the paper publishes them
    Domain,     // the paper names the melts it is for (e.g. "mafic"); the bounds are that class's
    Tested,     // no source bounds it: the 5th to 95th percentiles of the shipped experiments it
                // answered in magmarin validate, not a published calibration
  };
  std::array<TCalibrationBounds, NCalibrationVariables> Bounds{};
  TBasis Basis = TBasis::NotStated;
  std::string Source;  // author, year, journal and where in the paper
  // Tested: how many experiments the model answered and its RMSE of their temperatures (degrees C).
  int TestedN = 0;
  double TestedRMSE_C = std::numeric_limits<double>::quiet_NaN();
  const TCalibrationBounds& operator[](TCalibrationVariable v) const {
    return Bounds[static_cast<size_t>(v)];
  }
  TCalibrationBounds& operator[](TCalibrationVariable v) { return Bounds[static_cast<size_t>(v)]; }
};

// Base of every model. Temperatures through the interface are kelvin; pressures in the
// conditions of an assemblage are kbar and a model converts as it needs.
class TModel {
 public:
  TModel() = default;
  virtual ~TModel() = default;
  TModel(const TModel&) = delete;
  TModel& operator=(const TModel&) = delete;

  std::string SName;
  std::string SNameShort;
  // The name the model went by before its spelling was mended (empty for most): parameter files
  // and command lines that still give it find the model.
  std::string SNameFormer;
  bool BInCalculations_MLA = false;
  bool BInCalculations_M_Oxidation = false;
  bool BinUseDefault = false;
  std::string SError_Message;
  TModel_type type_id = TModel_type::Mineral_Melt;
  double Taccur = 0.01;
  double aBuf = 0, bBuf = 0, cbuf = 0;
  double Pressure_Calc_Precision = 0;
  double Sulfide_Dissolution_Threshold = 0;
  std::string Error_Message1;
  bool Flag_FindSolution = false;
  bool pressure_allow = false;
  bool h2o_allow = false;
  bool trace_allow = false;
  std::array<bool, NPhases> Phases{};
  std::array<bool, NDElements> Traces_Set{};
  std::array<bool, NComponents> Majors_Set{};
  // What engines ask a model instead of recognising it by its name: the model holds only from
  // 100 bar up and needs at least 10 ppm CO2 in the melt at fluid saturation (VolatileCalc), so an
  // engine keeps the pressure at or above 100 bar and stops a melt that degasses below 10 ppm CO2.
  bool needs_100bar_and_10ppm_CO2 = false;
  // The mineral's Cr2O3 follows its own composition (its Mg#), not the melt's Cr2O3 (Danyushevsky
  // 2001 olivine and clinopyroxene): a forward step cannot steer it through the melt, so its
  // consistency loop leaves Cr2O3 out.
  bool mineral_Cr_not_from_melt = false;
  // A trace model whose messages are warnings: a volatile it books does not abort the calculation
  // when it leaves a message (Ding et al 2023).
  bool messages_are_warnings = false;
  // An oxygen buffer that keeps the melt practically free of ferric iron ("Fe3=0"): it gives no
  // oxygen fugacity worth reporting.
  bool leaves_no_ferric_iron = false;
  // The melts and conditions of the model's calibration (models/calibration.h checks a melt
  // against them). h2o_allow says whether the model reads the melt's H2O.
  TCalibrationRange Calibration;
  const TCalibrationRange& CalibrationRange() const { return Calibration; }
  // A fluid model names the fluid-saturation model (of SaturationModels) built on its equations;
  // choosing the fluid model chooses that saturation model with it. Empty for other models.
  std::string SaturationCounterpart;

  // Slot 1: liquidus temperature (K) of the model's mineral for the melt of Assemblage. Under the
  // root-search protocol (Flag_FindSolution true) T holds a trial temperature and receives the
  // residual of the equilibrium condition.
  virtual void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T);
  // True when the liquidus Get_Temperature gives is a function of the melt and the pressure alone
  // (not of the run state or of earlier calls): the same melt gives the same answer back.
  virtual bool LiquidusDependsOnMeltOnly() const { return false; }
  // True when T, as Get_Temperature gave it, is the bound a search returns when its bracket holds no
  // root, not a liquidus. Asked after every liquidus: a virtual call, where a cast to the searching
  // models cost a tenth of a forward step.
  virtual bool SearchBound(double /*T*/) const { return false; }
  // Slot 2: the mineral in equilibrium with the melt at T (K), written into Assemblage; minal
  // receives its characteristic parameter (Fo, An, Mg#, ...).
  virtual void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal);
  // Slot 3: partitioning of one trace or volatile element.
  virtual void get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                         const std::string& element, double calc_step);
  // Slot 4: H2O content of the melt.
  virtual void getMeltH2O(const TAssemblage& Assemblage, double T, double& H2O);
  // Slot 5: melt and fluid volatile contents at fluid saturation.
  virtual void get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt,
                                         double& per_fluid, int fluid_requested);
  // Slot 6: fluid saturation pressure (bar).
  virtual void Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press);
  // Slot 7: sulfur content at sulfide or sulfate saturation.
  virtual void getMeltS(const TAssemblage& Assemblage, double T, double P, double& S);

  // log10 fO2 of an oxygen buffer at Temp (K) and Pressure (bar), shifted by BufShift.
  double getLgfO2FromBuffer(double BufShift, double Temp, double Pressure) const;

  // The registry that owns this model, and the run state shared by its models.
  TRegistry* Owner = nullptr;
  TRunState& State() const;
  IUserChannel& UI() const;
};

// A model whose equations are not available in this build: the operations its family implements
// raise the model error naming it, so no caller ever receives a made-up number.
class TModelNotAvailable : public TModel {
 public:
  void Get_Temperature(const TAssemblage&, const std::string&, double&) override;
  void Get_Mineral_Composition(TAssemblage&, double, double&) override;
  void get_Trace(TAssemblage&, double, double, double&, const std::string&, double) override;
  void getMeltH2O(const TAssemblage&, double, double&) override;
  void get_Melt_Volatiles_at_Sat(TAssemblage&, double, double&, double&, int) override;
  void Get_Sat_Pressure(const TAssemblage&, double, double&) override;
  void getMeltS(const TAssemblage&, double, double, double&) override;
  std::string NotAvailableText() const;

 private:
  [[noreturn]] void RaiseGetT();
  [[noreturn]] void RaiseGetComposition();
};

// An ordered, owning list of models with name lookups.
class TSetOfModels {
 public:
  TSetOfModels() = default;
  TSetOfModels(std::string name, std::string nameShort)
      : SName(std::move(name)), SNameShort(std::move(nameShort)) {}
  virtual ~TSetOfModels() = default;

  std::string SName;
  std::string SNameShort;
  std::vector<std::unique_ptr<TModel>> OModels;

  // First model whose SName equals model_name exactly (case-sensitive), or nullptr.
  TModel* getByName(const std::string& model_name) const;
  // First model whose SNameShort equals model_name exactly (trailing blanks included), or nullptr.
  TModel* getByNameShort(const std::string& model_name) const;
  // Last model in list order whose BinUseDefault is set, or nullptr.
  TModel* getDefaultModel() const;
  int Count() const { return static_cast<int>(OModels.size()); }
  TModel* At(int index) const { return OModels.at(static_cast<size_t>(index)).get(); }
  int IndexOf(const TModel* model) const;
};

// Parallel key and value lists; keys compare ignoring letter case, duplicates allowed (the first
// one wins a lookup).
class THash {
 public:
  void add(const std::string& key, std::unique_ptr<TModel> val);
  void addModel(std::unique_ptr<TModel> val);
  int Getcount() const { return static_cast<int>(SKeys.size()); }
  TModel* getItem(const std::string& key) const;
  void setItem(const std::string& key, std::unique_ptr<TModel> val);
  TModel* getItemByIndex(int index) const;
  void setItemByIndex(int index, std::unique_ptr<TModel> val);
  const std::string& KeyAt(int index) const { return SKeys.at(static_cast<size_t>(index)); }
  int IndexOf(const TModel* model) const;

 private:
  int FindKey(const std::string& key) const;
  std::vector<std::string> SKeys;
  std::vector<std::unique_ptr<TModel>> SVals;
};

// Every model of the program in its fixed order, with the run state its models share. The
// content is added by the model layer (BuildRegistry); this class only holds and looks up.
class TRegistry {
 public:
  TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  std::array<std::unique_ptr<TSetOfModels>, NMinerals> MineralModels;  // index = mineral - 1
  TSetOfModels SaturationModels;
  TSetOfModels OxidationModels;
  THash BufferModels;
  TSetOfModels TraceModels;
  TRunState State;

  // Appends a model to a list and makes this registry its owner.
  TModel* Add(TSetOfModels& set, std::unique_ptr<TModel> model);
  TModel* AddBuffer(std::unique_ptr<TModel> model);

  TSetOfModels& MineralSet(int mineral) const { return *MineralModels.at(static_cast<size_t>(mineral - 1)); }

  // Model references (TModelRef) are list + position, so the same reference works on any
  // registry built in the fixed order.
  TModel* Resolve(const TModelRef& ref) const;
  TModelRef RefOf(const TModel* model) const;

  // The default model of a kind: the saturation or oxidation set is walked in order and a later
  // match replaces an earlier one.
  TModelRef DefaultOfType(const TSetOfModels& set, TModelList list, TModel_type type) const;
  TModelRef DefaultBuffer() const;

  // Copies the user-changeable flags of another registry's models (the MLA ticks and oxidation
  // marks), as a calculation does when it takes its private registry.
  void CopyFlagsFrom(const TRegistry& other);

  // Calls f(list, position, model) for every model in registry order.
  template <typename F>
  void ForEachModel(F&& f) const {
    for (int m = 0; m < NMinerals; ++m)
      for (int i = 0; i < MineralModels[m]->Count(); ++i) f(m, i, MineralModels[m]->At(i));
    for (int i = 0; i < SaturationModels.Count(); ++i)
      f(static_cast<int>(TModelList::Saturation), i, SaturationModels.At(i));
    for (int i = 0; i < OxidationModels.Count(); ++i)
      f(static_cast<int>(TModelList::Oxidation), i, OxidationModels.At(i));
    for (int i = 0; i < BufferModels.Getcount(); ++i)
      f(static_cast<int>(TModelList::Buffer), i, BufferModels.getItemByIndex(i));
    for (int i = 0; i < TraceModels.Count(); ++i)
      f(static_cast<int>(TModelList::Trace), i, TraceModels.At(i));
  }

 private:
  TSilentChannel silent_;
};

}  // namespace magmarin
