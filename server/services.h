// The reference PLM server: the filter, expand and resolution web services over HTTP.
//
// The product structure is loaded into memory once, when the server is made, and only read
// afterwards; the filters are read from the database on each request. The database must not be
// changed by anyone else while the server runs.
//
// Services (answers are JSON; a bad request answers 4xx with {"error": TEXT} and, for a
// condition outside the grammar, "member" naming it and "position" its 0-based offset):
//
// POST /resources/FilterBIAPI/Filter/retrieveFiltersForRoots
//   body ["ROOT", ...]
//   answer {"success": [{"ROOT": [{"filterId", "filterTitle", "filterName", "VDRP"}, ...]}, ...]}
//   one element per root posted; a root without filters has an empty list.
// GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=F
//   answer {"OruStrSpecDesc": {"filterId", "filterTitle", "filterName", "filterDescription",
//           "rootPhysicalId"}}; a VDRP filter has "rootExtPosPhysicalId" and
//           "rootAxisSystemRefPhysicalId" in place of "rootPhysicalId".
// GET /resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec?filterId=F&usage=U
//   answer the filter specification {"filter": {"id", "title", "name"[, "condition"]},
//           "referencedObject": {"identifier", "type"}, "usage"}; a VDRP filter has
//           "referencedObjects": [{"identifier", "type"}, ...] in place of "referencedObject".
//   usage (default "internal"): "internal" and "binaryOnly" put the filter's condition into
//   "filter"; "external" leaves it out (the expand services then read it by the filter's id).
// POST /resources/FilterBIAPI/Filter/getFilterForExpand
//   body a filter specification with "referencedObject"; its "filter" holds a "condition" or
//   the "id" of a saved filter.
//   answer the expand template {"filter_id"?, "usage", "filter_condition": {"uql": C}}.
//   With usage "binaryOnly", C keeps only objects whose "hasBinary" attribute is "true".
// POST /resources/FilterBIAPI/Filter/getVDRPExpandSpec
//   body a filter specification with "referencedObjects".
//   answer {"batch": {"expands": [{"root": {"physical_id"}, "parameters":
//           {"limit_timeout_in_ms"}, "filter_id"?, "usage", "filter_condition": {"uql"}}, ...]}}
//   one expand per referenced object, in order.
// POST /cvservlet/progressiveexpand/v2?output_format=cvjson
//   body {"batch": {"expands": [{"label"?, "root": {"physical_id"}, "parameters"?:
//         {"limit_max_path"?, "limit_timeout_in_ms"?}, "graph"?: {"descending_condition_object"?:
//         {"uql"}, "descending_condition_relation"?: {"uql"}}, "filter_condition"?: {"uql"}},
//         ...]}, "outputs"?: {"select_object"?, "select_relation"?, "format"?}}
//   answer {"results": [ITEM..., PATH...], "partial": BOOL, "expands": [{"label", "root",
//           "paths", "partial", "stopped_by"?}, ...]}
//   ITEM {"resourceid", "kind": "object"|"relation", "from"?, "to"?, selected attributes}
//   (attributes: "physicalid", "kz4m:label" the name, "kz4m:type", "kz4m:globalType" the
//   topmost type, "name", "type", or any attribute of the object); PATH {"Path": [ROOT,
//   INSTANCE, REFERENCE, ...]}, an occurrence path (per level the relation followed and its
//   child), after the items it needs, with format "entity_relation_occurrence" (default
//   "entity_relation": no PATH).
//   Without "limit_timeout_in_ms" an expand stops after 120000 ms. A negative limit is refused
//   (400); a limit above a day, or above 2^40 paths, is taken as that maximum. Each expand is
//   walked once to count its paths before the answer is sent: an answer that a limit cut
//   carries the header "X-Advfilter-Partial" with the "stopped_by" of its first stopped expand.
//   The answer is then written, and sent in chunks, while the expands are walked again; so is
//   the resolution answer.
// POST /resources/platform/objects/resolve
//   body {"physicalids": [ID, ...]}
//   answer {"objects": [{"physicalid", "type", "name"}, ...]} for the known objects and
//   relations, in the order asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace refserver {

struct ServerOptions {
  std::string database;  // the SQLite file; it must exist
  std::string bindAddress = "127.0.0.1";
  int port = 0;              // 0: a free port, see Port()
  bool logRequests = false;  // one line per request on standard error
  // The expand and resolution answers in gzip when the client accepts it; else not encoded.
  bool gzip = false;
  std::size_t maxBodyBytes = std::size_t{256} << 20;  // a larger request body is refused (413)
  std::size_t workers = 128;                          // requests served at the same time
  // Open at once, and from one client address; beyond either, the connection that has sent the
  // least of its request for the longest is closed to make room.
  std::size_t connections = 4096;
  std::size_t connectionsPerPeer = 1024;
  // A connection waiting this long for a request's first byte is closed; a request's headers
  // must arrive within `headersDeadline` of its first byte, and the whole request within
  // `requestDeadline`.
  std::chrono::milliseconds idleTimeout{5000};
  std::chrono::milliseconds headersDeadline{10000};
  std::chrono::milliseconds requestDeadline{30000};
};

class ReferenceServer {
 public:
  // Opens the database and loads the structure. Throws std::runtime_error.
  explicit ReferenceServer(ServerOptions options);
  ~ReferenceServer();  // stops
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // Binds and serves on threads of its own. Throws std::runtime_error when it cannot bind,
  // with the system's reason.
  void Start();
  // Stops serving and waits for the serving thread; safe to call more than once.
  void Stop();

  int Port() const;
  std::string Url() const;  // "http://ADDRESS:PORT"

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace refserver
