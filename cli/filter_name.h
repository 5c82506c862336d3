// A saved filter named on the command line (--filter NAME --root ID) in place of its identifier:
// the name is looked up among the filters of the root, through the module's public operations.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "cli/output/result_document.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

// --filter-id ID, or --filter NAME with --root ID.
struct FilterChoice {
  std::optional<std::string> filterId;
  std::optional<std::string> name;
  std::optional<std::string> root;

  bool Given() const { return filterId.has_value() || name.has_value(); }
};

// Adds --filter-id, --filter and --root to `command`.
void AddFilterChoice(CLI::App& command, FilterChoice& choice);

// Checks the rules of the three options (one of --filter-id and --filter; --root with --filter
// alone); throws UsageError starting with `command`. `required`: one of them must be given.
void CheckFilterChoice(const std::string& command, const FilterChoice& choice, bool required);

// The identifier the choice names; sets the filter that `run` describes. For --filter NAME:
// RetrieveFiltersForRoot on the root; the name matches a filter's name (as `filters` lists it),
// its identifier, or its title (as the list answer gives it, else as GetFilterInfos gives it,
// asked only for the filters whose title the list lacks and only when nothing else matched).
// When the lookup itself fails, `failed` holds its document (rc, errors) and the identifier
// returned is null; a name that matches no filter or more than one makes `failed` a refusal
// (ResultDocument::Refusal) listing the candidates, each with its identifier, up to a bound,
// with their number; a root that the server does not know is warned of. `given`: how the
// command line named it, for the line ("--filter 'NAME'" when empty).
VakPLMID ChosenFilter(const std::string& command, const FilterChoice& choice, OperationRun& run,
                      std::optional<ResultDocument>& failed, const std::string& given = "");

// Whether the server knows the root: its identifier resolves (objects/resolve). True when the
// resolution fails, which tells nothing of it.
bool RootKnown(const std::string& root);
// The warning of a root that the server does not know.
std::string UnknownRootWarning(const std::string& root);

}  // namespace advfilter_cli
