#include "cli/filter_options.h"

#include "cli/host.h"

namespace advfilter_cli {

namespace {

// The object under `key`, made an (empty) object when it is missing or something else.
boost::json::object& ObjectMember(boost::json::object& parent, std::string_view key) {
  boost::json::value& member = parent[key];
  if (!member.is_object()) member = boost::json::object();
  return member.get_object();
}

}  // namespace

void AddFilterOptions(CLI::App& command, FilterOptionArgs& args) {
  auto text = [&command](const char* name, std::optional<std::string>& target, const char* help,
                         const char* type) {
    command
        .add_option_function<std::string>(
            name, [&target](const std::string& v) { target = v; }, help)
        ->type_name(type);
  };
  text("--options", args.options, "Options object: JSON text, or @FILE", "JSON|@FILE");
  text("--usage", args.usage, "Sets \"usage\" in the options", "U");
  text("--pfs", args.pfsFile, "Sets \"pfs\" to the filter specification in FILE", "FILE");
  text("--graph-object", args.graphObject, "Extra object condition of the expand graph", "UQL");
  text("--graph-relation", args.graphRelation, "Extra relation condition of the expand graph",
       "UQL");
}

boost::json::object BuildFilterOptions(const FilterOptionArgs& args) {
  boost::json::object options;
  if (args.options) {
    const std::string& given = *args.options;
    options = given.rfind('@', 0) == 0 ? ParseObject(ReadInput(given.substr(1)), given)
                                       : ParseObject(given, "--options");
  }
  if (args.usage) options["usage"] = *args.usage;
  if (args.pfsFile) options["pfs"] = ParseObject(ReadInput(*args.pfsFile), *args.pfsFile);
  if (args.graphObject || args.graphRelation) {
    boost::json::object& graph = ObjectMember(options, "graph");
    if (args.graphObject) {
      ObjectMember(graph, "descending_condition_object")["uql"] = *args.graphObject;
    }
    if (args.graphRelation) {
      ObjectMember(graph, "descending_condition_relation")["uql"] = *args.graphRelation;
    }
  }
  return options;
}

}  // namespace advfilter_cli
