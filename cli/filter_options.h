// The options object of the filter commands (execute, open): --options JSON or @FILE, plus the
// shorthands that add members to it.
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <optional>
#include <string>

namespace advfilter_cli {

struct FilterOptionArgs {
  std::optional<std::string> options;        // a JSON object, or @FILE ("@-": standard input)
  std::optional<std::string> usage;          // "usage"
  std::optional<std::string> pfsFile;        // "pfs": the JSON object of FILE
  std::optional<std::string> graphObject;    // "graph" / "descending_condition_object" / "uql"
  std::optional<std::string> graphRelation;  // "graph" / "descending_condition_relation" / "uql"
};

// Adds --options, --usage, --pfs, --graph-object and --graph-relation to the command.
void AddFilterOptions(CLI::App& command, FilterOptionArgs& args);

// The options object: that of --options (empty without it), with the members of the shorthands
// added or replaced. Throws UsageError for an unreadable file or a text that is not a JSON
// object.
boost::json::object BuildFilterOptions(const FilterOptionArgs& args);

}  // namespace advfilter_cli
