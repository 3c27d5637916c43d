// Shared helpers: phase access on assemblages, the bisection solvers models use for liquidus
// temperatures and saturation pressures, the lists of included elements, and number parsing and
// formatting that never depends on the machine's locale.
#pragma once

#include <string>

namespace magmarin {

// The default number format of messages: up to 15 significant digits, '.' as separator, trailing
// zeros dropped, scientific notation ("1.5E-6") below 1e-5 or beyond 15 integer digits.
std::string FloatToStr(double value);

}  // namespace magmarin
