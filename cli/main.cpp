// magmarin: the command-line face of Magmarin.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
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
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return env.ExitCode;
}
