// advfilter precondition --filter-id ID [--vdrp N]: the search precondition of a filter.

#include <boost/json.hpp>

#include "cli/command_host.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

struct PreconditionArguments {
  std::string filterId;
  int vdrp = 0;
};

}  // namespace

void AddPreconditionCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("precondition", "Build the search-index precondition of a filter");
  auto args = std::make_shared<PreconditionArguments>();
  cmd->add_option("--filter-id", args->filterId, "Identifier of the filter")->required();
  cmd->add_option("--vdrp", args->vdrp, "VDRP selector (0: root field, 1: both fields)");
  SetExample(*cmd, "advfilter precondition --filter-id F1 --vdrp 1");
  cmd->callback([&options, &run, args] {
    run = [&options, args] {
      OperationRun operation(options, false, false);
      VakString precondition;
      const int rc = OruNextGenFilterServices::GetFilterSearchPreCondition(
          ParseIdentifier(args->filterId), precondition, args->vdrp);
      ResultDocument doc(rc);
      doc.Put("precondition", boost::json::string(precondition.str()));
      doc.Put("errors", boost::json::array());
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
