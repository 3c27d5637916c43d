// What the window checks before a calculation starts, once for every sample it would calculate,
// and what it does about the tables of an earlier run under the same names. The checks are those
// with which the engines refuse a sample (a melt with H2O or CO2 needs a fluid model, one with
// sulfur sulfide and sulfate models, ...): found before the start, they are listed together, naming
// the samples, instead of one message box per sample after it.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "results/provenance.h"

namespace magmarin::ui {

struct TRunProblem {
  enum class TKind {
    Blocking,       // nothing can start until it is set
    MissingModels,  // the run can go on without those minerals (their volatiles are left out)
    Note,           // the run can go on; the samples named are skipped
  };
  TKind Kind = TKind::Blocking;
  std::string Text;           // in plain words, naming the samples and the grid row to set
  std::vector<int> Minerals;  // the rows of the models grid (1..15) that set it right
};

// The problems a run of calculationOption would meet with these samples (the starting melt, or
// every sample of the data file as the run would take it) under the context's settings. Empty when
// nothing stands in the way.
std::vector<TRunProblem> CheckRunStart(const TContext& ctx, const std::string& calculationOption,
                                       const std::vector<TAssemblage>& samples);

// "Go on without" the minerals of the MissingModels problems: the run's copies of the samples lose
// the volatiles that need those minerals (H2O and CO2 without a fluid model, sulfur without
// sulfide or sulfate models) and the saturation switches that need them are switched off. Returns
// the lines the report opens with to say so; empty when nothing was left out.
std::vector<std::string> LeaveOutMissingPhases(const std::vector<TRunProblem>& problems,
                                               TParameters& parameters, std::vector<TAssemblage*> samples);

// The oxide total a run takes: from 95 to 105 wt% (an analysis outside it is mistyped, or in other
// units, and a run would normalise it into a melt it never was). Hydrous melts count their H2O.
inline constexpr double LeastMeltTotal = 95, LargestMeltTotal = 105;
// The sum of the determined oxides, wt%.
double OxideTotal(const TAnalysis& melt);
// Whether a run takes this melt: the oxide total, or the oxide total with the melt's H2O, lies in
// LeastMeltTotal..LargestMeltTotal.
bool MeltTotalAccepted(const TAnalysis& melt);

// "a, b, c and 3 more": sample names for a message.
std::string SampleList(const std::vector<std::string>& names, std::size_t shown = 8);

// ---- The tables of an earlier run ----

// The tables already under a run's export prefix (those the run would delete), by full name.
std::vector<std::string> EarlierTables(const std::string& exportPrefix);
// What the tables a run replaces become: NAME + ".previous", kept until a later run under the same
// prefix replaces its tables again (its run file too). Earlier ".previous" files of the prefix go
// first. Returns the names kept; error names a file that could not be moved (it is then replaced).
inline constexpr const char* PreviousSuffix = ".previous";
std::vector<std::string> KeepEarlierTablesAsPrevious(const std::string& exportPrefix, std::string& error);

// How long after a start the start button stays a greyed "Interrupt calculations": the second
// press of a double click must not end the run it started.
inline constexpr int InterruptArmMilliseconds = 1000;
// The first of User_prefix (or Default_prefix) + "_2", "_3", ... under which a run of this kind
// finds no tables: the options of a run that keeps the earlier tables.
TOptions NumberedOutput(const TOptions& options, const std::string& kind);
// What the run file beside earlier tables says of that run (its input line), empty when none.
std::string EarlierRunInput(const std::string& exportPrefix);

}  // namespace magmarin::ui
