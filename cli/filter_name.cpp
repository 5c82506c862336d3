#include "cli/filter_name.h"

#include "cli/identifiers.h"

#include <vector>

#include "platform/data/json.h"
#include "platform/session/error_monitor.h"
#include "platform/text/printable.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

using vak_text::Printable;

void AddFilterChoice(CLI::App& command, FilterChoice& c) {
  command
      .add_option_function<std::string>(
          "--filter-id", [&c](const std::string& v) { c.filterId = v; },
          "Identifier of a saved filter")
      ->type_name("ID");
  command
      .add_option_function<std::string>(
          "--filter", [&c](const std::string& v) { c.name = v; },
          "A saved filter of the root (--root) by its name or title, as filters and infos show "
          "them")
      ->type_name("NAME");
  command
      .add_option_function<std::string>(
          "--root", [&c](const std::string& v) { c.root = v; },
          "With --filter: the root whose filters hold NAME")
      ->type_name("ID");
}

void CheckFilterChoice(const std::string& command, const FilterChoice& c, bool required) {
  if (c.filterId && c.name) {
    throw UsageError{command + ": --filter-id ID and --filter NAME: give one, not both"};
  }
  if (c.name && !c.root) throw UsageError{command + ": --filter NAME needs --root ID"};
  if (c.root && !c.name) throw UsageError{command + ": --root ID goes with --filter NAME"};
  if (required && !c.Given()) {
    throw UsageError{command + ": give --filter-id ID, or --filter NAME with --root ID"};
  }
}

namespace {

struct Candidate {
  VakPLMID id;
  std::string name;   // as the resolution gave it
  std::string title;  // as GetFilterInfos gives it
};

std::string Listed(const Candidate& c) {
  std::string text = Printable(c.name.empty() ? c.title : c.name);
  if (!c.title.empty() && c.title != c.name) text += " \"" + Printable(c.title) + "\"";
  return text + " (" + Printable(c.id.ToString(0).str()) + ")";
}

std::string List(const std::vector<Candidate>& candidates) {
  std::string text;
  for (const Candidate& c : candidates) text += (text.empty() ? "" : ", ") + Listed(c);
  return text.empty() ? "none" : text;
}

}  // namespace

VakPLMID ChosenFilter(const std::string& command, const FilterChoice& c,
                      std::optional<ResultDocument>& failed, const std::string& given) {
  if (!c.name) return ParseIdentifier(*c.filterId);
  using S = OruNextGenFilterServices;
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID filters;
  const int rc = S::RetrieveFiltersForRoot(ParseIdentifier(*c.root), filters, &monitor);
  if (rc < 0) {
    failed.emplace(rc);
    failed->PutErrors(monitor);
    return VakPLMID_Null;
  }
  std::vector<Candidate> candidates;
  std::vector<Candidate> matches;
  for (const VakPLMID& filter : filters) {
    VakListValVakPLMID roots;
    VakOmxJsonObject infos;
    const int infosRc = S::GetFilterInfos(filter, roots, infos, &monitor, VakOmxJsonObject());
    if (infosRc < 0) {
      failed.emplace(infosRc);
      failed->PutErrors(monitor);
      return VakPLMID_Null;
    }
    Candidate candidate{filter, std::string(filter.Name()), infos.OptString("title").str()};
    // Its identifier names it too: a compare side with --root may be either.
    if (candidate.name == *c.name || candidate.title == *c.name ||
        filter.ToString(0).str() == *c.name) {
      matches.push_back(candidate);
    }
    candidates.push_back(std::move(candidate));
  }
  const std::string what =
      command + ": " + (given.empty() ? "--filter '" + Printable(*c.name) + "'" : given);
  if (matches.empty()) {
    throw UsageError{what + " is no filter of root " + Printable(*c.root) +
                     "; its filters: " + List(candidates)};
  }
  if (matches.size() > 1) {
    throw UsageError{what + " names more than one filter of root " + Printable(*c.root) + ": " +
                     List(matches) +
                     (given.empty() ? "; give --filter-id ID" : "; name it by its identifier")};
  }
  return matches.front().id;
}

}  // namespace advfilter_cli
