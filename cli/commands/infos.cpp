// advfilter infos --filter-id ID [--form main|single-root|roots]: a filter's information.

#include <boost/json.hpp>

#include "cli/command_registrations.h"
#include "cli/filter_name.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "platform/data/json.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

// `form` keeps "main" when --form is absent; a given value has to be one of the three names that
// the option's check lists.
struct InfosArguments {
  FilterChoice filter;
  std::string form = "main";
};

}  // namespace

void AddInfosCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("infos", "Show a filter's title, description, kind and roots");
  auto args = std::make_shared<InfosArguments>();
  AddFilterChoice(*cmd, args->filter);
  cmd->add_option("--form", args->form, "Form of the operation: main, single-root or roots")
      ->check(CLI::IsMember({"main", "single-root", "roots"}))
      ->type_name("FORM");
  SetExample(*cmd,
             "advfilter --url http://127.0.0.1:8080 infos --filter-id "
             "1DAF59C4C547EEFE45FEF2DD38269722 --format tree");
  cmd->callback([&options, &run, args] {
    run = [&options, args] {
      // The choice is checked before the run object exists, and the lookup after it, because
      // ChosenFilter takes the run.
      CheckFilterChoice("infos", args->filter, true);
      OperationRun operation(options);
      using S = OruNextGenFilterServices;
      std::optional<ResultDocument> failed;
      const VakPLMID filterId = ChosenFilter("infos", args->filter, operation, failed);
      // Once `failed` holds a document, `filterId` is not used: the run finishes with that
      // document and the service is not called.
      if (failed) return operation.Finish(*failed);
      const VakOmxJsonObject none;
      VakIAdpErrorMonitor monitor;
      VakListValVakPLMID roots;
      VakPLMID root;
      VakOmxJsonObject infos;
      VakUnicodeString title;
      VakUnicodeString description;
      const bool main = args->form == "main";
      const bool singleRoot = args->form == "single-root";
      // The argument types pick the overload: main fills `roots` and `infos`, single-root fills
      // `root` and the two texts, and roots fills `roots` and the two texts. Variables that the
      // chosen form does not take stay empty, so the document below has to read the same ones:
      // with single-root, for example, it puts `root` and not `roots`.
      const int rc = main ? S::GetFilterInfos(filterId, roots, infos, &monitor, none)
                     : singleRoot
                         ? S::GetFilterInfos(filterId, root, title, description, &monitor, none)
                         : S::GetFilterInfos(filterId, roots, title, description, &monitor, none);
      // What the result is names the filter by the title it gives.
      if (rc >= 0 && operation.Described().filterTitle.empty()) {
        // A title already set is kept. The source follows the form, because `title` is not filled
        // by the main form and `infos` is filled by no other.
        operation.Described().filterTitle = main ? infos.OptString("title").str() : title.str();
      }
      ResultDocument doc(rc);
      if (singleRoot) {
        doc.PutIdentifier("root", root);
      } else {
        doc.PutIdentifiers("roots", roots);
      }
      if (main) {
        doc.Put("infos", boost::json::value(infos.Native()));
      } else {
        doc.Put("title", boost::json::string(title.str()));
        doc.Put("description", boost::json::string(description.str()));
      }
      doc.PutErrors(monitor);
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
