// The settings options of magmarin run, shared with magmarin params save so that both read the
// same options the same way.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "results/param_file.h"
#include "results/provenance.h"

namespace magmarin::cli {

struct TCliEnvironment;

// --h2o-correction MINERAL=LAW, --p-correction MINERAL=COEFF and --corrections-for-all-models
// (correction_options.cpp): the liquidus corrections, for every command that works out a
// corrected liquidus.
struct TCorrectionArgs {
  std::vector<std::string> H2O, Pressure;
  bool AllModels = false;
};
void AddCorrectionOptions(CLI::App* cmd, TCorrectionArgs& args);
// Applies them in order through the rules of the correction dialogs. False with the message.
bool ApplyCorrectionOptions(TContext& ctx, const TCorrectionArgs& args, std::string& error);
// The H2O laws the options take, with their coefficients, one line each (magmarin defaults).
std::vector<std::string> CorrectionLawLines();
// A mineral's corrections as set: "pressure 5 °C/kbar, H2O default", "pressure off, H2O off".
std::string CorrectionSettingText(const TMineralOptions& options);

// The options as parsed (run_command.cpp).
struct TRunArgs;
std::shared_ptr<TRunArgs> NewRunArgs();

// Adds every settings option of magmarin run (all but --calc, --xlsx and --debug) to a command.
void AddSettingsOptions(CLI::App* run, TRunArgs* args);

// Applies the options to the context as magmarin run does (mla: --model ticks models of the melt
// liquidus association). False with the message; an empty message was already shown.
bool ApplyRunSettings(TContext& ctx, const TRunArgs& args, bool mla, std::string& error);

// --on-oversaturated: what a run does with a starting melt that holds more volatiles than it
// dissolves (degas when not given).
TRunState::TOversaturatedStart OversaturatedStart(const TRunArgs& args);

// The samples of a whole-file run (--data FILE --all) read one at a time: their number and the
// next one, with --host-fo and --final-feo applied as to the first (ApplyRunSettings keeps the
// file's first sample only). Count 0 and no Next for any other run, or when the file cannot be
// read again.
struct TFileSamples {
  bool Wanted = false;  // --all of a data file
  std::size_t Count = 0;
  std::function<bool(TAssemblage& sample, std::string& error)> Next;
};
TFileSamples OpenFileSamples(const TContext& ctx, const TRunArgs& args);

// What a run starts from before its other options (params_command.cpp): the parameter file of
// --params, then the melt of LAST_RES.DAT for --last-result (lastResultFile empty: the one in the
// program's folder). False with the message; an empty message was already shown.
bool LoadStartFiles(TContext& ctx, const std::string& params, bool lastResult,
                    const std::string& lastResultFile, bool meltGiven, std::string& error);

// --dset FILE, --d MINERAL:ELEMENT=D and --trace-model MINERAL[:ELEMENT]=METHOD (dvalue_options.cpp):
// the D set of the file, then each D value (its method becomes "Kd"), then each method ("Kd",
// "Model" or a trace model by name or short name; a trace model without an element takes the
// elements it partitions). False with the message.
// afterDSet runs between the D set and the single values.
bool ApplyDValueOptions(TContext& ctx, const std::string& dsetFile, const std::vector<std::string>& dValues,
                        const std::vector<std::string>& traceModels, std::string& error,
                        const std::function<void()>& afterDSet = {});

// Where the melt of a run comes from, as its options give it (run_provenance.cpp).
struct TRunInput {
  std::string Melt, Data, Sample, Params, LastResult;
  bool All = false, LastResultGiven = false;
  std::size_t FileSamples = 0;  // --all: the samples of the file
};

// The provenance of a run whose settings are applied: its lines open the report (results/
// provenance.h). defaults: the settings before the options were applied.
TRunProvenance StartRunProvenance(TCliEnvironment& env, const TRunInput& input,
                                  const TParameterSet& defaults);

// The file PREFIX_run.txt beside the tables of the run, holding the provenance: written once the
// run's tables are in place, so that a refused or failed run leaves the record of the run before
// with the tables it describes.
void WriteRunProvenance(TCliEnvironment& env, const TRunProvenance& p, const std::string& calculationOption);

// --xlsx: the tables of the finished run gathered into their stem + ".xlsx" (workbook_command.cpp).
// False, with the reason on stderr, when the workbook could not be written.
bool ExportRunWorkbook(const TContext& ctx, const std::string& calculationOption);

}  // namespace magmarin::cli
