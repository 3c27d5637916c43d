// The window's run as a request of the one driver (ui/forms/window_request.h).
#include "ui/forms/window_request.h"

#include "core/library.h"
#include "models/registry.h"
#include "results/tables.h"

namespace magmarin::ui {

TRunRequest WindowRunRequest(const TContext& window, const std::string& calculationOption,
                             const TStopConditions& stops) {
  TRunRequest r;
  r.Parameters = ParameterSetOf(window);
  r.Parameters->Parameters.stop_conditions = stops;
  // The driver names calculations as the command line does ("Fractional" is "fractional").
  r.Settings.Calc = LowerCase(calculationOption);
  // The tables where the window's output file names them (the driver's default is the working
  // folder); a window that writes no tables keeps them in memory.
  const TOptions& o = window.Options;
  r.Settings.Out = ExportFilePrefix(o, "");
  r.TablesInMemory = !o.ExportFile;
  // A whole data file: its samples as the window read them, each with its own conditions.
  if (o.WholeFile) {
    r.SamplesGiven = true;
    r.SamplesAsFile = true;
    r.Samples = window.FileAssemblages;
    // The elements a run follows are those the samples give a value for: an element of no column of
    // the file is given by none of them (the reader leaves it at 0).
    for (TAssemblage& s : r.Samples)
      for (TAnalysis& m : s.Data) {
        for (std::size_t i = 0; i < NVolatiles; ++i)
          if (window.DataColumnCounts[NOxides + i] == 0) m.Volatiles[i].value = -1;
        for (std::size_t i = 0; i < NTraces; ++i)
          if (window.DataColumnCounts[NOxides + NVolatiles + i] == 0) m.Trace_elements[i].value = -1;
      }
  }
  // The checks before the start settled the minerals without a model (chosen, or the run goes on
  // without them): a model that fails at its first call leaves its mineral out, as it always did.
  r.Settings.AllowMissingModels = true;
  if (!o.WholeFile) {
    const std::string quoted = "\"" + window.StartAssemblage.Name + "\"";
    r.InputLine = o.DataFromFile ? "Data file: " + o.DatafileName + ", sample " + quoted
                                 : "Melt: " + quoted + ", as shown in the window";
  }
  r.CommandLine = "magmarin-gui";
  return r;
}

std::unique_ptr<TContext> WindowRunContext(const TContext& window, const TParameterSet& defaults,
                                           IUserChannel* ui) {
  std::unique_ptr<TContext> c = CreateContext(ui);
  ApplyParameterSet(*c, defaults);
  // What the window's Start does to every run's settings before the request is made (the sulfur
  // speciation models ticked) is no setting of the user's: the record does not name it.
  PrepareCalculationStart(*c);
  c->LastResultAssemblage = window.LastResultAssemblage;
  c->DataColumnCounts = window.DataColumnCounts;
  c->DataConditionColumns = window.DataConditionColumns;
  c->DebugLogEnabled = window.DebugLogEnabled;
  c->IgnoreTemperatureWarnings = window.IgnoreTemperatureWarnings;
  c->IgnorePressureWarnings = window.IgnorePressureWarnings;
  c->FileFormatVersionsCopy = window.FileFormatVersionsCopy;
  c->UseNewSubtract = window.UseNewSubtract;
  c->UseCombinedSubtract = window.UseCombinedSubtract;
  c->ProgramDir = window.ProgramDir;
  return c;
}

}  // namespace magmarin::ui
