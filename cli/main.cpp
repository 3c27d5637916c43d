// magmarin: the command-line face of Magmarin.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "results/file_io.h"

namespace {

// The report and the CSV of a command go to standard output: one lost on a full device or a
// closed file must not pass for success. Output the program could not write makes a status that
// said success a failure.
int CheckStandardOutput(int exitCode) {
  errno = 0;
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!lost) return exitCode;
  int error = errno;
  // The stream forgets why a write failed long before the end: one more byte asks the system.
  if (error == 0 && ::write(STDOUT_FILENO, "\n", 1) < 0) error = errno;
  std::cerr << "magmarin: the output could not be written to standard output"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  // A run that ended early (3) has still lost its report: that is a failure (1), as the README's
  // table says; an interruption keeps its own status.
  return exitCode == 0 || exitCode == 3 ? 1 : exitCode;
}

int Main(int argc, char** argv) {
  // A file-size limit (ulimit -f) would kill the program in the middle of a table row; ignored,
  // the write fails instead and the table is cut back to its last whole row with a message.
  std::signal(SIGXFSZ, SIG_IGN);
  // A report piped to a reader that stops early (head) would kill the run in the middle of its
  // tables and leave its lock behind; ignored, the writes to standard output fail instead, the run
  // ends with every table whole, and the lost output is reported at the end (exit status 1).
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"Magmarin: crystallisation of silicate magmas", "magmarin"};
  app.set_version_flag("--version", std::string(magmarin::ApplicationTitle));
  app.require_subcommand(1);
  magmarin::cli::TCliEnvironment env(argc > 0 ? argv[0] : "magmarin");
  magmarin::cli::RegisterCommands(app, env);
  auto isCommand = [&app](const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == name) return true;
    return false;
  };
  if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
    std::cerr << "magmarin: unknown command '" << argv[1] << "'. Commands:";
    for (const CLI::App* sub : app.get_subcommands({})) std::cerr << ' ' << sub->get_name();
    std::cerr << "\nRun with --help for more information.\n";
    return 1;
  }
  // An option whose value may be left out (--csv, --last-result) takes an empty value as left out:
  // `--csv ""` (a script's unset variable) would write to standard output and `--last-result ""`
  // read ./LAST_RES.DAT in silence. Every empty value is refused, as the other options' are.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i], before = argv[i - 1];
    const bool emptyAfterOption = arg.empty() && before.size() > 2 && before.compare(0, 2, "--") == 0 &&
                                  before.find('=') == std::string::npos;
    const bool emptyAfterEquals = arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.back() == '=' &&
                                  arg.find('=') == arg.size() - 1;
    if (emptyAfterOption || emptyAfterEquals) {
      const std::string option = emptyAfterOption ? before : arg.substr(0, arg.size() - 1);
      std::cerr << "magmarin: " << option
                << ": an empty value is not accepted; leave the option out to use its default\n";
      return 1;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Every refusal of the command line (an unknown option, a value out of range, a data file or
    // an output that cannot be used) exits 1, as the README's table says; CLI11's own numbers
    // (105, 106, 109, ...) say nothing a script can use. --help and --version exit 0.
    return CheckStandardOutput(app.exit(e) == 0 ? 0 : 1);
  }
  return CheckStandardOutput(env.ExitCode);
}

}  // namespace

int main(int argc, char** argv) {
  magmarin::OpenClosedStandardStreams();
  // Memory that runs out anywhere (the models' registry at start, a table, a workbook) ends the
  // program with a message and status 1, the objects of the command unwound (its lock file
  // removed), not with an abort.
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    static const char text[] = "magmarin: not enough memory for this command\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    return 1;
  } catch (const std::system_error& e) {
    // A thread (the watcher of Ctrl-C, a worker) that the system cannot start under a memory limit.
    if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory) {
      static const char text[] = "magmarin: not enough memory for this command\n";
      (void)!::write(STDERR_FILENO, text, sizeof text - 1);
      return 1;
    }
    std::cerr << "magmarin: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    // Whatever a command did not answer itself (a file that cannot be written or listed, a record
    // of a shard that cannot be made) ends it with its message and status 1, the command's objects
    // unwound on the way: its temporary files and its lock removed, not left by an abort.
    std::cerr << "magmarin: " << e.what() << '\n';
    return 1;
  }
}
