// Builds the registry of every model of the program, in its fixed order.
#pragma once

#include <memory>

#include "core/context.h"
#include "core/model.h"

namespace magmarin {

// A new registry holding every model set, the saturation, oxidation and trace sets and the
// buffer map, in the order users and stored files rely on.
std::unique_ptr<TRegistry> BuildRegistry();

// A context with a fresh registry, the templates and the program defaults: what the command
// line, the window and each test start from.
std::unique_ptr<TContext> CreateContext(IUserChannel* ui = nullptr);

}  // namespace magmarin
