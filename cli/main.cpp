// advfilter: the command-line host of the advanced-filter module.

#include <unistd.h>

#include <cstdio>

#include "cli/arguments.h"
#include "cli/command_registrations.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"

// Builds the command line, lets the parse choose one command, runs it and turns the outcome into
// the exit status. The commands share one options object and one runner slot, both held here by
// reference, so they must live until the run returns. Failures arrive as exceptions: those of the
// parser are told on standard error, and a UsageError may also write a document. The handlers go
// from the particular to the general.
int main(int argc, char** argv) {
  using namespace advfilter_cli;
  // The module's lines on standard output reach a terminal line by line, between the updates of
  // the progress line, as they would without the host.
  if (::isatty(STDERR_FILENO) == 1) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CLI::App app{"advfilter: run the advanced-filter services of a PLM server", "advfilter"};
  app.set_version_flag("--version", "advfilter " ADVFILTER_VERSION);
  // No command at all passes the parse, so that the check of the runner below can answer it with
  // the whole help text; two commands do not pass.
  app.require_subcommand(0, 1);
  app.footer(
      "Standard output carries the result document alone (or nothing with -o FILE, which only\n"
      "a run that succeeded replaces: a failed run leaves FILE as it was and writes its document\n"
      "to standard output); the module's diagnostics and the host's messages go to standard\n"
      "error. Each command's --help names the global options it takes.\n\n"
      "Exit status:\n"
      "  0  \"rc\" is 0 or more\n"
      "  1  \"rc\" is negative (the host's line on standard error names the likely cause)\n"
      "  2  a command line that cannot run: one line on standard error, nothing sent; a refused "
      "name or input also writes a document\n"
      "  3  compare --exit-code: the two sides differ\n\n"
      "Environment:\n"
      "  ADVFILTER_URL         stands in for --url\n"
      "  ADVFILTER_TENANT      stands in for --tenant\n"
      "  ADVFILTER_MAX_ANSWER  stands in for --max-answer\n"
      "  ADVFILTER_COMPRESSED  stands in for --compressed (1 or 0)\n"
      "  DEBUG_AdvFilter       the module's debug level: 1 timing and counts, 2 dumps, 3 traces\n"
      "  DEBUG_Open_AdvFilter  defined: the trace of the open operations\n"
      "  DEBUG_AdvFilter_Settings  defined: the trace of the settings file\n"
      "  XDG_DATA_HOME, HOME   where demo keeps the sample database\n\n"
      "Example:\n  advfilter --url http://127.0.0.1:8080 execute --filter-id "
      "1DAF59C4C547EEFE45FEF2DD38269722 --paths | jq .\n");
  // Lets a global option stand after the command's name. Subcommands take this setting from their
  // parent when they are created, so it must come before the Add...Command calls.
  app.fallthrough();
  GlobalOptions options;
  AddGlobalOptions(app, options);

  Runner run;
  AddFiltersCommand(app, options, run);
  AddExecuteCommand(app, options, run);
  AddInfosCommand(app, options, run);
  AddPreconditionCommand(app, options, run);
  AddProbeCommand(app, options, run);
  AddServeCommand(app, options, run);
  AddOpenCommand(app, options, run);
  AddLeftOutCommand(app, options, run);
  AddDemoCommand(app, options, run);
  AddCompareCommand(app, options, run);
  AddHelpCommand(app, run);

  try {
    app.parse(argc, argv);
    // The runner is still empty when the command line named no command.
    if (!run) {
      std::fprintf(stderr, "advfilter: a command is required\n%s", app.help().c_str());
      return 2;
    }
    // The name must be in place before the run, because OperationRun copies it into the document's
    // "about" part. The loop turns at most once.
    for (const CLI::App* command : app.get_subcommands()) options.command = command->get_name();
    return run();
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are exceptions too, derived from ParseError; caught after it, they
    // would be reported as errors with status 2.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError& e) {
    // The search includes the subcommands, since the stray word may have been left with one of
    // them.
    std::vector<std::string> extras = app.remaining(true);
    if (extras.empty()) extras.push_back("?");
    std::fprintf(
        stderr, "advfilter: %s\n",
        UnexpectedArguments(app, extras, std::vector<std::string>(argv + 1, argv + argc)).c_str());
    return 2;
  } catch (const CLI::RequiredError& e) {
    // The command whose option is missing is named: "filters: --root is required".
    std::string command;
    for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name() + ": ";
    // The last two characters, ": ", are cut to build the hint: "filters: " gives "advfilter
    // filters --help", and no command gives "advfilter help".
    std::fprintf(stderr, "advfilter: %s%s (advfilter %shelp)\n", command.c_str(), e.what(),
                 command.empty() ? "" : (command.substr(0, command.size() - 2) + " --").c_str());
    return 2;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "advfilter: %s\n", e.what());
    return 2;
  } catch (const UsageError& e) {
    // What the command line names failed once it was read: a document tells it too.
    if (e.document) {
      // Set again, because an error thrown during the parse never reached the assignment above.
      for (const CLI::App* command : app.get_subcommands()) options.command = command->get_name();
      return WriteRefusal(options, e);
    }
    // Without a document, standard output stays empty.
    std::fprintf(stderr, "advfilter: %s\n", e.message.c_str());
    return 2;
  }
}
