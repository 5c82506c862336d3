// advfilter open: execute a filter and open its result in the session.

#include "cli/command_host.h"
#include "cli/filter_options.h"
#include "platform/session/roots_bag.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

struct OpenArgs {
  std::optional<std::string> spec;
  std::optional<std::string> filterId;
  bool firstRoot = false;
  bool vdrp = false;
  FilterOptionArgs options;
};

std::vector<VakPLMID> BagIdentifiers(const VakOmbLifeCycleRootsBag& bag) {
  std::vector<VakPLMID> out;
  for (const VakPLMID& id : bag) out.push_back(id);
  return out;
}

int RunOpen(const CLI::App& cmd, const OpenArgs& a, const GlobalOptions& global) {
  if (a.spec.has_value() == a.filterId.has_value()) {
    throw UsageError{"open takes exactly one of --spec and --filter-id"};
  }
  if (a.spec && (a.firstRoot || a.vdrp)) {
    throw UsageError{"--first-root and --vdrp go with --filter-id"};
  }
  if (a.firstRoot && a.vdrp) throw UsageError{"--first-root and --vdrp exclude each other"};

  // Everything that can make the command line unusable is read before the operation runs.
  const VakOmxJsonObject options = BuildFilterOptions(cmd, a.options);
  const VakOmxJsonObject spec =
      a.spec ? ParsePlatformObject(ReadInput(*a.spec), *a.spec) : VakOmxJsonObject();

  OperationRun operation(global);
  VakIAdpErrorMonitor monitor;
  VakOmbLifeCycleRootsBag opened;
  VakListValVakPLMID roots;
  VakPLMID root;
  int rc = 0;
  if (a.spec) {
    rc = OruNextGenFilterServices::OpenFilter(spec, roots, opened, &monitor, options);
  } else if (a.firstRoot) {
    rc = OruNextGenFilterServices::OpenFilter(ParseIdentifier(*a.filterId), root, opened, &monitor,
                                              options);
  } else if (a.vdrp) {
    rc = OruNextGenFilterServices::OpenVDRPFilter(ParseIdentifier(*a.filterId), roots, opened,
                                                  &monitor, options);
  } else {
    rc = OruNextGenFilterServices::OpenFilter(ParseIdentifier(*a.filterId), roots, opened, &monitor,
                                              options);
  }

  ResultDocument doc(rc);
  if (a.firstRoot) {
    doc.PutIdentifier("root", root);
  } else {
    doc.PutIdentifiers("roots", roots);
  }
  doc.PutIdentifiers("opened", BagIdentifiers(opened));
  doc.PutErrors(monitor);
  return operation.Finish(doc);
}

}  // namespace

void AddOpenCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("open", "Execute a filter and open its result in the session");
  auto args = std::make_shared<OpenArgs>();
  cmd->add_option_function<std::string>(
         "--spec", [args](const std::string& v) { args->spec = v; },
         "Filter specification file (- for standard input)")
      ->type_name("FILE");
  cmd->add_option_function<std::string>(
         "--filter-id", [args](const std::string& v) { args->filterId = v; },
         "Identifier of a saved filter")
      ->type_name("ID");
  cmd->add_flag("--first-root", args->firstRoot, "Return the first root only");
  cmd->add_flag("--vdrp", args->vdrp, "Open the filter as a VDRP filter");
  AddFilterOptionArgs(*cmd, args->options);
  SetExample(*cmd, "advfilter --url http://127.0.0.1:8080 open --filter-id F1 --format tree");
  cmd->callback([cmd, &options, &run, args] {
    run = [cmd, &options, args] { return RunOpen(*cmd, *args, options); };
  });
}

}  // namespace advfilter_cli
