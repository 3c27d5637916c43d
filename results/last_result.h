// LAST_RES.DAT: the melt a calculation produced, kept in the program's folder so that the next
// calculation can start from it. A text of numbers separated by blanks or line ends: the inclusion
// radius (microns), one number that readers ignore, the 12 oxides (wt%), then one number for each
// followed volatile and trace element in the order of VolatileIndices and TraceIndices, and finally
// one separator character and the rest of the line, the sample name.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "core/declarations.h"

namespace magmarin {

inline constexpr const char* LastResultFileName = "LAST_RES.DAT";

// What LAST_RES.DAT holds.
struct TLastResult {
  double Radius = 0;  // microns: Parameters.profile_conditions.size
  TAnalysis Melt;     // phase "Melt"; elements that are not followed are 0
  std::string Name;
};

// Writes the melt through a temporary file renamed into place, numbers in their shortest exact
// form. The volatiles and traces written are those of the lists (1-based positions). False with
// a reason when the file cannot be written.
bool WriteLastResult(const std::string& fileName, double radius, const TAnalysis& melt,
                     const std::string& name, const std::vector<int>& volatileIndices,
                     const std::vector<int>& traceIndices, std::string& error);

enum class TLastResultRead { Read, NotOpened, Damaged };

// Reads the file with the given lists of followed elements. Nothing is written to `out` unless the
// whole file was read. Every number must be finite and, but for the ignored second one, at least 0
// (a negative content or radius is damage). `reason` names the file, and for damage the line and
// the field, e.g. "LAST_RES.DAT, line 2, MgO: -3 is negative".
TLastResultRead ReadLastResult(const std::string& fileName, const std::vector<int>& volatileIndices,
                               const std::vector<int>& traceIndices, TLastResult& out, std::string& reason);
TLastResultRead ReadLastResult(const std::string& fileName, const std::vector<int>& volatileIndices,
                               const std::vector<int>& traceIndices, TLastResult& out);

// The check box "Load the result of the last calculation". Unchecked: PreviousResult is switched
// off. Checked: the file (fileName, or LAST_RES.DAT in Options.Initial_Dir when empty) is read with
// the context's followed elements into LastResultAssemblage and the radius into
// profile_conditions.size, and PreviousResult is switched on. When the file is missing or damaged
// the user is told (for damage, where it is on the message's second line), PreviousResult is off
// and the last-result melt is cleared. True when the
// last result is in use.
bool UseLastResult(TContext& ctx, bool checked, const std::string& fileName = {});

}  // namespace magmarin
