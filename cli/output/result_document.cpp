/*
 * Builds a command's result as an ordered list of keyed members and turns it into JSON in one of
 * two ways. The Put methods go through Add, which keeps keys unique, so the order of first
 * insertion is the order of the document. Write streams the members through a JsonWriter and hands
 * paths to WriteInPieces, which may render them on several threads; Json builds the same members
 * as one object in memory. Lists and paths are held as pointers and read at output time, while
 * errors and exchanges are converted when they are put.
 */
#include "cli/output/result_document.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "cli/output/occurrences.h"
#include "cli/output/pieces.h"
#include "cli/output/wording.h"
#include "platform/session/msg_catalog.h"

namespace advfilter_cli {

namespace json = boost::json;

namespace {

// A null identifier becomes JSON null, so that it still holds its place in a list or path.
// "attributes" appears whenever the identifier has an attribute set, even an empty one.
json::value IdentifierValue(const VakPLMID& id) {
  if (id.IsNull()) return nullptr;
  json::object o{{"physicalid", id.ToString(0).str()},
                 {"type", std::string(id.Type())},
                 {"name", std::string(id.Name())}};
  if (const VakPLMIDAttributes* attributes = id.Attributes()) {
    json::object& values = o["attributes"].emplace_object();
    attributes->ForEach(
        [&values](std::string_view name, std::string_view value) { values[name] = value; });
  }
  return o;
}

json::object ExchangeJson(const vakhost::HttpExchange& e) {
  json::object o;
  o["method"] = e.method;
  o["url"] = e.url;
  // Status 0 is written as null, so the key is present in every exchange.
  if (e.status != 0) {
    o["status"] = e.status;
  } else {
    o["status"] = nullptr;
  }
  if (!e.transportError.empty()) o["error"] = e.transportError;
  // Replaces the "error" set just above with the same text plus the options that raise the limit.
  if (e.outcome.end == VakHttpEnd::kTooLarge) {
    o["error"] = e.transportError + "; --max-answer SIZE or ADVFILTER_MAX_ANSWER raises it";
    o["answer_limit"] = e.outcome.limit;
  }
  o["ms"] = e.ms;
  o["bytes_sent"] = e.bytesSent;
  o["bytes_received"] = e.bytesReceived;
  if (!e.bodyStart.empty()) o["body"] = e.bodyStart;
  if (!e.unusable.empty()) o["unusable"] = e.unusable;
  if (!e.partial.empty()) o["partial"] = e.partial;
  // The two counts appear only for exchanges marked as a resolution; elsewhere a zero could be
  // taken for a result.
  if (e.resolution) o["resolution"] = json::object{{"asked", e.asked}, {"resolved", e.resolved}};
  return o;
}

}  // namespace

// A null identifier counts 0, and so does a plain value that is not an array.
std::size_t ResultDocument::Member::Count() const {
  switch (kind) {
    case Kind::kPaths:
      return paths ? static_cast<std::size_t>(paths->Size()) : 0;
    case Kind::kIdentifiers:
      return list ? static_cast<std::size_t>(list->Size()) : owned.size();
    case Kind::kIdentifier:
      return id.IsNull() ? 0 : 1;
    case Kind::kValue:
      return value.is_array() ? value.get_array().size() : 0;
  }
  return 0;
}

ResultDocument::ResultDocument(int rc) : rc_(rc) {
  Put("rc", rc);
  Put("rc_hex", boost::json::string(RcHex(rc)));
}

// rc_ stays 0 here, so rc() alone does not tell a refusal from a run that returned 0; Refused()
// does. The constructor's members are cleared to drop "rc_hex".
ResultDocument ResultDocument::Refusal(const std::string& cause) {
  ResultDocument doc(0);
  doc.refused_ = true;
  doc.members_.clear();
  doc.Put("rc", nullptr);
  doc.Put("cause", json::string(cause));
  return doc;
}

// The reference returned points into members_ and holds only until the next Add, which may move
// the vector; the callers fill it at once.
ResultDocument::Member& ResultDocument::Add(std::string_view key, Member::Kind kind) {
  for (Member& m : members_) {
    if (m.key == key) {
      // Reset in full while keeping its position: a `list` pointer left from an earlier put would
      // otherwise win over `owned` in ForEachIdentifier.
      m = Member();
      m.key = std::string(key);
      m.kind = kind;
      return m;
    }
  }
  Member& m = members_.emplace_back();
  m.key = std::string(key);
  m.kind = kind;
  return m;
}

const ResultDocument::Member* ResultDocument::Find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

void ResultDocument::Put(std::string_view key, json::value value) {
  Add(key, Member::Kind::kValue).value = std::move(value);
}

void ResultDocument::PutIdentifier(std::string_view key, const VakPLMID& id) {
  Add(key, Member::Kind::kIdentifier).id = id;
}

void ResultDocument::PutIdentifiers(std::string_view key, const VakListValVakPLMID& ids) {
  Add(key, Member::Kind::kIdentifiers).list = &ids;
}

// Takes the identifiers over, for lists that the caller does not keep; `list` stays null, which
// makes readers use `owned`.
void ResultDocument::PutIdentifiers(std::string_view key, std::vector<VakPLMID> ids) {
  Add(key, Member::Kind::kIdentifiers).owned = std::move(ids);
}

void ResultDocument::PutPaths(std::string_view key, const VakPathsArray& paths) {
  Add(key, Member::Kind::kPaths).paths = &paths;
}

json::array ErrorsJson(const VakIAdpErrorMonitor& monitor) {
  json::array errors;
  for (const VakAdpError& e : monitor.Errors()) {
    const VakUnicodeString message = VakMsgCatalog::BuildMessage(
        e.catalog.c_str(), e.key.c_str(), &e.parameter, 1, VakUnicodeString(), nullptr);
    errors.push_back(json::object{{"key", e.key},
                                  {"catalog", e.catalog},
                                  {"parameter", e.parameter.str()},
                                  {"severity", e.severity},
                                  {"message", message.str()}});
  }
  return errors;
}

json::array ExchangesJson(const std::vector<vakhost::HttpExchange>& exchanges) {
  json::array list;
  for (const vakhost::HttpExchange& e : exchanges) list.push_back(ExchangeJson(e));
  return list;
}

// A snapshot: errors that the monitor gathers after this call are not in the document.
void ResultDocument::PutErrors(const VakIAdpErrorMonitor& monitor) {
  Put("errors", ErrorsJson(monitor));
}

void ResultDocument::PutExchanges(const std::vector<vakhost::HttpExchange>& exchanges) {
  Put("exchanges", ExchangesJson(exchanges));
}

void ResultDocument::PutAbout(json::object about) {
  Put("about", std::move(about));
  // Moved to its place after "rc" and "rc_hex" (or "rc" alone).
  auto at = members_.begin();
  while (at != members_.end() && (at->key == "rc" || at->key == "rc_hex")) ++at;
  const auto about_at = std::find_if(members_.begin(), members_.end(),
                                     [](const Member& m) { return m.key == "about"; });
  // Shifts the members between by one and keeps their order: rc, rc_hex, paths, errors, about
  // becomes rc, rc_hex, about, paths, errors. When "about" is already in place nothing moves.
  if (about_at > at) std::rotate(at, about_at, about_at + 1);
}

void ResultDocument::Write(JsonWriter& out, OutputSink& sink) const {
  out.BeginObject();
  for (const Member& m : members_) {
    out.Key(m.key);
    switch (m.kind) {
      case Member::Kind::kValue:
        out.Value(m.value);
        break;
      case Member::Kind::kIdentifier:
        out.Identifier(m.id);
        break;
      case Member::Kind::kIdentifiers:
        out.BeginArray();
        m.ForEachIdentifier([&out](const VakPLMID& id) { out.Identifier(id); });
        out.EndArray();
        break;
      case Member::Kind::kPaths: {
        out.BeginArray();
        // `ends` holds running element counts: with ends 3 and 5, path 0 is elements 0 to 2 and
        // path 1 is elements 3 and 4.
        const VakPathsArray::Handles h = m.paths->View();
        WriteInPieces(
            sink, h.paths, [&h](std::size_t p) { return h.ends[p]; },
            [&h, &out](std::size_t from, std::size_t to, OutputSink& piece) {
              // Pieces may be rendered at the same time, so each has a writer of its own that
              // continues the array at path `from`; `out` itself is not written to here.
              JsonWriter w = out.Continuing(piece, from);
              // The end of the whole piece, not of one path, so that FetchAhead can look across
              // path borders. A piece is never empty, so `to - 1` is valid.
              const std::uint64_t last = h.ends[to - 1];
              for (std::size_t p = from; p < to; ++p) {
                w.BeginArray();
                for (std::uint64_t e = p == 0 ? 0 : h.ends[p - 1]; e < h.ends[p]; ++e) {
                  FetchAhead(h, e, last);
                  w.Identifier(h.ids[h.elements[e]]);
                }
                w.EndArray();
              }
            });
        // The paths went through the pieces' writers, so `out` is told their number before it
        // closes the array.
        out.Written(h.paths);
        out.EndArray();
        break;
      }
    }
  }
  out.EndObject();
}

// Runs on the calling thread and copies every value, so memory grows with the paths.
json::object ResultDocument::Json() const {
  json::object doc;
  for (const Member& m : members_) {
    switch (m.kind) {
      case Member::Kind::kValue:
        doc[m.key] = m.value;
        break;
      case Member::Kind::kIdentifier:
        doc[m.key] = IdentifierValue(m.id);
        break;
      case Member::Kind::kIdentifiers: {
        json::array a;
        m.ForEachIdentifier([&a](const VakPLMID& id) { a.push_back(IdentifierValue(id)); });
        doc[m.key] = std::move(a);
        break;
      }
      case Member::Kind::kPaths: {
        json::array a;
        for (const VakListValVakPLMID& path : *m.paths) {
          json::array p;
          for (const VakPLMID& id : path) p.push_back(IdentifierValue(id));
          a.push_back(std::move(p));
        }
        doc[m.key] = std::move(a);
        break;
      }
    }
  }
  return doc;
}

}  // namespace advfilter_cli
