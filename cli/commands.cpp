#include "cli/commands.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "models/registry.h"
#include "results/param_file.h"
#include "results/provenance.h"
#include "settings/mineral_sets.h"

namespace magmarin::cli {

void TConsoleChannel::ReportLine(const std::string& line) {
  // The report shares the terminal with the progress line only when it is not redirected.
  if (Progress != nullptr && isatty(STDOUT_FILENO)) Progress->Clear();
  out_ << TerminalSafe(line) << '\n';
}

void TConsoleChannel::DebugLine(const std::string& line) {
  if (!ShowDebug) return;
  if (Progress != nullptr) Progress->Clear();
  err_ << "debug: " << TerminalSafe(line) << '\n';
}

void TConsoleChannel::ShowMessage(const std::string& text, TMessageKind kind) {
  const char* prefix = kind == TMessageKind::Error ? "error: " : kind == TMessageKind::Warning ? "warning: " : "";
  std::string oneLine = text;
  for (char& c : oneLine)
    if (c == '\r') c = '\n';
  if (Progress != nullptr) Progress->Clear();
  err_ << prefix << TerminalSafe(oneLine) << '\n';
}

TAbortIgnore TConsoleChannel::AskAbortOrIgnore(const std::string& text) {
  ShowMessage(text, TMessageKind::Warning);
  if (!isatty(STDIN_FILENO)) {
    err_ << "(standard input is not a terminal: Ignore)\n";
    return TAbortIgnore::Ignore;
  }
  for (;;) {
    err_ << "[a]bort or [i]gnore? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return TAbortIgnore::Ignore;
    if (!answer.empty() && (answer[0] == 'a' || answer[0] == 'A')) return TAbortIgnore::Abort;
    if (!answer.empty() && (answer[0] == 'i' || answer[0] == 'I')) return TAbortIgnore::Ignore;
  }
}

TCliEnvironment::TCliEnvironment(const std::string& argv0) {
  Context = CreateContext(&Channel);
  InstallParameterFileLoader(*Context);
  // Every command starts from the minerals every face starts from (magmarin defaults shows them).
  ApplyDefaultMinerals(*Context);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  Context->ProgramDir = exe.parent_path().string();
  Context->Options.Initial_Dir = Context->ProgramDir;
  Context->Options.Saving_Dir = Context->ProgramDir;
  // The arguments as the process received them, NUL-separated.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string a; std::getline(cmdline, a, '\0');) arguments.push_back(a);
  CommandLine = arguments.empty() ? argv0 : ShellCommandLine(arguments);
  Arguments = std::move(arguments);
}

namespace {

// An option given an empty value ("--melt \"\"", a script's unset variable) would read as an
// option not given and run the defaults in silence: every option that takes a value refuses an
// empty one.
void RefuseEmptyValues(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_expected_max() == 0) continue;  // a flag
    const std::string name = option->get_name();
    option->check(CLI::Validator(
        [name](std::string& value) {
          return value.empty() ? "an empty value is not accepted; leave the option out to use its default" : std::string();
        },
        "", "NONEMPTY"));
  }
  for (CLI::App* sub : app.get_subcommands({})) RefuseEmptyValues(*sub);
}

}  // namespace

void RegisterCommands(CLI::App& app, TCliEnvironment& env) {
  RegisterInfoCommands(app, env);
  RegisterRedoxCommand(app, env);
  RegisterRunCommand(app, env);
  RegisterMeltCommand(app, env);
  RegisterLiquidusCommand(app, env);
  RegisterDSetCommands(app, env);
  RegisterSaturationCommand(app, env);
  RegisterParamsCommands(app, env);
  RegisterWorkbookCommand(app, env);
  RegisterMergeCommand(app, env);
  RegisterValidateCommand(app, env);
  RefuseEmptyValues(app);
}

}  // namespace magmarin::cli
