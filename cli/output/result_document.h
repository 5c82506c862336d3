// The result document of a command: "rc", "rc_hex", the outputs of the command, "errors" and
// "exchanges", in that order. Identifier lists and paths are kept by reference and written
// straight from the module's outputs, so the caller keeps them alive until it is written.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/output/json_writer.h"
#include "platform/data/collections.h"
#include "platform/data/plmid.h"
#include "platform/host/host.h"
#include "platform/session/error_monitor.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

// The document's "errors": every error of the monitor, in order, with the catalogue's message.
boost::json::array ErrorsJson(const VakIAdpErrorMonitor& monitor);
// The document's "exchanges": each HTTP request, in order.
boost::json::array ExchangesJson(const std::vector<vakhost::HttpExchange>& exchanges);

class ResultDocument {
 public:
  struct Member {
    enum class Kind { kValue, kIdentifier, kIdentifiers, kPaths };
    std::string key;
    Kind kind = Kind::kValue;
    boost::json::value value;                  // kValue
    VakPLMID id;                               // kIdentifier
    const VakListValVakPLMID* list = nullptr;  // kIdentifiers, kept by reference
    std::vector<VakPLMID> owned;               // kIdentifiers, when list is null
    const VakPathsArray* paths = nullptr;      // kPaths

    template <class F>
    void ForEachIdentifier(F&& f) const {
      if (list) {
        for (const VakPLMID& each : *list) f(each);
      } else {
        for (const VakPLMID& each : owned) f(each);
      }
    }
    std::size_t Count() const;  // identifiers or paths
  };

  // A relation of the structure between the outputs' objects: the parent, the instance (the
  // relation itself) and the child.
  struct Relation {
    VakPLMID parent;
    VakPLMID instance;
    VakPLMID child;
  };

  explicit ResultDocument(int rc);
  // The document of a run refused once the command line was read (a filter name that matches
  // none or several, an input that cannot be read): "rc": null and "cause", no "rc_hex".
  static ResultDocument Refusal(const std::string& cause);
  bool Refused() const { return refused_; }
  void Put(std::string_view key, boost::json::value value);
  void PutIdentifier(std::string_view key, const VakPLMID& id);
  void PutIdentifiers(std::string_view key, const VakListValVakPLMID& ids);
  void PutIdentifiers(std::string_view key, std::vector<VakPLMID> ids);
  void PutPaths(std::string_view key, const VakPathsArray& paths);
  void PutErrors(const VakIAdpErrorMonitor& monitor);
  void PutExchanges(const std::vector<vakhost::HttpExchange>& exchanges);
  // "about" (cli/output/about.h), right after "rc_hex", so that it opens the document.
  void PutAbout(boost::json::object about);
  // The structure that the host knows between the objects of the outputs (from the answer's
  // relation items), for the formats that draw it; never written into the document.
  void PutStructure(std::vector<Relation> relations) { structure_ = std::move(relations); }
  const std::vector<Relation>& Structure() const { return structure_; }
  // The attributes that the resolution asked for, in the order asked: the identifiers carry
  // those their objects have, and the formats give them a place (csv a column each). Never
  // written as a member.
  void SetAttributes(std::vector<std::string> names) { attributes_ = std::move(names); }
  const std::vector<std::string>& Attributes() const { return attributes_; }
  // The titles of the identifiers of a list (a root's filters, as the server's list titles
  // them), for the formats for people; never written into the document.
  void PutTitles(std::unordered_map<std::string, std::string> titles) {
    titles_ = std::move(titles);
  }
  const std::string* TitleOf(const std::string& physicalId) const {
    const auto found = titles_.find(physicalId);
    return found == titles_.end() ? nullptr : &found->second;
  }

  int rc() const { return rc_; }
  const std::vector<Member>& Members() const { return members_; }
  const Member* Find(std::string_view key) const;

  // The whole document, indented (pretty) or on one line, through `out`, which writes to
  // `sink`.
  void Write(JsonWriter& out, OutputSink& sink) const;
  // The same as a JSON object in memory, for small documents.
  boost::json::object Json() const;

 private:
  Member& Add(std::string_view key, Member::Kind kind);
  int rc_;
  bool refused_ = false;
  std::vector<Member> members_;
  std::vector<Relation> structure_;
  std::vector<std::string> attributes_;
  std::unordered_map<std::string, std::string> titles_;
};

}  // namespace advfilter_cli
