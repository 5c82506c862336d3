// advfilter open: execute a filter and open its result in the session.

#include "cli/command_registrations.h"
#include "cli/commands/filter_arguments.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "platform/session/roots_bag.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

// Copies the bag's identifiers, in the bag's order, into a vector that can be handed to
// PutIdentifiers.
std::vector<VakPLMID> BagIdentifiers(const VakOmbLifeCycleRootsBag& bag) {
  std::vector<VakPLMID> out;
  for (const VakPLMID& id : bag) out.push_back(id);
  return out;
}

// The order matters: PrepareFilter reads the files and refuses bad combinations first, the run is
// then created from what it prepared, and ChooseFilter needs that run to record its lookup.
int RunOpen(const FilterArguments& a, const GlobalOptions& global) {
  PreparedFilter f = PrepareFilter("open", a);
  // The session learns the structure of what the operation loads, so the bag holds the opened
  // roots.
  OperationRun operation(global, RunSettings{.document = DocumentKind::kFilterResult,
                                             .objects = ObjectUse::kOpened,
                                             .graph = a.graph,
                                             .knownCause = f.pfsCause,
                                             .attributes = f.attributes});
  std::optional<ResultDocument> failed;
  // With --spec, `filterId` plays no part below; for a saved filter, it is set by this call, so no
  // operation may come before it.
  if (!ChooseFilter("open", a, f, operation, failed)) return operation.Finish(*failed);
  using S = OruNextGenFilterServices;
  VakIAdpErrorMonitor monitor;
  VakOmbLifeCycleRootsBag opened;
  VakListValVakPLMID roots;
  VakPLMID root;
  int rc = 0;
  // PrepareFilter has refused --first-root and --vdrp without a saved filter, and the two
  // together, so at most one of these conditions holds. The first-root overload fills the single
  // `root`; the other calls fill the list.
  if (f.bySpec) {
    rc = S::OpenFilter(f.spec, roots, opened, &monitor, f.options);
  } else if (a.firstRoot) {
    rc = S::OpenFilter(f.filterId, root, opened, &monitor, f.options);
  } else if (a.vdrp) {
    rc = S::OpenVDRPFilter(f.filterId, roots, opened, &monitor, f.options);
  } else {
    rc = S::OpenFilter(f.filterId, roots, opened, &monitor, f.options);
  }

  ResultDocument doc(rc);
  // Has to test the same flag as the call above, since the variable not passed to the service is
  // still empty.
  if (a.firstRoot) {
    doc.PutIdentifier("root", root);
  } else {
    doc.PutIdentifiers("roots", roots);
  }
  // Put whatever rc is, so the document has the same members after a failure as after a success.
  doc.PutIdentifiers("opened", BagIdentifiers(opened));
  doc.PutErrors(monitor);
  return operation.Finish(doc);
}

}  // namespace

void AddOpenCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  AddFilterCommand(app, options, run, FilterCommand::kOpen,
                   "Execute a filter and open its result in the session",
                   "advfilter --url http://127.0.0.1:8080 open --filter-id "
                   "1DAF59C4C547EEFE45FEF2DD38269722 --format tree",
                   &RunOpen);
}

}  // namespace advfilter_cli
