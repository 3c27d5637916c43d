// The exception family that carries failures out of models and engines. what() is the text the
// user is shown: the engines raise with it, and the temperature failure of a model reaches them
// with its model's message (TMeltEquilibrium::Liquidus). Where the contract of a model, a conversion
// or a check of the core leaves the text in the model's SError_Message or the run's
// CalcErrorMessage instead, the engines take it through TakeMessage and FatalText
// (engines/melt_equilibrium.h); the default "Error Message" stands for no text.
#pragma once

#include <stdexcept>
#include <string>

namespace magmarin {

class EMagmarinError : public std::runtime_error {
 public:
  explicit EMagmarinError(const std::string& message) : std::runtime_error(message) {}
};

#define MAGMARIN_ERROR_CLASS(Name)                                          \
  class Name : public EMagmarinError {                                      \
   public:                                                                  \
    explicit Name(const std::string& message = "Error Message") : EMagmarinError(message) {} \
  }

MAGMARIN_ERROR_CLASS(FatalError);                  // a calculation cannot go on
MAGMARIN_ERROR_CLASS(EModelError_GetT);            // a model could not give a temperature
MAGMARIN_ERROR_CLASS(EModelError_GetComposition);  // a model could not give a mineral composition
MAGMARIN_ERROR_CLASS(ENoMineralsLeft);             // no mineral is left to crystallise
MAGMARIN_ERROR_CLASS(EWrongFeLossFile);            // an unusable melt-inclusion input
MAGMARIN_ERROR_CLASS(ES6_failed);                  // the sulfate calculation failed
MAGMARIN_ERROR_CLASS(EInOutError);                 // a file could not be read, written or deleted

#undef MAGMARIN_ERROR_CLASS

// Raised when the user stops a running calculation.
class ETTerminate : public EMagmarinError {
 public:
  ETTerminate() : EMagmarinError("terminating thread") {}
};

}  // namespace magmarin
