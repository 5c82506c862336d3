// advfilter: the command-line host of the advanced-filter module.

#include <cstdio>

#include "cli/host.h"

int main(int argc, char** argv) {
  using namespace advfilter_cli;
  CLI::App app{"advfilter: run the advanced-filter services of a PLM server", "advfilter"};
  app.set_version_flag("--version", "advfilter " ADVFILTER_VERSION);
  app.require_subcommand(1);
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
  AddDemoCommand(app, options, run);

  try {
    app.parse(argc, argv);
    if (!run) return 2;
    return run();
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "advfilter: %s\n", e.what());
    return 2;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "advfilter: %s\n", e.message.c_str());
    return 2;
  }
}
