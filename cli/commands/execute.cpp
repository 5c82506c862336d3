// advfilter execute: runs a filter, given as a specification or as a saved filter.

#include "cli/command_host.h"
#include "cli/filter_options.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {
namespace {

struct ExecuteArgs {
  std::string spec;
  std::string filterId;
  bool paths = false;
  bool firstRoot = false;
  bool vdrp = false;
  FilterOptionArgs options;
};

int Execute(CLI::App& cmd, const ExecuteArgs& a, const GlobalOptions& global) {
  const bool bySpec = cmd.count("--spec") > 0;
  if (bySpec == (cmd.count("--filter-id") > 0)) {
    throw UsageError{"execute: give either --spec FILE or --filter-id ID"};
  }
  if (bySpec && (a.firstRoot || a.vdrp)) {
    throw UsageError{"execute: --first-root and --vdrp go with --filter-id"};
  }
  if (a.firstRoot && a.vdrp)
    throw UsageError{"execute: --first-root and --vdrp exclude each other"};
  const VakOmxJsonObject options = BuildFilterOptions(cmd, a.options);
  const VakOmxJsonObject spec =
      bySpec ? ParsePlatformObject(ReadInput(a.spec), a.spec) : VakOmxJsonObject();
  const VakPLMID filter = bySpec ? VakPLMID_Null : ParseIdentifier(a.filterId);
  OperationRun operation(global);

  using S = OruNextGenFilterServices;
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID roots;
  VakListValVakPLMID objects;
  VakPathsArray paths;
  VakPLMID root;
  int rc = 0;
  if (bySpec) {
    rc = a.paths ? S::ExecuteFilter(spec, roots, paths, &monitor, options)
                 : S::ExecuteFilter(spec, roots, objects, &monitor, options);
  } else if (a.firstRoot) {
    rc = a.paths ? S::ExecuteFilter(filter, root, paths, &monitor, options)
                 : S::ExecuteFilter(filter, root, objects, &monitor, options);
  } else if (a.vdrp) {
    rc = a.paths ? S::ExecuteVDRPFilter(filter, roots, paths, &monitor, options)
                 : S::ExecuteVDRPFilter(filter, roots, objects, &monitor, options);
  } else {
    rc = a.paths ? S::ExecuteFilter(filter, roots, paths, &monitor, options)
                 : S::ExecuteFilter(filter, roots, objects, &monitor, options);
  }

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
  auto* cmd = app.add_subcommand("execute", "Execute a filter and return its objects or paths");
  auto args = std::make_shared<ExecuteArgs>();
  cmd->add_option("--spec", args->spec, "The filter specification in FILE (- for standard input)");
  cmd->add_option("--filter-id", args->filterId, "Identifier of a saved filter");
  cmd->add_flag("--paths", args->paths, "Return the paths to the filtered objects");
  cmd->add_flag("--first-root", args->firstRoot, "Return only the first root");
  cmd->add_flag("--vdrp", args->vdrp, "Call the VDRP operation");
  AddFilterOptionArgs(*cmd, args->options);
  SetExample(*cmd,
             "advfilter --url http://127.0.0.1:8080 execute --filter-id F1 --paths --format tree");
  cmd->callback([cmd, &options, &run, args] {
    run = [cmd, &options, args] { return Execute(*cmd, *args, options); };
  });
}

}  // namespace advfilter_cli
