// magmarin._core: the program's commands run in-process for the Python module, each call on a
// context of its own (so that threads of Dask or of the user's own may call it side by side) and
// with the GIL released while it calculates. The Python half (magmarin/__init__.py) turns data
// frames into data files and the commands' CSV tables back into data frames, so that the numbers
// come from the very code, readers and writers of the command line.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/run_settings.h"
#include "engines/calc_thread.h"
#include "models/registry.h"
#include "results/data_file.h"
#include "results/param_file.h"

namespace py = pybind11;

namespace magmarin::python {

namespace {

using namespace magmarin::cli;

// (kind, text) of a message: "information", "warning" or "error".
using TMessage = std::pair<std::string, std::string>;

// What a command says to the user, kept for Python; the engines call it from their worker threads.
class TCollectingChannel : public IUserChannel {
 public:
  void ReportLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    report_ += line;
    report_ += '\n';
  }
  void DebugLine(const std::string&) override {}
  void ShowMessage(const std::string& text, TMessageKind kind) override {
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\r', '\n');
    std::lock_guard lock(mutex_);
    messages_.emplace_back(kind == TMessageKind::Error     ? "error"
                           : kind == TMessageKind::Warning ? "warning"
                                                           : "information",
                           oneLine);
  }
  // Nobody can answer from inside a Python call: Ignore, as the command line does without a terminal.
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override {
    ShowMessage(text + " (answered Ignore)", TMessageKind::Warning);
    return TAbortIgnore::Ignore;
  }

  std::string Report() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  std::vector<TMessage> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The last error shown, for a step that reports its failure on the channel only.
  std::string LastError() const {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
      if (it->first == "error") return it->second;
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::string report_;
  std::vector<TMessage> messages_;
};

// Bad input or settings: ValueError in Python, with the program's message.
[[noreturn]] void Refuse(const std::string& text) {
  throw std::invalid_argument(text);
}

// A "folder of the program" for a module has no meaning: the working folder stands for it, so that
// LAST_RES.DAT and the default tables are found where the user works.
void UseWorkingFolder(TContext& ctx) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return;
  ctx.ProgramDir = cwd;
  ctx.Options.Initial_Dir = cwd;
  ctx.Options.Saving_Dir = cwd;
}

// CLI11 takes the arguments last first.
void Parse(CLI::App& app, std::vector<std::string> args) {
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    Refuse(e.what());
  }
}

// The CLI environment of one call, its messages collected in place of stdout and stderr.
struct TCall {
  TCollectingChannel Channel;
  TCliEnvironment Env{"magmarin"};
  TCall() {
    Env.WatchSignals = false;  // Python takes Ctrl-C itself
    Env.Context->SetUI(&Channel);
    UseWorkingFolder(*Env.Context);
  }
  void Run(const std::vector<std::string>& args) {
    CLI::App app{"magmarin", "magmarin"};
    app.require_subcommand(1);
    RegisterCommands(app, Env);
    Parse(app, args);
  }
};

// A melt command on one sample of a data file: the sample becomes the starting melt that the
// command reads when no --melt is given, its values not determined taken as 0 as `magmarin run`
// takes them for a sample of a file.
void UseSampleAsStart(TContext& ctx, const TAssemblage& sample) {
  TAnalysis melt = sample.Data.front();
  for (auto& v : melt.Volatiles) v.value = std::max(v.value, 0.0);
  for (auto& t : melt.Trace_elements) t.value = std::max(t.value, 0.0);
  ctx.StartAssemblage.Data.assign(1, melt);
  ctx.StartAssemblage.Name = sample.Name;
  ctx.StartAssemblage.MI_param = sample.MI_param;
}

// A command of the program; its CSV goes where its --csv option says.
std::vector<TMessage> Command(const std::vector<std::string>& args) {
  TCall call;
  call.Run(args);
  return call.Channel.Messages();
}

// A command that takes one melt (redox, melt) on every sample of a data file: sample k's CSV goes
// to csvStem + k + ".csv". Returns the sample names and the messages, sample by sample in file
// order. The samples run on `jobs` workers (0: the machine's cores), each call on a context of its
// own; the first sample refused, in file order, is raised.
std::pair<std::vector<std::string>, std::vector<TMessage>> CommandPerSample(
    const std::vector<std::string>& args, const std::string& dataFile, const std::string& csvStem, int jobs) {
  std::vector<TMessage> messages;
  TDataFile file;
  {
    TCall reader;
    std::string error;
    TContext& ctx = *reader.Env.Context;
    if (!ReadDataFile(dataFile, ctx.Options, ctx.EmptyAssemblage, file, error)) Refuse(error);
    for (const std::string& w : DataFileWarnings(file, dataFile)) reader.Channel.ShowMessage(w, TMessageKind::Warning);
    messages = reader.Channel.Messages();
  }
  const size_t n = file.Samples.size();
  struct TOutcome {
    std::vector<TMessage> Messages;
    std::string Refusal;
  };
  std::vector<TOutcome> outcomes(n);
  auto runSample = [&](TCall& call, size_t k) {
    TContext& ctx = *call.Env.Context;
    const size_t before = call.Channel.Messages().size();
    UseSampleAsStart(ctx, file.Samples[k]);
    std::vector<std::string> sampleArgs = args;
    sampleArgs.insert(sampleArgs.end(), {"--csv", csvStem + std::to_string(k) + ".csv"});
    const std::string& name = file.Samples[k].Name;
    try {
      call.Run(sampleArgs);
    } catch (const std::invalid_argument& e) {
      // The command names the melt of its --melt option; here it is this sample.
      const std::string text = e.what();
      outcomes[k].Refusal = text.find("sample \"" + name + "\"") != std::string::npos ? text
                                                                                       : "sample \"" + name + "\": " + text;
    }
    const std::vector<TMessage> all = call.Channel.Messages();
    outcomes[k].Messages.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  const int workers = static_cast<int>(std::min<size_t>(n, static_cast<size_t>(jobs > 0 ? jobs : DefaultJobs())));
  std::atomic<size_t> next{0};
  auto worker = [&] {
    TCall call;
    for (size_t k = next++; k < n; k = next++) runSample(call, k);
  };
  if (workers <= 1) {
    worker();
  } else {
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
  }
  std::vector<std::string> names;
  for (size_t k = 0; k < n; ++k) {
    if (!outcomes[k].Refusal.empty()) Refuse(outcomes[k].Refusal);
    messages.insert(messages.end(), outcomes[k].Messages.begin(), outcomes[k].Messages.end());
    names.push_back(file.Samples[k].Name);
  }
  return {names, messages};
}

std::string ModelsJson() {
  TCollectingChannel channel;
  const std::unique_ptr<TContext> ctx = CreateContext(&channel);
  std::ostringstream out;
  WriteModelsJson(ctx->Registry(), out);
  return out.str();
}

const char* StatusName(TSampleStatus s) {
  switch (s) {
    case TSampleStatus::Completed:
      return "completed";
    case TSampleStatus::EndedEarly:
      return "ended early";
    case TSampleStatus::Failed:
      return "failed";
    case TSampleStatus::Interrupted:
      return "interrupted";
  }
  return "?";
}

const char* OutcomeName(TRunOutcome o) {
  switch (o) {
    case TRunOutcome::Completed:
      return "completed";
    case TRunOutcome::EndedEarly:
      return "ended early";
    case TRunOutcome::Failed:
      return "failed";
    case TRunOutcome::Interrupted:
      return "interrupted";
  }
  return "?";
}

struct TRunResult {
  std::string Outcome, Report;
  std::vector<TMessage> Messages;
  std::vector<std::tuple<std::string, std::string, std::string, std::vector<std::string>>> Samples;
  std::string TableFolder, TableStem;  // the tables are TableFolder/TableStem_*.csv
};

// `magmarin run --calc CALC OPTIONS...` driven as the command drives it, without its signal
// handling and its lines on stderr: the outcome of every sample is returned instead, and a
// KeyboardInterrupt in the main thread stops the run after its current step.
TRunResult Run(const std::string& calc, const std::vector<std::string>& options, bool allowMissingModels,
               bool xlsx, int jobs) {
  const TCalculationKind* kind = FindCalculationKindByCliName(calc);
  if (kind == nullptr) {
    std::string names;
    for (const TCalculationKind& k : CalculationKinds())
      if (*k.CliName != '\0') names += (names.empty() ? "" : ", ") + std::string(k.CliName);
    Refuse("calc: unknown calculation \"" + calc + "\". Calculations: " + names + ".");
  }
  const char* option = kind->Option;
  TCollectingChannel channel;
  const std::unique_ptr<TContext> ctx = CreateContext(&channel);
  InstallParameterFileLoader(*ctx);
  UseWorkingFolder(*ctx);
  CLI::App app{"magmarin run", "run"};
  const std::shared_ptr<TRunArgs> args = NewRunArgs();
  AddSettingsOptions(&app, args.get());
  Parse(app, options);
  if (std::string error; !ApplyRunSettings(*ctx, *args, calc == "mla", error))
    Refuse(!error.empty()                 ? error
           : !channel.LastError().empty() ? channel.LastError()
                                          : "the settings were refused");

  // The rows of a frame (--all) are read one at a time as the run goes.
  const TFileSamples fileSamples = OpenFileSamples(*ctx, *args);
  if (fileSamples.Wanted && !fileSamples.Next) Refuse("the data file could not be read again");
  PrepareCalculationStart(*ctx);
  const TEngineSet engines = BuildEngineSet();
  auto calculation = std::make_unique<TCalculation>(*ctx, option);
  calculation->FileSampleCount = fileSamples.Count;
  calculation->NextFileSample = fileSamples.Next;
  calculation->RequireChosenModels = !allowMissingModels;
  TCalcController controller(std::move(calculation), engines);
  // The samples of a frame side by side, written in its order (0: the machine's cores).
  controller.Jobs = jobs > 0 ? jobs : DefaultJobs();
  TRunResult result;
  controller.OnSampleEnd = [&result](const TSampleOutcome& s) {
    result.Samples.emplace_back(s.Name, StatusName(s.Status), s.Reason, s.LeftOut);
  };
  controller.Start();
  bool interrupted = false;
  while (controller.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    py::gil_scoped_acquire gil;
    // Only the main thread sees signals; elsewhere this returns 0 at once.
    if (!interrupted && PyErr_CheckSignals() != 0) {
      PyErr_Clear();
      interrupted = true;
      controller.TerminateThreads();
    }
  }
  controller.Wait();
  TRunOutcome outcome = controller.Outcome();
  if (xlsx && !ExportRunWorkbook(*ctx, option) && outcome == TRunOutcome::Completed)
    outcome = TRunOutcome::Failed;
  result.Outcome = OutcomeName(outcome);
  result.Report = channel.Report();
  result.Messages = channel.Messages();
  result.TableFolder = ctx->Options.Saving_Dir;
  result.TableStem = ctx->Options.User_prefix;
  return result;
}

// The option names of `magmarin run` that settings take (without "--").
std::vector<std::string> RunOptionNames() {
  CLI::App app{"magmarin run", "run"};
  const std::shared_ptr<TRunArgs> args = NewRunArgs();
  AddSettingsOptions(&app, args.get());
  std::vector<std::string> names;
  for (const CLI::Option* o : app.get_options())
    for (const std::string& n : o->get_lnames()) names.push_back(n);
  return names;
}

}  // namespace

}  // namespace magmarin::python

PYBIND11_MODULE(_core, m) {
  using namespace magmarin::python;
  m.doc() = "Magmarin's commands in-process (use the functions of the magmarin package).";
  m.attr("version") = std::string(magmarin::ApplicationTitle);
  const auto released = py::call_guard<py::gil_scoped_release>();
  m.def("command", &Command, py::arg("args"), released,
        "Runs `magmarin ARGS...`; returns the messages [(kind, text)].");
  m.def("command_per_sample", &CommandPerSample, py::arg("args"), py::arg("data_file"), py::arg("csv_stem"),
        py::arg("jobs") = 1, released,
        "Runs `magmarin ARGS... --csv STEM<k>.csv` on sample k of the data file as the starting melt.");
  m.def("run_options", &RunOptionNames, "The settings options of `magmarin run`, without \"--\".");
  m.def("models_json", &ModelsJson, released, "The list of `magmarin models --json`.");
  m.def(
      "data_label_kind",
      [](const std::string& label) {
        switch (magmarin::DataLabelKind(label)) {
          case magmarin::TDataLabelKind::MeltComponent:
            return "melt";
          case magmarin::TDataLabelKind::Number:
            return "number";
          case magmarin::TDataLabelKind::Text:
            return "text";
          case magmarin::TDataLabelKind::Unknown:
            break;
        }
        return "";
      },
      py::arg("label"), "How the data-file reader takes a column label: melt, number, text or \"\".");
  py::class_<TRunResult>(m, "RunResult")
      .def_readonly("outcome", &TRunResult::Outcome)
      .def_readonly("report", &TRunResult::Report)
      .def_readonly("messages", &TRunResult::Messages)
      .def_readonly("samples", &TRunResult::Samples)
      .def_readonly("table_folder", &TRunResult::TableFolder)
      .def_readonly("table_stem", &TRunResult::TableStem);
  m.def("run", &Run, py::arg("calc"), py::arg("options"), py::arg("allow_missing_models") = false,
        py::arg("xlsx") = false, py::arg("jobs") = 1, released, "Runs `magmarin run --calc CALC OPTIONS...`.");
}
