// The melt given on the command line, e.g. --melt "SiO2=50,TiO2=1,Al2O3=15,FeO=9,MgO=10,H2O=0.5".
// Shared by the commands that take a melt (run, liquidus, redox, melt).
#pragma once

#include <string>
#include <vector>

#include "core/declarations.h"

namespace magmarin::cli {

struct TMeltOption {
  TAnalysis Melt;                    // phase "Melt"; elements not named are 0
  std::vector<int> VolatileIndices;  // 1-based positions of the volatiles named, ascending
  std::vector<int> TraceIndices;     // 1-based positions of the traces named, ascending
};

// Entries NAME=VALUE separated by commas, "." as decimal separator, names compared ignoring case:
// the oxides as in OxideNames without blanks (SiO2 ... Cr2O3) in wt%; the volatile species H2O
// and O in wt%, CO2, S (sulfide S), SO3, Cl and CH4 in ppm; the trace symbols (Li ... U; rhodium
// as Rh or Rd) in ppm. False with a message on an unknown name, a repeated name, or a value that
// is not a number of at least 0.
bool ParseMeltOption(const std::string& text, TMeltOption& out, std::string& error);

// The accepted names, in record order, for help texts and error messages.
std::string MeltOptionNames();

// Why no command calculates a melt, or "" when it can be calculated: it holds no iron, or its
// sulfide S needs more ferrous iron than it holds (every sulfide S takes one Fe2+ as FeS, and the
// equations read the melt's FeO less that iron). `atoms` is the melt in element form (gram-atoms
// per 100 g). With ironSplitByCommand the command sets Fe2+/Fe3+ itself, so all the iron counts.
std::string MeltRefusal(const TAnalysis& atoms, bool ironSplitByCommand);

}  // namespace magmarin::cli
