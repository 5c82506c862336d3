// advfilter execute: runs a filter, given as a specification or as a saved filter.

#include "cli/command_registrations.h"
#include "cli/commands/filter_arguments.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {
namespace {

// Checks the arguments first, so a wrong combination throws before an OperationRun exists. The run
// is then needed to settle the filter, and it finishes either the failure document or the result,
// giving the exit status.
int Execute(const FilterArguments& a, const GlobalOptions& global) {
  PreparedFilter f = PrepareFilter("execute", a);
  OperationRun operation(global, RunSettings{.document = DocumentKind::kFilterResult,
                                             .graph = a.graph,
                                             .knownCause = f.pfsCause,
                                             .attributes = f.attributes});
  std::optional<ResultDocument> failed;
  // False means that failed holds a document, so dereferencing it is valid here.
  if (!ChooseFilter("execute", a, f, operation, failed)) return operation.Finish(*failed);

  using S = OruNextGenFilterServices;
  // The outputs live as long as the process: freeing millions of identifiers one by one would
  // cost the command a good share of its own time, right before the process ends anyway.
  struct Outputs {
    VakIAdpErrorMonitor monitor;
    VakListValVakPLMID roots;
    VakListValVakPLMID objects;
    VakPathsArray paths;
    VakPLMID root;
  };
  // Created on the first call and shared by any later one, so this function counts on running once
  // per process.
  static Outputs* const kept = new Outputs();
  VakIAdpErrorMonitor& monitor = kept->monitor;
  VakListValVakPLMID& roots = kept->roots;
  VakListValVakPLMID& objects = kept->objects;
  VakPathsArray& paths = kept->paths;
  VakPLMID& root = kept->root;
  int rc = 0;
  // PrepareFilter has refused --first-root and --vdrp together, or either with --spec, so the
  // order of these branches hides no choice. Within each, the type of the third argument selects
  // the overload: --vdrp with --paths calls ExecuteVDRPFilter with the paths array.
  if (f.bySpec) {
    rc = a.paths ? S::ExecuteFilter(f.spec, roots, paths, &monitor, f.options)
                 : S::ExecuteFilter(f.spec, roots, objects, &monitor, f.options);
  } else if (a.firstRoot) {
    rc = a.paths ? S::ExecuteFilter(f.filterId, root, paths, &monitor, f.options)
                 : S::ExecuteFilter(f.filterId, root, objects, &monitor, f.options);
  } else if (a.vdrp) {
    rc = a.paths ? S::ExecuteVDRPFilter(f.filterId, roots, paths, &monitor, f.options)
                 : S::ExecuteVDRPFilter(f.filterId, roots, objects, &monitor, f.options);
  } else {
    rc = a.paths ? S::ExecuteFilter(f.filterId, roots, paths, &monitor, f.options)
                 : S::ExecuteFilter(f.filterId, roots, objects, &monitor, f.options);
  }

  // The keys follow the same flags as the calls above, so only outputs that were passed to the
  // operation are put. They are put whatever rc is, and the monitor's errors go with them.
  ResultDocument doc(rc);
  if (a.firstRoot) {
    doc.PutIdentifier("root", root);
  } else {
    doc.PutIdentifiers("roots", roots);
  }
  if (a.paths) {
    doc.PutPaths("paths", paths);
  } else {
    doc.PutIdentifiers("objects", objects);
  }
  doc.PutErrors(monitor);
  return operation.Finish(doc);
}

}  // namespace

void AddExecuteCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  // The options and the runner are set up by AddFilterCommand, which calls Execute with the parsed
  // arguments.
  AddFilterCommand(app, options, run, FilterCommand::kExecute,
                   "Execute a filter and return its objects or paths",
                   "advfilter --url http://127.0.0.1:8080 execute --filter-id "
                   "1DAF59C4C547EEFE45FEF2DD38269722 --paths --format tree",
                   &Execute);
}

}  // namespace advfilter_cli
