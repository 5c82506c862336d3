/*
 * Builds the options as a Boost.JSON object and hands it to the platform type only at the end. The
 * arguments are plain strings, in which an option left out looks like an empty one, so presence is
 * asked of the parsed command. --options is read first because it replaces the whole object; the
 * shorthands then overwrite or extend its members.
 */
#include "cli/filter_options.h"

#include <memory>

#include "cli/command_host.h"

namespace advfilter_cli {

void AddFilterOptionArgs(CLI::App& command, FilterOptionArgs& args) {
  command.add_option("--options", args.options, "The options object: JSON text, or @FILE");
  command.add_option("--usage", args.usage, "Adds \"usage\" to the options");
  command.add_option("--pfs", args.pfs, "Adds \"pfs\": the filter specification in FILE");
  command.add_option("--graph-object", args.graphObject, "Extra object condition of the graph");
  command.add_option("--graph-relation", args.graphRelation,
                     "Extra relation condition of the graph");
}

VakOmxJsonObject ParsePlatformObject(const std::string& text, const std::string& what) {
  return VakOmxJsonObject::FromNative(
      std::make_shared<boost::json::object>(ParseObject(text, what)));
}

// `command` must be the one given to AddFilterOptionArgs, and already parsed: CLI11 throws when
// asked to count an option it does not know.
VakOmxJsonObject BuildFilterOptions(const CLI::App& command, const FilterOptionArgs& args) {
  boost::json::object options;
  if (command.count("--options") > 0) {
    if (!args.options.empty() && args.options[0] == '@') {
      options = ParseObject(ReadInput(args.options.substr(1)), args.options.substr(1));
    } else {
      options = ParseObject(args.options, "--options");
    }
  }
  if (command.count("--usage") > 0) options["usage"] = args.usage;
  if (command.count("--pfs") > 0) options["pfs"] = ParseObject(ReadInput(args.pfs), args.pfs);
  auto addCondition = [&options](const char* member, const std::string& uql) {
    // Indexing inserts a null member when there is no graph yet, and the next line turns anything
    // but an object into an empty one. The second shorthand therefore finds the graph of the first
    // and adds to it.
    boost::json::value& graph = options["graph"];
    if (!graph.is_object()) graph = boost::json::object();
    graph.as_object()[member] = boost::json::object{{"uql", uql}};
  };
  if (command.count("--graph-object") > 0) {
    addCondition("descending_condition_object", args.graphObject);
  }
  if (command.count("--graph-relation") > 0) {
    addCondition("descending_condition_relation", args.graphRelation);
  }
  return VakOmxJsonObject::FromNative(std::make_shared<boost::json::object>(std::move(options)));
}

}  // namespace advfilter_cli
