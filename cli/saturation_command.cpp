// magmarin saturation: fluid saturation pressures and sulfur solubilities of a melt under every
// saturation model.
#include "cli/commands.h"

namespace magmarin::cli {

void RegisterSaturationCommand(CLI::App&, TCliEnvironment&) {}

}  // namespace magmarin::cli
