// The program's state: the records the user edits, the registry of models, and the texts the
// window shows. The command line, the window and every test each create their own context;
// two contexts share nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/declarations.h"
#include "core/model.h"
#include "core/user_channel.h"

namespace magmarin {

class TContext {
 public:
  // Takes a registry already filled in its fixed order (see BuildRegistry of the model layer).
  explicit TContext(std::unique_ptr<TRegistry> registry);

  TParameters Parameters;
  TOptions Options;
  TSetOfMineralOptions MineralOptions;
  TAssemblage StartAssemblage;
  TAssemblage EmptyAssemblage;
  TAssemblage LastResultAssemblage;
  std::vector<TAssemblage> FileAssemblages;
  TSelectedMineralModels SelectedMineralModels;
  TDValues DValues{};
  std::vector<int> TraceIndices;
  std::vector<int> VolatileIndices;
  // Per column of the data file in use (12 oxides, 7 volatiles, 43 traces): how many samples
  // have a value there. A whole-file run follows the volatiles and traces counted here.
  std::array<int, NOxides + NVolatiles + NTraces> DataColumnCounts{};
  // The labels of its columns that give each sample its own conditions (P_kbar, dQFM, ...).
  std::vector<std::string> DataConditionColumns;
  std::string CalcErrorMessage;
  bool DebugLogEnabled = false;
  bool IgnoreTemperatureWarnings = false;
  bool IgnorePressureWarnings = false;
  std::array<TFileFormatVersion, NFileFormatVersions> FileFormatVersionsCopy{};

  // Status texts the window shows.
  std::string ParametersStatus;  // "Parameters: ..."
  std::string DValuesStatus;     // "D values: ..."
  std::string DebugMenuCaption;

  // Run-time switches of the main window reset by DefaultParameters.
  bool DebugOutputOn = false;
  bool UseNewSubtract = false;
  bool UseCombinedSubtract = true;
  bool AnalysisDialogPlain = true;
  bool OutputFollowsNew = true;
  bool ProgramStarted = false;

  // The folder of the program file; Options.Initial_Dir defaults to it.
  std::string ProgramDir = ".";

  // Reads a parameter file into this context; returns false with an error text on failure and
  // tells whether a D set came with it. Unset until parameter files are supported.
  using TParameterFileLoader =
      std::function<bool(TContext&, const std::string& fileName, bool& dsetLoaded, std::string& error)>;
  TParameterFileLoader ParameterFileLoader;

  TRegistry& Registry() { return *registry_; }
  const TRegistry& Registry() const { return *registry_; }

  // Where messages of this context go (silent unless a front end sets one).
  IUserChannel& UI() { return *ui_; }
  void SetUI(IUserChannel* ui);

  // The model chosen for a mineral (1..15), or nullptr.
  TModel* SelectedModel(int mineral) const;

  // Copies the settings a model call reads (parameters, options, mineral options, chosen models,
  // D values, followed elements, developer mode, Ignore answers) and this context's user channel
  // into a run state.
  void FillRunState(TRunState& s) const;
  // FillRunState into the registry's own run state, for model calls made outside a calculation.
  void SyncRunState() { FillRunState(registry_->State); }

 private:
  std::unique_ptr<TRegistry> registry_;
  TSilentChannel silent_;
  IUserChannel* ui_ = &silent_;
};

// Writes the program defaults into the context, or loads "Default.MgmParam" from the current
// folder when readFromFile is set and a loader exists. sender "FormCreate" marks start-up.
void DefaultParameters(TContext& ctx, bool readFromFile, const std::string& sender);

}  // namespace magmarin
