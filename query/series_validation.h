// Whole forward runs against published crystallisation series: one starting melt crystallised in
// the laboratory at a series of temperatures (fixed pressure, H2O and oxygen buffer), each run with
// its phase assemblage, melt fraction and quenched glass. Each series is run forward under a model
// set, in its mode (crystals kept, or fractional from its first bulk), down to its coolest
// experiment, and the run's path is compared with each experiment at the experiment's temperature:
// the glass, the melt fraction and the temperatures at which phases appear.
//
// Units: temperatures in degrees C, pressures in kbar, compositions in wt%, melt fractions in % of
// the charge (of the step's starting material in a fractional series).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "query/run.h"
#include "query/validation.h"

namespace magmarin::query {

// The glass columns of a series file, in this order: the oxides free of volatiles (total iron as
// FeOt), then H2O.
inline constexpr std::size_t NSeriesOxides = 12;
const std::array<const char*, NSeriesOxides>& SeriesOxideNames();
// SiO2 ... K2O: the oxides the liquid's RMSE is taken over.
inline constexpr std::size_t NLiquidRmseOxides = 9;
inline constexpr std::size_t SeriesH2O = 11;  // position of H2O in the series' oxides

// One experiment of a series, as series.csv gives it; NotGiven (NaN) where a cell is empty.
struct TSeriesExperiment {
  std::string Run;
  int Line = 0;  // where its row starts in series.csv
  double T_C = NotGiven;
  double DlogfO2 = NotGiven;                  // from the series' buffer, log units
  std::vector<std::string> Phases;            // the phases besides the liquid ("ol", "plag", ...)
  double MeltPct = NotGiven;                  // melt fraction, % of the charge
  std::array<double, NSeriesOxides> Glass{};  // as analysed, wt% (NotGiven: not analysed)
};

// A starting material of a series: the one bulk of an equilibrium series, or that of the runs of
// one step of a fractional series.
struct TSeriesBulk {
  int Line = 0;
  std::vector<std::string> Runs;  // the runs it applies to; empty: all
  // The oxides free of volatiles with total iron as FeOt (FeO + Fe2O3 as FeO where the file gives
  // those), then H2O; an empty cell reads 0.
  std::array<double, NSeriesOxides> Oxides{};
  bool H2OGiven = false;
};

struct TSeries {
  std::string Id, Citation, Reference, Mode, StartingMaterial;
  bool Fractional = false;
  double P_kbar = NotGiven;
  std::string H2OText;  // the H2O_bulk_wt cell: a number or a word ("nominally anhydrous")
  std::string Buffer;   // the fO2_buffer cell
  std::vector<TSeriesExperiment> Experiments;  // in file order
  std::vector<TSeriesBulk> Bulks;              // in file order; the first starts the run
};

// Reads series.csv and bulk.csv of a folder (the columns of the shipped files,
// data/experiments/series/README.md). False with `error` naming the file, line and column of the
// first fault: a required column missing, a cell that is no number or outside its range, a series
// whose rows disagree on its conditions, a series without a bulk or a bulk without a series.
bool ReadSeries(const std::string& folder, std::vector<TSeries>& out, std::string& error);
// The same from the texts of the two files, named seriesName and bulkName in messages.
bool ParseSeries(const std::string& seriesText, const std::string& seriesName, const std::string& bulkText,
                 const std::string& bulkName, std::vector<TSeries>& out, std::string& error);

// The phases a series' file names that the program has no model for (amphibole, garnet, biotite):
// a run cannot follow a series past their appearance.
bool PhaseModelled(const std::string& phase);

// The conditions of a series' forward run, from its file.
struct TSeriesConditions {
  bool Fractional = false;
  double P_kbar = 0;
  std::string Buffer;                        // "QFM" or "NNO"
  double Shift = 0;                          // log units from Buffer
  double StopT_C = 0;                        // the coolest experiment
  std::array<double, NSeriesOxides> Melt{};  // the first bulk
  // How the file's words were read, for the user ("C-CO (graphite capsule) read as QFM-2").
  std::vector<std::string> Notes;
};
// The buffer: the series' own (QFM, NNO) shifted by the median dlogfO2 of its runs; a capsule's
// buffer read as documented in data/experiments/series/README.md (Re-ReO2 as NNO+2, graphite C-CO
// as QFM-2) where no run gives its offset. H2O: that of the first bulk, else the number of
// H2O_bulk_wt, else 0 ("nominally anhydrous").
TSeriesConditions SeriesConditions(const TSeries& series);

// The options of `magmarin run --calc fractional --tidy` that run a series under a set's options:
// the melt, the pressure, the buffer, the crystals kept (--frac MINERAL=0 for each of `minerals`,
// the set's crystallising minerals, in an equilibrium series), the stop at the coolest experiment
// and a row every degree.
std::vector<std::string> SeriesRunOptions(const TSeriesConditions& conditions,
                                          const std::vector<int>& minerals);

// The run options refused in a set: the series sets them itself.
bool SeriesOwnOption(const std::string& option);

// A set of models: a name and the options of `magmarin run` it takes (--minerals, --model,
// corrections, ...).
struct TSeriesSet {
  std::string Name;
  std::vector<std::string> Options;
};

// The context of a run with the program's defaults and the options of `magmarin run` given (the
// front end parses them as `magmarin run` does). Raises TSettingError naming what it refused.
using TRunContextMaker = std::function<std::unique_ptr<TContext>(const std::vector<std::string>& options)>;

// One series under one set.
struct TSeriesRow {
  std::string Set, Series, Citation, Mode;
  double P_kbar = NotGiven;
  int N = 0;            // experiments compared
  std::string Outcome;  // "completed", or why the run ended
  double Liquidus_exp_C = NotGiven, Liquidus_model_C = NotGiven;
  // RMSE of MgO, SiO2, Al2O3, FeOt, CaO, then of all oxides SiO2 ... K2O together (the glass and
  // the model's melt normalised free of volatiles), then of the melt fraction.
  std::array<double, 5> RMSE_oxide{};
  double RMSE_liquid = NotGiven, RMSE_melt = NotGiven;
  double Phase_in_MAE_C = NotGiven;
  std::string Not_modelled;  // "amph+gt"
  std::string Command;       // the `magmarin run` command line of the model path
};
// The oxides of TSeriesRow::RMSE_oxide, as positions in SeriesOxideNames().
const std::array<std::size_t, 5>& SeriesRmseOxides();

// One experiment against the run's path.
struct TSeriesResidual {
  std::string Set, Series, Run;
  double T_C = NotGiven;
  double Melt_pct_exp = NotGiven, Melt_pct_model = NotGiven;
  std::string Phases_exp, Phases_model;  // "liq+ol+plag"
  // The glass and the model's melt at T_C: the oxides free of volatiles normalised to 100 over
  // those the glass gives; H2O as analysed and as the model's melt holds it. NotGiven where not
  // analysed; the model's also past the run's end and after a phase the program has no model for.
  std::array<double, NSeriesOxides> Exp{}, Model{};
  bool Compared = false;
};

// The temperature at which a phase appears.
struct TSeriesPhase {
  std::string Set, Series, Phase;
  double T_in_exp_C = NotGiven;  // midpoint between the coolest run without it and the hottest with it
  double T_in_exp_bracket_C = NotGiven;  // half of that interval
  double T_in_model_C = NotGiven;        // the first row of the path that holds it
};

// The path of a forward run as the comparison reads it: the rows of its tidy main table.
struct TSeriesPath {
  // The melt: % of the melt and the crystals formed (in the magma and the cumulate), 100 - F_pct.
  std::vector<double> T_C, MeltPct;
  std::vector<std::array<double, NSeriesOxides>> Melt;  // FeOt = FeO + Fe2O3 as FeO
  std::vector<std::vector<std::string>> Phases;         // in the series' names
};
struct TSeriesValidation {
  std::vector<TSeriesSet> Sets;
  std::vector<TSeriesRow> Table;   // per set in order, per series in file order
  std::vector<TSeriesPath> Paths;  // the run of each row of Table
  std::vector<TSeriesResidual> Residuals;
  std::vector<TSeriesPhase> Phases;
};

// Reads a forward run's tidy main table, its cells as written (the table a user gets of the same
// run). Phases: a mineral in the magma, or one whose cumulate grew since the row before.
TSeriesPath ReadSeriesPath(const TRunResult& run);

// Compares one series with the path of its run (rows "Set", "Series" and "Command" left empty
// for the caller).
void CompareSeries(const TSeries& series, const TSeriesPath& path, TSeriesRow& row,
                   std::vector<TSeriesResidual>& residuals, std::vector<TSeriesPhase>& phases);

// Every series under every set: each run made by makeContext from the set's options and the
// series' (SeriesRunOptions; a hydrous series under a set without a fluid model also takes the
// program's default fluid model), jobs runs side by side. interrupted, asked now and then, stops the
// runs under way (their rows say so).
TSeriesValidation ValidateSeries(const std::vector<TSeries>& series, const std::vector<TSeriesSet>& sets,
                                 const TRunContextMaker& makeContext, int jobs,
                                 const std::function<bool()>& interrupted = {});

}  // namespace magmarin::query
