// The options object of the filter commands (execute, open): --options JSON or @FILE, and the
// shorthands that add members to it.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "platform/data/json.h"

namespace advfilter_cli {

struct FilterOptionArgs {
  std::string options;        // JSON text, or @FILE
  std::string usage;          // "usage"
  std::string pfs;            // FILE holding "pfs"
  std::string graphObject;    // "graph" / "descending_condition_object" / "uql"
  std::string graphRelation;  // "graph" / "descending_condition_relation" / "uql"
};

void AddFilterOptionArgs(CLI::App& command, FilterOptionArgs& args);

// The options object; throws UsageError when a text or file is not a JSON object.
VakOmxJsonObject BuildFilterOptions(const CLI::App& command, const FilterOptionArgs& args);

// A JSON object of the platform from JSON text; throws UsageError naming `what` otherwise.
VakOmxJsonObject ParsePlatformObject(const std::string& text, const std::string& what);

}  // namespace advfilter_cli
