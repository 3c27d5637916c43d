// The provenance of magmarin run: the lines that open its report and the PREFIX_run.txt it writes
// beside its tables.
#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "cli/run_settings.h"
#include "engines/calc_thread.h"
#include "results/provenance.h"
#include "results/sample_conditions.h"
#include "results/tables.h"

namespace magmarin::cli {

namespace {

std::string AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

// Where the melt came from, and for a single melt every component it is run with (volatiles too).
std::string InputLine(const TContext& ctx, const TRunInput& in);

std::string WithComponents(const TContext& ctx, const std::string& line) {
  if (ctx.Options.WholeFile || ctx.StartAssemblage.Data.empty()) return line;
  const std::string components = MeltComponentsText(ctx.StartAssemblage.Data.front());
  return components.empty() ? line : line + " (" + components + ")";
}

std::string InputLine(const TContext& ctx, const TRunInput& in) {
  const std::string quoted = "\"" + ctx.StartAssemblage.Name + "\"";
  if (ctx.Options.WholeFile) {
    std::string columns;
    for (const std::string& c : ctx.DataConditionColumns) columns += (columns.empty() ? "" : ", ") + c;
    return "Data file: " + AbsolutePath(ctx.Options.DatafileName) + ", every sample (" +
           std::to_string(in.FileSamples) + ")" +
           (columns.empty() ? ""
                            : "; each sample's own conditions from the columns " + columns +
                                  " (in place of the settings of the same meaning)");
  }
  if (!in.Data.empty()) {
    const std::string own = SampleConditionsText(ctx.StartAssemblage.FileConditions);
    return "Data file: " + AbsolutePath(in.Data) + ", sample " + quoted +
           (own.empty() ? "" : "; its own conditions from the file: " + own);
  }
  if (!in.Melt.empty()) return "Melt: " + quoted + ", given with --melt";
  if (in.LastResultGiven)
    return "Melt: " + quoted + ", the result of the previous calculation (" +
           (in.LastResult.empty() ? std::string("LAST_RES.DAT") : AbsolutePath(in.LastResult)) + ")";
  if (!in.Params.empty()) return "Melt: " + quoted + ", from the parameter file " + AbsolutePath(in.Params);
  return "Melt: " + quoted + ", the program's default melt";
}

}  // namespace

TRunProvenance StartRunProvenance(TCliEnvironment& env, const TRunInput& input,
                                  const TParameterSet& defaults) {
  const TContext& ctx = *env.Context;
  TRunProvenance p;
  p.Program = std::string(ApplicationTitle) + " (" + ProgramDate + ")";
  p.CommandLine = env.CommandLine;
  p.Input = WithComponents(ctx, InputLine(ctx, input));
  // A sample of a data file brings its inclusion data (host, Fo, FeO*): only what the options
  // change of them is a setting.
  TParameterSet before = defaults;
  if (!input.Data.empty() && !ctx.Options.WholeFile)
    for (const TAssemblage& s : ctx.FileAssemblages)
      if (s.Name == input.Sample) before.StartAssemblage.MI_param = s.MI_param;
  p.Settings = ChangedSettings(before, ParameterSetOf(ctx), ctx.Registry());
  for (const std::string& line : ProvenanceLines(p)) env.Channel.ReportLine(line);
  return p;
}

void WriteRunProvenance(TCliEnvironment& env, const TRunProvenance& p, const std::string& calculationOption) {
  const TContext& ctx = *env.Context;
  const TEngineSet engines = BuildEngineSet();
  const TCalculationEngine* engine = engines.Find(calculationOption);
  if (engine == nullptr) return;  // nothing runs, no tables
  const std::string file = ExportFilePrefix(ctx.Options, ExportKindOf(*engine, calculationOption)) + RunFileSuffix;
  std::string error;
  // A folder that cannot take this file cannot take the tables either: the run says so then.
  if (!WriteRunFile(file, p, error) &&
      std::filesystem::is_directory(std::filesystem::path(file).parent_path()))
    env.Channel.ShowMessage(error, TMessageKind::Warning);
}

}  // namespace magmarin::cli
