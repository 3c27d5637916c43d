// Melt liquidus association (the "MLA" calculation): for one melt, or every sample of a data file,
// the liquidus temperature and the equilibrium mineral of every mineral–model pair the user ticked,
// each with a melt redox state consistent with its temperature; the melt checked for fluid,
// sulfide and sulfate saturation at the liquidus; the H2O of an olivine–plagioclase cotectic and
// the pressure of an olivine–clinopyroxene cotectic (Danyushevsky 2001 models); and the fluid
// saturation pressure of the melt under every fluid-saturation model.
//
// Units inside the worker: the melt in element form (gram-atoms per 100 g), temperatures in kelvin,
// the assemblage pressure in bar. Reports and tables show degrees Celsius and kbar.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/model.h"
#include "engines/calc_thread.h"
#include "engines/melt_worker.h"
#include "results/tables.h"

namespace magmarin {

// Where the worker appends its table rows; the controller creates the files and their headers.
struct TMLATables {
  TMLATableLayout Layout;
  TResultTable* Main = nullptr;
  TResultTable* Elements = nullptr;
};

// The "MLA" calculation for the controller: report header and tables "_MLA", one TMLAThread per
// analysis.
std::unique_ptr<TCalculationEngine> MakeMLAEngine();

// The report header of a run (models, corrections, redox, saturation, pressure, D table).
std::vector<std::string> MLARunHeader(const TRegistry& registry, const TAssemblage& start);

class TMLAThread : public TMeltWorker {
 public:
  // The worker runs on the models and run state of Registry, the private registry of its run.
  explicit TMLAThread(TRegistry& Registry);
  ~TMLAThread() override;
  TMLAThread(const TMLAThread&) = delete;
  TMLAThread& operator=(const TMLAThread&) = delete;

  // The controller's entry: the run's tables take the data rows, then Run().
  void Execute(TCalculation& run) override;
  // The body for Current_Assemblage; report lines, a table row (when Tables is set) and Record.
  void Run();

  // Where the data rows go (optional; the controller writes the headers).
  TMLATables* Tables = nullptr;

  std::string NewLine;
  std::string NewLine_Min;        // mineral-set short names, one cell per reported pair
  std::string NewLine_Mod;        // model short names
  std::string NewLine_T;          // temperatures, degrees C
  std::string NewLine_CompParam;  // composition-parameter labels
  std::string NewLine_Comp;       // composition parameters x 100
  std::string ResLine;            // the result cells of the table row, each ended by CSV_Delimiter
  int ModelCnt = 0;
  double MinCompParam = 0;  // fraction
  double H2Ocalc = -1;      // melt H of the Olv-Plg cotectic, gram-atoms per 100 g; -1 = none
  double Pcalc = -1;        // pressure of the Olv-Cpx cotectic, kbar; -1 = none
  TParameters Param;

  // The result of the analysis: what the report printed and the table row holds.
  const TMLARecord& Record() const { return record_; }
  // The liquidus temperature of the melt (the highest corrected temperature), K; 0 when no model
  // gave one.
  double LiquidusTemperature() const { return liquidusFound_ ? LiquidusT : 0; }
  // The melt after the redox, fluid, sulfide and sulfate adjustments, element form.
  const TAnalysis& SaturatedMeltComposition() const { return SaturatedMelt; }
  bool FluidSaturatedMelt() const { return FluidSaturated; }

 private:
  // ---- steps of an analysis ----
  bool SelectModels();
  void PrepareMelt();
  // Keeps the melt's H2O and the pressure the corrections of the liquidus temperatures read.
  void ComputeCorrections();
  // The corrections of the liquidus of model k of mineral m for the melt's H2O and the pressure as
  // ComputeCorrections kept them.
  TLiquidusCorrections CorrectionsOf(int m, int k) const;
  void CalcLiquidusT(int m, int k, const TLiquidusCorrections& corrections);
  void GetFe2Fe3_S6(int m, int k);
  void RunSaturationLoop();
  // The pressure of the run set to the melt's own fluid saturation pressure at its liquidus there
  // (TRunState::MLAAtSaturationPressure).
  void SettleAtSaturationPressure();
  void CheckFluidSaturation();
  void CheckSulfurSaturation();
  void WriteMeltLines();
  void PairResults();
  void PairResult(int m, int k, TMLARecord::TPairResult& pair);
  void CotecticInputs(int m, TModel& model);
  void SummaryLines();
  void SaturationPressures();
  void EndOfAnalysis();
  void WriteRow();
  void FailedRow(const std::string& why);

  // ---- helpers ----
  TModel& Model(int m, int k) const { return *Registry.MineralSet(m).At(k); }
  bool Selected(int m, int k) const {
    return ModelSelection[static_cast<size_t>(m)][static_cast<size_t>(k)] != 0;
  }
  void Deselect(int m, int k) { ModelSelection[static_cast<size_t>(m)][static_cast<size_t>(k)] = 0; }
  // Notes why a pair or a saturation check has no result: the output pane and the row's note.
  void Note(const std::string& text);
  // A model's answer outside its calibration (text as a table's cell gives it, "" for none): the
  // row's Warning, a line of the report and a warning on the run's channel.
  void AddWarning(const TModel& model, const std::string& text);

  // Working state of one analysis.
  std::array<std::vector<char>, NPhases> ModelSelection;  // [mineral][position]
  std::array<std::vector<char>, NPhases> Ticked;          // the ticks at the start
  // Where each model's redox settle ended for this analysis's melt (its saturation loop and its row
  // settle the same melt again), and whether the settle under way has said nothing so far.
  std::array<std::vector<TSettledRedox>, NPhases> settled_;
  bool settleQuiet_ = true;
  TSetOfMineralOptions Mineral_Options;
  double correctionP_ = 0;    // bar
  double correctionH2O_ = 0;  // wt%
  TAnalysis InitialMelt;
  TAnalysis SaturatedMelt;
  double LiquidusT = -10000;
  bool liquidusFound_ = false;
  double liquidusLgfO2_ = -1000;  // the melt's log fO2 at the liquidus, as the table gives it
  TModel* CurrentModel = nullptr;
  double ModelT = 0;
  double CorrectedT = 0;
  bool FluidSaturated = false;
  bool SulfideSaturated = false;
  bool SulfateSaturated = false;
  double T_Ol1bar = -1;
  double T_Cpx1bar = -1;
  bool OlivineDanyushevsky = false;
  bool PlagioclaseDanyushevsky = false;
  bool CpxDanyushevsky = false;
  TAnalysis enteredMelt_;
  bool meltReported_ = false;  // record_.Melt holds the adjusted melt
  TMLARecord record_;
  std::vector<std::string> notes_;
  std::vector<TCalibrationLine> warningLines_;  // AddWarning's lines, said at the end of the sample
  std::set<std::string> noted_;
  // The liquidus is being worked out at trial pressures: no notes, no degassing.
  bool probing_ = false;
  TMLATables ownTables_;
};

}  // namespace magmarin
