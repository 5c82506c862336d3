// advfilter precondition --filter-id ID [--vdrp N]: the search precondition of a filter.

#include <boost/json.hpp>

#include "cli/arguments.h"
#include "cli/command_registrations.h"
#include "cli/filter_name.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

// A `vdrp` of 0 stands for the option not being given as well as for a 0 typed by the user; both
// ask for the root field.
struct PreconditionArguments {
  FilterChoice filter;
  int vdrp = 0;
};

}  // namespace

void AddPreconditionCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("precondition", "Build the search-index precondition of a filter");
  auto args = std::make_shared<PreconditionArguments>();
  AddFilterChoice(*cmd, args->filter);
  // The bounds are the limits of a 32-bit int, the type of `vdrp`: 2147483647 is accepted and
  // 2147483648 lies past the end.
  AddWholeNumber(*cmd, "--vdrp", args->vdrp, -2147483648LL, 2147483647LL,
                 "VDRP selector (0: root field, 1: both fields; default 0)");
  SetExample(*cmd, "advfilter precondition --filter-id 2657446C071CB2343C3C5850B33EACFC --vdrp 1",
             GlobalsTaken::kPrecondition);
  cmd->callback([&options, &run, args] {
    run = [&options, args] {
      // The choice is checked before `args->filter.name` decides, in the run's settings, whether a
      // server is asked.
      CheckFilterChoice("precondition", args->filter, true);
      // The operation itself asks no server; a filter given by name is looked up on one.
      OperationRun operation(
          options,
          RunSettings{.document = DocumentKind::kValues,
                      .server = args->filter.name ? ServerUse::kAsked : ServerUse::kNotAsked});
      std::optional<ResultDocument> failed;
      const VakPLMID filterId = ChosenFilter("precondition", args->filter, operation, failed);
      // A lookup that failed finishes with its own document; the precondition is not built from an
      // identifier that was not found.
      if (failed) return operation.Finish(*failed);
      VakString precondition;
      const int rc =
          OruNextGenFilterServices::GetFilterSearchPreCondition(filterId, precondition, args->vdrp);
      ResultDocument doc(rc);
      // Put without looking at rc, so the member is present after a failure too, with whatever
      // text the call left in it.
      doc.Put("precondition", boost::json::string(precondition.str()));
      // This operation takes no error monitor, so there are no messages to list. The empty array
      // keeps the member in the document, and a failure shows in rc.
      doc.Put("errors", boost::json::array());
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
