// advfilter filters --root ID: the filters defined for a root.

#include "cli/host.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

void AddFiltersCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("filters", "List the filters defined for a root");
  auto root = std::make_shared<std::string>();
  cmd->add_option("--root", *root, "Identifier of the root")->required();
  cmd->callback([&options, &run, root] {
    run = [&options, root] {
      ApplyGlobalOptions(options);
      VakListValVakPLMID filters;
      VakIAdpErrorMonitor monitor;
      const int rc = OruNextGenFilterServices::RetrieveFiltersForRoot(ParseIdentifier(*root),
                                                                      filters, &monitor);
      ResultDocument doc(rc);
      doc.Put("filters", IdentifiersJson(filters));
      doc.PutErrors(monitor);
      return Finish(doc, options);
    };
  });
}

}  // namespace advfilter_cli
