// What a run records about how it was made, so that a report or a table can be traced back to
// its settings: the program version, the command line, the data file and sample (or where the melt
// came from) and every setting that differs from the program's defaults. The report opens with
// these lines and the file PREFIX + "_run.txt" beside the tables holds them.
#pragma once

#include <string>
#include <vector>

#include "core/model.h"
#include "results/param_file.h"

namespace magmarin {

inline constexpr const char* RunFileSuffix = "_run.txt";

// One setting of a parameter set: its path in the records ("Parameters.fugacity.BufShift",
// "Olivine.D.Ni") and its value as text (numbers in their shortest exact form, models by name).
struct TSettingEntry {
  std::string Path;
  std::string Value;
};

// Every setting of a parameter set, in the order of the parameter file.
std::vector<TSettingEntry> SettingEntries(const TParameterSet& set, const TRegistry& registry);

// "path = value (default value)" for each setting of `run` that differs from `defaults`. Left out:
// the melt itself with the elements followed because it holds them, where the tables go and which
// data file is read, which the provenance names on lines of their own (and the stop conditions of
// the starting assemblage, a copy of those of the parameters).
std::vector<std::string> ChangedSettings(const TParameterSet& defaults, const TParameterSet& run,
                                         const TRegistry& registry);

struct TRunProvenance {
  std::string Program;                // "Magmarin 4.2.0.1 (April 2025)"
  std::string CommandLine;            // as typed, arguments quoted for a shell where they need it
  std::string Input;                  // "Data file: ..., sample \"S-1\"", "Melt: ..."
  std::vector<std::string> Settings;  // ChangedSettings
  // How the run ended, once it has: "Outcome: interrupted (SIGINT); 3 samples: 1 completed, ...".
  // Empty while it runs (the report's opening lines).
  std::string Outcome;
};

// Every component of a melt as a run takes it, for the "Melt:" line of a run file: the determined
// oxides (wt%), then the volatiles and trace elements above 0 under their table columns (units in
// the name: "H2O_wt%=4", "CO2_ppm=500", "Ni_ppm=120"), numbers in their shortest exact form, joined
// by ","; empty for an empty melt. The volatiles belong to the run: a 4 wt% H2O melt recorded without
// its H2O could not be run again.
std::string MeltComponentsText(const TAnalysis& melt);

// The lines of the report header and of the run file.
std::vector<std::string> ProvenanceLines(const TRunProvenance& p);

// Writes the lines to fileName; false with the reason when it cannot.
bool WriteRunFile(const std::string& fileName, const TRunProvenance& p, std::string& error);

// The arguments of a program as one command line a POSIX shell reads back into the same
// arguments: an argument with characters a shell treats specially is put in single quotes.
std::string ShellCommandLine(const std::vector<std::string>& arguments);

}  // namespace magmarin
