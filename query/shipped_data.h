// Where the data shipped with the program lies (data/experiments, data/dsets, ...), found the same
// way by every front end: the command line from its executable, the Python package from its folder.
#pragma once

#include <string>
#include <vector>

namespace magmarin::query {

// The folder `kind` (a folder of data/, e.g. "experiments") of the shipped data, "" when none is
// found. Looked for, in this order: $MAGMARIN_DATA/<kind>; each of `installed` + <kind> (the data
// of this installation); each of `sourceTree` + <kind> (data/ of the source tree a program was
// built in).
std::string ShippedDataFolder(const std::string& kind, const std::vector<std::string>& installed,
                              const std::vector<std::string>& sourceTree);

// The places of a program whose executable lies in programDir: installed PREFIX/share/magmarin
// (programDir is PREFIX/bin); built in a source tree, its data/ (build/cli/magmarin or
// build/magmarin).
std::vector<std::string> ProgramDataInstalled(const std::string& programDir);
std::vector<std::string> ProgramDataSourceTree(const std::string& programDir);

// The places of the Python package whose folder is packageDir: the package's own data/ (a wheel
// carries it; the build tree holds a copy); in a source tree (build/python/magmarin, or
// python/magmarin itself), its data/.
std::vector<std::string> PackageDataInstalled(const std::string& packageDir);
std::vector<std::string> PackageDataSourceTree(const std::string& packageDir);

}  // namespace magmarin::query
