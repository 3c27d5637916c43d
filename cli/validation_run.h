// magmarin validate's settings and experiments, read and checked once for every front end (the
// command and the Python package's validate()).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/run_settings.h"
#include "core/context.h"
#include "query/validation.h"

namespace magmarin::cli {

// The settings of a validation as the command's options give them.
struct TValidateArgs {
  std::string Mineral;
  std::vector<std::string> Models, Groups;  // names separated by commas; "all" for every model
  std::string Data;                         // experiments file; empty: the shipped ones
  std::string FeModel;
  // A preset of magmarin run --minerals: its model of the mineral, with its H2O laws before the
  // corrections' own.
  std::string MineralPreset;
  TCorrectionArgs Corrections;
  int Jobs = 1;
};

// Where the shipped experiments may lie for the front end at hand (query/shipped_data.h).
struct TDataPlaces {
  std::vector<std::string> Installed, SourceTree;
};

// A validation done: the experiments, what was compared, and the settings it took (in the context).
struct TValidationRun {
  int Mineral = 0;
  std::vector<query::TExperiment> Experiments;
  std::string Source;  // "data/experiments/Ol_liq_pairs.csv", or the file given
  query::TValidationResult Result;
};

// A setting or an experiments file refused: the message names the option ("--models: ...") or the
// file, line and column.
class TValidateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Applies the settings to ctx (corrections, Fe model) and compares. With dataText the experiments
// are that CSV text, named dataName in messages, instead of a file. Raises TValidateError.
TValidationRun RunValidation(TContext& ctx, const TValidateArgs& args, const TDataPlaces& places,
                             const std::string* dataText = nullptr, const std::string& dataName = "");

// The one sentence of what the calculation took of the settings (the text form's second line).
std::string ValidationConditions(const TContext& ctx, int mineral);

}  // namespace magmarin::cli
