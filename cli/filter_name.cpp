/*
 * Resolves the filter a command line chose, by identifier or by name under a root, to one platform
 * identifier. AddFilterChoice fills a FilterChoice while options are parsed, CheckFilterChoice
 * then rejects wrong combinations, and ChosenFilter relies on such a check when it reads the
 * optionals. The lookup collects the root's filters as candidates, matches them first on what the
 * list answer gave, and asks for more titles only if that found none. A lookup by name that does
 * not end in exactly one match leaves a document in `failed` and returns the null identifier.
 */
#include "cli/filter_name.h"

#include <unordered_map>
#include <vector>

#include "cli/identifiers.h"
#include "platform/data/json.h"
#include "platform/session/error_monitor.h"
#include "platform/text/printable.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

using vak_text::Printable;

// The callbacks keep a reference to `c`, so it must outlive the parsing of `command`. An option
// that is not given leaves its optional empty, which the later checks depend on.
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
  // A lone --root has already been refused above, so this throws only when none of the three
  // options was given.
  if (required && !c.Given()) {
    throw UsageError{command + ": give --filter-id ID, or --filter NAME with --root ID"};
  }
}

namespace {

struct Candidate {
  VakPLMID id;
  std::string name;   // as the resolution gave it
  std::string title;  // as GetFilterInfos gives it
  // Tells a title known to be empty from one not yet asked for.
  bool titled = false;
};

// The most candidates that the line names and that the document lists; their number is told.
constexpr std::size_t kLineCandidates = 10;
constexpr std::size_t kDocumentCandidates = 100;

std::string Listed(const Candidate& c) {
  std::string text = Printable(c.name.empty() ? c.title : c.name);
  if (!c.title.empty() && c.title != c.name) text += " \"" + Printable(c.title) + "\"";
  return text + " (" + Printable(c.id.ToString(0).str()) + ")";
}

std::string List(const std::vector<Candidate>& candidates) {
  std::string text;
  for (std::size_t i = 0; i < candidates.size() && i < kLineCandidates; ++i) {
    text += (text.empty() ? "" : ", ") + Listed(candidates[i]);
  }
  // With 130 candidates the line names 10, then says 120 more and 130 in all, while CandidatesJson
  // stops at 100.
  if (candidates.size() > kLineCandidates) {
    text += " and " + std::to_string(candidates.size() - kLineCandidates) + " more (" +
            std::to_string(candidates.size()) + " in all; \"candidates\" in the document lists " +
            std::to_string(kDocumentCandidates) + ")";
  }
  return text.empty() ? "none" : text;
}

boost::json::array CandidatesJson(const std::vector<Candidate>& candidates) {
  boost::json::array list;
  for (std::size_t i = 0; i < candidates.size() && i < kDocumentCandidates; ++i) {
    const Candidate& c = candidates[i];
    boost::json::object o{{"physicalid", c.id.ToString(0).str()}, {"name", c.name}};
    if (c.titled) o["title"] = c.title;
    list.push_back(std::move(o));
  }
  return list;
}

bool Matches(const Candidate& c, const std::string& name) {
  // Its identifier names it too: a compare side with --root may be either.
  return c.name == name || (c.titled && c.title == name) || c.id.ToString(0).str() == name;
}

}  // namespace

bool RootKnown(const std::string& root) {
  // An empty root, or one with a slash, is not looked up and counts as known, so it leads to no
  // warning.
  if (root.empty() || root.find('/') != std::string::npos) return true;
  VakPLMIDTable table;
  VakPLMID_Any key;
  key.FromString(VakUnicodeString(root));
  // The key goes in with a null value; the root counts as known if the table holds a value that is
  // not null after the query.
  table.Insert(key, VakPLMID_Null);
  // A resolution that fails tells nothing of the root.
  if (VakAdpQueryPLMIDByPhysicalId(kVakQueryByPhysicalIdMode, table) < 0) return true;
  for (const auto& entry : table) {
    if (!(entry.second == VakPLMID_Null)) return true;
  }
  return false;
}

std::string UnknownRootWarning(const std::string& root) {
  return "the server does not know the root " + Printable(root) +
         " (objects/resolve has no object of that identifier)";
}

VakPLMID ChosenFilter(const std::string& command, const FilterChoice& c, OperationRun& run,
                      std::optional<ResultDocument>& failed, const std::string& given) {
  About& about = run.Described();
  if (!c.name) {
    // Without a name the identifier must be there: it is dereferenced unchecked, and no lookup
    // among a root's filters is made.
    about.filterId = *c.filterId;
    return ParseIdentifier(*c.filterId);
  }
  using S = OruNextGenFilterServices;
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID filters;
  const int rc = S::RetrieveFiltersForRoot(ParseIdentifier(*c.root), filters, &monitor);
  if (rc < 0) {
    about.roots = {*c.root};
    failed.emplace(rc);
    failed->PutErrors(monitor);
    return VakPLMID_Null;
  }
  // The list answer names each filter and mostly gives its title too: the filters' information
  // is asked only for a title it does not give, and only when nothing else matched.
  std::vector<NamedFilter> listed;
  if (const TransferFeedback* feedback = run.Feedback()) listed = feedback->ListedFilters(*c.root);
  std::unordered_map<std::string, const NamedFilter*> byId;
  // The map points into `listed`, so that vector must stay unchanged while the map is used. Of
  // entries with the same identifier the first is kept.
  for (const NamedFilter& f : listed) byId.emplace(f.id, &f);
  std::vector<Candidate> candidates;
  candidates.reserve(static_cast<std::size_t>(filters.Size()));
  std::vector<std::size_t> matches;
  for (const VakPLMID& filter : filters) {
    Candidate candidate{filter, std::string(filter.Name()), "", false};
    const auto found = byId.find(filter.ToString(0).str());
    if (found != byId.end() && found->second->titled) {
      candidate.title = found->second->title;
      candidate.titled = true;
    }
    // The size before push_back is the index this candidate is about to get.
    if (Matches(candidate, *c.name)) matches.push_back(candidates.size());
    candidates.push_back(std::move(candidate));
  }
  if (matches.empty()) {
    // The loop goes on after a hit, so that two filters sharing a title are reported as ambiguous
    // instead of the first one being taken. One failed request ends the whole lookup, since the
    // title it did not give might have matched.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      Candidate& candidate = candidates[i];
      if (candidate.titled) continue;
      VakListValVakPLMID roots;
      VakOmxJsonObject infos;
      const int infosRc =
          S::GetFilterInfos(candidate.id, roots, infos, &monitor, VakOmxJsonObject());
      if (infosRc < 0) {
        about.roots = {*c.root};
        failed.emplace(infosRc);
        failed->PutErrors(monitor);
        return VakPLMID_Null;
      }
      candidate.title = infos.OptString("title").str();
      candidate.titled = true;
      if (Matches(candidate, *c.name)) matches.push_back(i);
    }
  }
  const std::string what =
      command + ": " + (given.empty() ? "--filter '" + Printable(*c.name) + "'" : given);
  if (matches.size() == 1) {
    const Candidate& chosen = candidates[matches.front()];
    about.filterId = chosen.id.ToString(0).str();
    about.filterName = chosen.name;
    about.filterTitle = chosen.title;
    return chosen.id;
  }
  std::vector<Candidate> named;
  std::string line;
  if (matches.empty()) {
    std::string unknown;
    // The extra resolution is made only for a root that listed no filters; one that listed some
    // needs no such test.
    if (candidates.empty() && !RootKnown(*c.root)) {
      run.Warn(UnknownRootWarning(*c.root));
      unknown = " (the server does not know that root)";
    }
    named = std::move(candidates);
    line = what + " is no filter of root " + Printable(*c.root) + unknown +
           "; its filters: " + List(named);
  } else {
    for (const std::size_t i : matches) named.push_back(candidates[i]);
    line = what + " names more than one filter of root " + Printable(*c.root) + ": " + List(named) +
           (given.empty() ? "; give --filter-id ID" : "; name it by its identifier");
  }
  // Roots already in the description are kept.
  if (about.roots.empty()) about.roots = {*c.root};
  failed.emplace(ResultDocument::Refusal(line));
  // The count is passed beside the list because CandidatesJson cuts the list at its bound.
  const UsageError refusal(line, CandidatesJson(named), named.size());
  PutCandidates(*failed, refusal);
  failed->PutErrors(monitor);
  return VakPLMID_Null;
}

}  // namespace advfilter_cli
