// The melt given on the command line, e.g. --melt "SiO2=50,TiO2=1,Al2O3=15,FeO=9,MgO=10,H2O=0.5",
// and the pieces the commands that take a melt share (run, liquidus, redox, melt, saturation).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "core/context.h"
#include "core/declarations.h"
#include "core/library.h"
#include "core/model.h"
#include "results/data_file.h"

namespace CLI {
class App;
}

namespace magmarin::cli {

// A folder of the data shipped with the program (data/experiments, data/dsets): $MAGMARIN_DATA/NAME,
// then beside an installed program (PREFIX/share/magmarin/NAME), then in the source tree the program
// was built in (build/cli/magmarin: data/NAME two folders up). "" when none is there.
std::string ShippedDataFolder(const TContext& ctx, const std::string& name);

// --co2-unit ppm|wt: how the CO2 column of a data file is read (TOptions::DataCO2Unit); without it, a
// column whose values are all below 5 is read as wt% and one warning says so.
void AddCO2UnitOption(CLI::App* command, std::string* unit);
void ApplyCO2Unit(TContext& ctx, const std::string& unit);

struct TMeltOption {
  TAnalysis Melt;                    // phase "Melt"; elements not named are 0
  std::vector<int> VolatileIndices;  // 1-based positions of the volatiles named, ascending
  std::vector<int> TraceIndices;     // 1-based positions of the traces named, ascending
};

// Entries NAME=VALUE separated by commas, "." as decimal separator, names compared ignoring case:
// the oxides as in OxideNames without blanks (SiO2 ... Cr2O3) in wt%; the volatile species H2O
// and O in wt%, CO2, S (sulfide S), SO3, Cl and CH4 in ppm; the trace symbols (Li ... U; rhodium
// as Rh or Rd) in ppm. False with a message on an unknown name, a repeated name, or a value that
// is not a number of at least 0.
bool ParseMeltOption(const std::string& text, TMeltOption& out, std::string& error);

// The accepted names, in record order, for help texts and error messages.
std::string MeltOptionNames();

// Why no command calculates a melt, or "" when it can be calculated: it holds no iron, or its
// sulfide S needs more ferrous iron than it holds (every sulfide S takes one Fe2+ as FeS, and the
// equations read the melt's FeO less that iron). `atoms` is the melt in element form (gram-atoms
// per 100 g). With ironSplitByCommand the command sets Fe2+/Fe3+ itself, so all the iron counts.
std::string MeltRefusal(const TAnalysis& atoms, bool ironSplitByCommand);

// The samples a command calculates, with their melts as given (oxide wt%, volatiles, traces): the
// melt of --melt (named "CommandLine"), every sample of the data file of --data, or the program's
// default melt. Bad input raises CLI::ValidationError naming the option.
std::vector<TAssemblage> CommandSamples(TContext& ctx, const std::string& melt, const std::string& data);

// One sample of a whole-file command and its place in the file (0-based). A sample of a data file
// comes as its record, read into Sample on the worker's thread (TCommandSamples::Read).
struct TSampleSlot {
  TAssemblage Sample;
  std::size_t FileIndex = 0;
  TDataRecord Record;  // Number 0: Sample is read already
};

// The samples of CommandSamples handed out one at a time, those of the shard only. A data file is
// checked whole first (a fault anywhere refuses it before any sample runs) and then read again one
// sample at a time, so a command over it holds a few samples, not the file.
class TCommandSamples {
 public:
  TCommandSamples(TContext& ctx, const std::string& melt, const std::string& data, const TBatchSettings& batch);
  // The samples this run takes, and every sample of the file.
  std::size_t Count() const { return count_; }
  std::size_t FileCount() const { return fileCount_; }
  // The longest sample name of the file, in bytes.
  std::size_t LongestName() const { return longest_; }
  // The next sample this run takes; false after the last. Raises CLI::ValidationError when the
  // file changed since it was checked. Only the record of a data file's sample is cut from the
  // text here, on the one thread that reads the file: Read reads it, on any thread.
  bool Next(TSampleSlot& slot);
  // Reads the record of a sample Next handed out into its Sample. False with the fault when the
  // file changed since it was checked, for the message of CLI::ValidationError("--data", error).
  bool Read(TSampleSlot& slot, std::string& error) const;

 private:
  std::vector<TAssemblage> given_;  // the one melt of --melt or the defaults
  TDataFileReader reader_;
  std::string data_;
  TBatchSettings batch_;
  std::size_t next_ = 0, count_ = 0, fileCount_ = 0, longest_ = 0;
};

// The melt of a sample in the working form of the engines (gram-atoms per 100 g after normalising
// to 100), with P in bar and, when fe2fe3 > 0, that atomic Fe2+/Fe3+ imposed keeping total iron.
// Raises std::runtime_error for a melt without oxides or one MeltRefusal refuses.
TAssemblage WorkingAssemblage(const TAssemblage& sample, double pKbar, double fe2fe3, TContext& ctx);

// An oxygen buffer by its name or its short label ("NNO", "CC"), or a usual spelling of it (FMQ
// for QFM, IW for Fe-W, HM for MH, MW for WM), ignoring case; nullptr if none.
const TModel* FindBuffer(const TRegistry& reg, const std::string& name);

// A buffer as petrologists write it, with an optional shift in log units after it: "QFM",
// "FMQ+1", "NNO-0.5", "Fe-W-1". False when no buffer is named so; `shift` is set only when the
// text carries one.
bool ParseBufferSpelling(const TRegistry& reg, const std::string& text, const TModel*& buffer,
                         std::optional<double>& shift);
// "Ni-NiO (NNO), QFM, ...": the buffers for a message.
std::string BufferNames(const TRegistry& reg);

// A message on one line: line breaks become blanks, and the ends are trimmed.
std::string OneLine(std::string s);

}  // namespace magmarin::cli
