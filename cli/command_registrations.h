// The commands of the host: each adds its subcommand to the program and sets the callback that
// runs it, which returns the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "cli/global_options.h"

namespace advfilter_cli {

using Runner = std::function<int()>;
void AddFiltersCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddOpenCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddExecuteCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddInfosCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddPreconditionCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddProbeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// left-out: what the default exclusions and the given conditions left out of a filter's result.
void AddLeftOutCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// serve and generate: the reference server and its synthetic databases.
void AddServeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// demo: the module's operations against the reference server on the bundled sample.
void AddDemoCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// compare: two results path by path (cli/compare/).
void AddCompareCommand(CLI::App& app, GlobalOptions& options, Runner& run);

}  // namespace advfilter_cli
