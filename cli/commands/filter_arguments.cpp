/*
 * Gives the execute and open commands their shared arguments and turns them into a PreparedFilter.
 * AddFilterCommand registers the options and stores a runner. When that runner calls the command's
 * body, PrepareFilter checks the combinations, reads the files and merges the single options into
 * the options object. ChooseFilter comes after it, since it needs an OperationRun to settle which
 * saved filter is meant.
 */
#include "cli/commands/filter_arguments.h"

#include <boost/json.hpp>

#include "cli/command_inputs.h"
#include "cli/command_registrations.h"
#include "cli/global_options.h"

namespace advfilter_cli {

namespace {

// The target stays without a value unless the option is given, so an empty text can be told from
// an absent option. It is captured by reference and has to outlive the parsing.
CLI::Option* AddText(CLI::App& command, const char* name, std::optional<std::string>& target,
                     const char* help, const char* valueName) {
  return command
      .add_option_function<std::string>(
          name, [&target](const std::string& v) { target = v; }, help)
      ->type_name(valueName);
}

}  // namespace

void AddFilterArguments(CLI::App& command, FilterArguments& a, FilterCommand which) {
  const bool execute = which == FilterCommand::kExecute;
  AddText(command, "--spec", a.spec, "The filter specification in FILE (- for standard input)",
          "FILE");
  AddFilterChoice(command, a.choice);
  if (execute) command.add_flag("--paths", a.paths, "Return the paths to the filtered objects");
  command.add_flag("--first-root", a.firstRoot, "Return only the first root");
  command.add_flag("--vdrp", a.vdrp,
                   execute ? "Run the filter as a VDRP filter (ExecuteVDRPFilter)"
                           : "Open the filter as a VDRP filter (OpenVDRPFilter)");
  AddText(command, "--options", a.options, "The options object: JSON text, or @FILE", "JSON");
  AddText(command, "--usage", a.usage, "Adds \"usage\" to the options", "USAGE");
  AddText(command, "--pfs", a.pfs, "Adds \"pfs\": the filter specification in FILE", "FILE");
  AddText(command, "--graph-object", a.graph.object, "Extra object condition of the graph", "UQL");
  AddText(command, "--graph-relation", a.graph.relation, "Extra relation condition of the graph",
          "UQL");
  AddAttributeOption(command, a.attributes);
}

void AddFilterCommand(CLI::App& app, GlobalOptions& options, Runner& run, FilterCommand which,
                      const std::string& help, const std::string& example, FilterBody body) {
  auto* cmd = app.add_subcommand(which == FilterCommand::kExecute ? "execute" : "open", help);
  // The options write into this object and the runner reads it after this function has returned,
  // so the lambdas share its ownership. The global options and run are held by reference and must
  // outlive the parser's use of them.
  auto args = std::make_shared<FilterArguments>();
  AddFilterArguments(*cmd, *args, which);
  SetExample(*cmd, example);
  cmd->callback([&options, &run, args, body] {
    run = [&options, args, body] { return body(*args, options); };
  });
}

PreparedFilter PrepareFilter(const std::string& command, const FilterArguments& a) {
  // The combinations are checked before any file is read, so a contradictory command line fails
  // without consuming standard input.
  if (a.spec && a.choice.Given()) {
    throw UsageError{command + ": --spec FILE and " +
                     (a.choice.filterId ? "--filter-id ID" : "--filter NAME") +
                     ": give one, not both"};
  }
  if (!a.spec && !a.choice.Given()) {
    throw UsageError{command +
                     ": give either --spec FILE or --filter-id ID (or --filter NAME --root ID)"};
  }
  if (!a.spec) CheckFilterChoice(command, a.choice, true);
  if (a.spec && a.choice.root) throw UsageError{command + ": --root ID goes with --filter NAME"};
  if (a.spec && (a.firstRoot || a.vdrp)) {
    throw UsageError{command + ": --first-root and --vdrp go with --filter-id or --filter"};
  }
  if (a.firstRoot && a.vdrp) {
    throw UsageError{command + ": --first-root and --vdrp exclude each other"};
  }

  PreparedFilter prepared;
  prepared.attributes = AskedAttributes(command, a.attributes);
  if (a.options) {
    // "@opts.json" reads the file opts.json, and "@-" reads standard input, since ReadInput takes
    // the rest as its path. An empty text has no first character to test and goes to the JSON
    // reader as it is.
    if (!a.options->empty() && (*a.options)[0] == '@') {
      const std::string file = a.options->substr(1);
      prepared.options = ReadJsonObject(ReadInput(file), file);
    } else {
      prepared.options = ReadJsonObject(*a.options, "--options");
    }
  }
  // The single options must come after --options has been read, because that assignment replaces
  // the whole object.
  VakOmxJsonObject& options = prepared.options;
  if (a.usage) options.PutString("usage", VakUnicodeString(*a.usage));
  if (a.pfs) options.PutJsonObject("pfs", ReadJsonObject(ReadInput(*a.pfs), *a.pfs));
  if (a.graph.object || a.graph.relation) {
    VakOmxJsonObject graph;
    // Starts from the graph given in --options, so its other members are kept. With
    // {"graph":{"x":1}} and --graph-object Q, the graph written back holds x and a
    // descending_condition_object of {"uql":"Q"}.
    options.GetJsonObject("graph", graph);
    auto condition = [](const std::string& uql) {
      VakOmxJsonObject c;
      c.PutString("uql", VakUnicodeString(uql));
      return c;
    };
    if (a.graph.object)
      graph.PutJsonObject("descending_condition_object", condition(*a.graph.object));
    if (a.graph.relation) {
      graph.PutJsonObject("descending_condition_relation", condition(*a.graph.relation));
    }
    options.PutJsonObject("graph", graph);
  }

  prepared.bySpec = a.spec.has_value();
  if (prepared.bySpec) {
    prepared.spec = ReadJsonObject(ReadInput(*a.spec), *a.spec == "-" ? "standard input" : *a.spec);
  } else {
    // Checked for a saved filter only. An unsuitable "pfs" is not refused: the text is kept in
    // pfsCause, which execute passes to its OperationRun as the known cause. An absent "pfs"
    // leaves it unset.
    const boost::json::value* pfs = options.Native().if_contains("pfs");
    if (pfs && (!pfs->is_object() || pfs->get_object().empty())) {
      std::string text = boost::json::serialize(*pfs);
      // A text of 250 bytes becomes its first 200 followed by "...", which keeps the message
      // short.
      if (text.size() > 200) text = text.substr(0, 200) + "...";
      prepared.pfsCause =
          "the options' \"pfs\" is not a filter specification (a JSON object that is not "
          "empty): " +
          text;
    }
  }
  return prepared;
}

bool ChooseFilter(const std::string& command, const FilterArguments& a, PreparedFilter& f,
                  OperationRun& run, std::optional<ResultDocument>& failed) {
  // A specification is run directly, so there is no saved filter to settle. Otherwise success is
  // judged by whether failed was filled, and filterId is to be used only when this returns true.
  if (f.bySpec) return true;
  f.filterId = ChosenFilter(command, a.choice, run, failed);
  return !failed;
}

}  // namespace advfilter_cli
