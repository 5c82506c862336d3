// advfilter filters --root ID: the filters defined for a root.

#include "cli/command_registrations.h"
#include "cli/filter_name.h"
#include "cli/global_options.h"
#include "cli/identifiers.h"
#include "cli/operation_run.h"
#include "services/OruNextGenFilterServices.h"

#include <unordered_map>

namespace advfilter_cli {

// Reading the command line just stores a closure in `run`; the request is made when `run` is
// called later. `root` is shared because that closure outlives this function, while `options` and
// `run` are held by reference and must outlive the closure.
void AddFiltersCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("filters", "List the filters defined for a root");
  auto root = std::make_shared<std::string>();
  cmd->add_option("--root", *root, "Identifier of the root")->required()->type_name("ID");
  SetExample(*cmd,
             "advfilter --url http://127.0.0.1:8080 filters --root "
             "1EAAD8B150F429FEE82F43AF19A51F55 --format csv");
  cmd->callback([&options, &run, root] {
    run = [&options, root] {
      OperationRun operation(options);
      operation.Described().roots = {*root};
      VakListValVakPLMID filters;
      VakIAdpErrorMonitor monitor;
      const int rc = OruNextGenFilterServices::RetrieveFiltersForRoot(ParseIdentifier(*root),
                                                                      filters, &monitor);
      // An empty list may be a root that the server does not know: its resolution tells.
      if (rc >= 0 && filters.Size() == 0 && !RootKnown(*root)) {
        // A negative rc skips the check, since the empty list of a failed call tells nothing about
        // the root. The warning leaves rc as it is, so an unknown root still finishes with the
        // code the service gave.
        operation.Warn(UnknownRootWarning(*root));
      }
      ResultDocument doc(rc);
      doc.PutIdentifiers("filters", filters);
      // The list's titles, for the tree.
      if (const TransferFeedback* feedback = operation.Feedback()) {
        // Maps a filter's identifier to its title. Untitled filters are passed over, and emplace
        // keeps the first title should an identifier be listed twice.
        std::unordered_map<std::string, std::string> titles;
        for (const NamedFilter& f : feedback->ListedFilters(*root)) {
          if (f.titled) titles.emplace(f.id, f.title);
        }
        doc.PutTitles(std::move(titles));
      }
      doc.PutErrors(monitor);
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
