// The loop of the commands over the samples of a data file (liquidus, redox, melt, saturation):
// samples computed side by side and written in file order as soon as they and every sample before
// them are done, the progress line, Ctrl-C, a shard's record and the count of samples at the end.
#pragma once

#include <functional>
#include <string>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/melt_option.h"
#include "engines/ordered_pool.h"

namespace magmarin::cli {

// One sample's output as a worker made it.
struct TSampleText {
  std::size_t FileIndex = 0;
  std::string Name;
  std::string Text;           // its rows, formatted
  TDeferredChannel Messages;  // its warnings, shown when it is written
  bool Failed = false;
  std::string Refusal;        // a single melt that cannot be calculated: why (raised, nothing written)
  std::string FileFault;      // the data file changed since it was checked: what its record holds (raised)
};

struct TWholeFileRun {
  std::string Command;        // "magmarin redox"
  std::string OutputFile;     // empty or "-": standard output
  std::string OutputOption;   // the option naming it, for messages ("--csv")
  std::string DataFile;       // empty: one melt
  std::string RefusalOption;  // the option a refused melt came from ("--melt")
  std::string Header;         // written before the first sample
  std::string BetweenSamples; // written between two samples
  int Jobs = 1;               // the workers; work(w, ...) gets 0..Jobs-1
  std::function<TSampleText(int worker, TSampleSlot& slot)> Work;
};

// A command's run with its output where --csv says (standard output without a file name, the text
// table when --csv is not given) over --data FILE or the one melt of --melt.
inline TWholeFileRun CsvCommandRun(const char* command, bool csv, const std::string& csvFile, const std::string& data) {
  TWholeFileRun run;
  run.Command = command;
  run.OutputFile = csv ? (csvFile.empty() ? std::string("-") : csvFile) : std::string();
  run.OutputOption = "--csv";
  run.DataFile = data;
  run.RefusalOption = "--melt";
  return run;
}

// The workers a command over `samples` runs: --jobs for a data file, one for a single melt.
int WorkersFor(const TBatchSettings& batch, const TCommandSamples& samples, bool wholeFile);

// Runs every sample and sets env.ExitCode: for a data file 1 when a sample failed, 128 + the
// signal when interrupted; raises CLI::ValidationError for a refused single melt or an output that
// cannot be written.
void RunWholeFile(TCliEnvironment& env, TCommandSamples& samples, const TBatchSettings& batch, const TWholeFileRun& run);

}  // namespace magmarin::cli
