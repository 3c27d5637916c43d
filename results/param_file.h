// Parameter files (".MgmParam"; the default set "Default.MgmParam", the developer-mode file
// "CalcParams.xml" and the backup "Paramtemp.xml"): every setting of the program in one XML file.
// docs/parameter-files.md describes the layout. Models are named, not numbered, so a file stays
// valid when models are added to the registry; numbers are written in their shortest exact form and
// read back bit for bit, whatever the machine's locale.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

inline constexpr const char* ParameterFileExtension = "MgmParam";
inline constexpr const char* ParameterFileFilter = "Magmarin Parameters Files |*.MgmParam";
inline constexpr const char* DefaultParameterFile = "Default.MgmParam";
inline constexpr const char* DeveloperParameterFile = "CalcParams.xml";
inline constexpr const char* ParameterBackupFile = "Paramtemp.xml";
inline constexpr const char* ParameterFileRoot = "MagmarinParameters";
// The layout this program writes: the last entry of FileFormatVersions.
inline constexpr int ParameterFileVersion = 420;

using TFileFormatVersions = std::array<TFileFormatVersion, NFileFormatVersions>;

// Everything a parameter file carries.
struct TParameterSet {
  TParameters Parameters;
  TOptions Options;
  TAssemblage StartAssemblage;  // the starting melt with its conditions, stops and inclusion data
  std::vector<int> VolatileIndices;
  std::vector<int> TraceIndices;
  TSetOfMineralOptions MineralOptions;
  TDValues DValues{};
  TSelectedMineralModels SelectedMineralModels;
  // The models of the registry whose tick is set, in registry order.
  std::vector<TModelRef> MLATicks;        // BInCalculations_MLA
  std::vector<TModelRef> OxidationMarks;  // BInCalculations_M_Oxidation
  friend bool operator==(const TParameterSet&, const TParameterSet&) = default;
};

// The settings of a context, and their return to it (the ticks go to the context's registry).
TParameterSet ParameterSetOf(const TContext& ctx);
void ApplyParameterSet(TContext& ctx, const TParameterSet& set);

// The text of a parameter file (layout ParameterFileVersion).
std::string FormatParameterFile(const TParameterSet& set, const TRegistry& registry);

// Reads the text of a parameter file into `out`, which starts as a copy of `current`: what the file
// does not carry (the data-file and D-set names when their switches are off; in a file of an
// earlier layout, whatever that layout lacked) keeps its current value. `versions` describes the
// layouts that can be read (the context's copy of FileFormatVersions). A damaged or foreign text
// leaves `out` unchanged and returns false with a reason naming `source`, the line and the element.
bool ParseParameterFile(const std::string& text, const std::string& source, const TRegistry& registry,
                        const TFileFormatVersions& versions, const TParameterSet& current, TParameterSet& out,
                        std::string& error);

// Writes the settings of the context to FileName through a temporary file renamed into place, so
// that a failed save never leaves a damaged file. False with a reason when it cannot be written.
bool SaveParametersFile(const TContext& ctx, const std::string& FileName, std::string& error);
bool SaveParametersFile(const TContext& ctx, const std::string& FileName);

// Reads FileName into the context's settings. A data file or a D set the file names (when their
// switches are on) is read with it: DSetLoaded tells whether a D set was, and
// Options.FileWith_D_Values names it. On any failure nothing changes, the result is false and
// LoadErrorText says what went wrong, where.
bool LoadParametersFile(TContext& ctx, const std::string& FileName, bool& DSetLoaded,
                        std::string& LoadErrorText);

// Makes DefaultParameters(ctx, true, ...) able to read "Default.MgmParam".
void InstallParameterFileLoader(TContext& ctx);

// ---- The menu commands of the main window, without the file dialogs ----

// "Save Parameters": writes "CalcParams.xml" in developer mode, else chosenName (empty: the dialog
// was cancelled, nothing happens). On success the parameters label names the file and the debug pane
// gets a line.
bool SaveParametersCommand(TContext& ctx, const std::string& chosenName);
// "Save Parameters as the Default Set": "Default.MgmParam" in the current folder.
bool SaveParametersAsDefaultCommand(TContext& ctx);
// "Load Parameters": "CalcParams.xml" in developer mode, else chosenName. The current settings are
// first saved to "Paramtemp.xml"; a load that fails leaves them as they were and shows why.
bool LoadParametersCommand(TContext& ctx, const std::string& chosenName);

}  // namespace magmarin
