// The arguments of the commands that take a filter (execute, open): one set of options, value
// names and rules for both, and the reading of everything they name before the operation runs.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_registrations.h"
#include "cli/filter_name.h"
#include "cli/global_options.h"
#include "cli/graph_condition.h"
#include "cli/output/result_document.h"
#include "platform/data/json.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

struct FilterArguments {
  std::optional<std::string> spec;      // --spec FILE ("-": standard input)
  FilterChoice choice;                  // --filter-id ID, or --filter NAME --root ID
  bool paths = false;                   // --paths (execute)
  bool firstRoot = false;               // --first-root
  bool vdrp = false;                    // --vdrp
  std::optional<std::string> options;   // --options JSON or @FILE
  std::optional<std::string> usage;     // --usage U
  std::optional<std::string> pfs;       // --pfs FILE
  GraphShorthands graph;                // --graph-object UQL, --graph-relation UQL
  std::vector<std::string> attributes;  // --attribute NAME, as given (names or comma lists)
};

// Which command: both take the same options; execute also takes --paths.
enum class FilterCommand { kExecute, kOpen };

void AddFilterArguments(CLI::App& command, FilterArguments& args, FilterCommand which);

// Adds the subcommand of `which` ("execute" or "open") with its options, its one-line `help` and
// its `example`; once the command line is read, `run` calls `body` with what it gave.
using FilterBody = int (*)(const FilterArguments& args, const GlobalOptions& options);
void AddFilterCommand(CLI::App& app, GlobalOptions& options, Runner& run, FilterCommand which,
                      const std::string& help, const std::string& example, FilterBody body);

// What a filter command runs with, read whole before anything is sent.
struct PreparedFilter {
  bool bySpec = false;
  VakOmxJsonObject spec;  // bySpec
  VakPLMID filterId;      // otherwise, once ChooseFilter found it
  VakOmxJsonObject options;
  // A saved filter whose options' "pfs" cannot be its specification (not an object, or an
  // empty one): the cause to tell when the operation fails.
  std::string pfsCause;
  // The attributes asked for, checked (AskedAttributes).
  std::vector<std::string> attributes;
};

// Applies the rules (one of --spec, --filter-id and --filter; --first-root and --vdrp only with
// a saved filter and not together) and reads the files and texts the arguments name; throws
// UsageError, the message starting with `command`, when they cannot run.
PreparedFilter PrepareFilter(const std::string& command, const FilterArguments& args);

// Sets the saved filter's identifier, looking its name up when given one (ChosenFilter); called
// once the command's OperationRun exists, so that the lookup's exchanges are recorded. False
// when the lookup failed: `failed` then holds the document to finish with.
bool ChooseFilter(const std::string& command, const FilterArguments& args, PreparedFilter& filter,
                  OperationRun& run, std::optional<ResultDocument>& failed);

}  // namespace advfilter_cli
