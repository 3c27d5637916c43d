// The settings options of magmarin run, shared with magmarin params save so that both read the
// same options the same way.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "core/context.h"

namespace magmarin::cli {

// The options as parsed (run_command.cpp).
struct TRunArgs;
std::shared_ptr<TRunArgs> NewRunArgs();

// Adds every settings option of magmarin run (all but --calc, --xlsx and --debug) to a command.
void AddSettingsOptions(CLI::App* run, TRunArgs* args);

// Applies the options to the context as magmarin run does (mla: --model ticks models of the melt
// liquidus association). False with the message; an empty message was already shown.
bool ApplyRunSettings(TContext& ctx, const TRunArgs& args, bool mla, std::string& error);

// What a run starts from before its other options (params_command.cpp): the parameter file of
// --params, then the melt of LAST_RES.DAT for --last-result (lastResultFile empty: the one in the
// program's folder). False with the message; an empty message was already shown.
bool LoadStartFiles(TContext& ctx, const std::string& params, bool lastResult,
                    const std::string& lastResultFile, bool meltGiven, std::string& error);

// --xlsx: the tables of the finished run gathered into their stem + ".xlsx" (workbook_command.cpp).
// False, with the reason on stderr, when the workbook could not be written.
bool ExportRunWorkbook(const TContext& ctx, const std::string& calculationOption);

}  // namespace magmarin::cli
