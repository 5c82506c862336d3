#include "server/services.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/text/utf8.h"
#include "server/answers.h"
#include "server/condition.h"
#include "server/database.h"
#include "server/expand.h"
#include "server/gzip.h"
#include "server/http_server.h"
#include "server/structure.h"

namespace refserver {

using vak_text::ValidUtf8;

namespace json = boost::json;

namespace {

constexpr long kDefaultTimeoutMs = 120000;
// Larger limits are taken as these: a day of walking, and more paths than any structure holds.
constexpr long kMaxTimeoutMs = 24L * 3600 * 1000;
constexpr long kMaxPaths = 1L << 40;
// About this much of a streamed answer is written (and sent as one chunk) at a time.
constexpr std::size_t kAnswerPiece = 256 * 1024;
// The expands of one progressive-expand request: the module sends one per root.
constexpr std::size_t kMaxExpands = 100;
// The streamed services.
constexpr char kExpandService[] = "/cvservlet/progressiveexpand/v2";
constexpr char kResolveService[] = "/resources/platform/objects/resolve";
// The type under which saved filters resolve.
constexpr char kFilterType[] = "AdvancedFilter";

// A request the server refuses; answered with `status` and a JSON error.
struct HttpError {
  int status = 400;
  std::string message;
  std::string member;  // the condition's place in the request, for condition errors
  long position = -1;  // offset in that condition
};

[[noreturn]] void BadRequest(std::string message) {
  throw HttpError{400, std::move(message), {}, -1};
}
[[noreturn]] void NotFound(std::string message) {
  throw HttpError{404, std::move(message), {}, -1};
}

json::object ErrorBody(const HttpError& e) {
  json::object body{{"error", e.message}};
  if (!e.member.empty()) body["member"] = e.member;
  if (e.position >= 0) body["position"] = e.position;
  return body;
}

// What a service is given: the request, and its body as read.
struct Call {
  const http::IncomingRequest& request;
  std::string body;
};

// As deep as the client's own reader goes, so that any specification it sends can be read.
json::parse_options BodyOptions() {
  json::parse_options options;
  options.max_depth = 512;
  return options;
}

json::value ParseBody(const Call& call) {
  boost::system::error_code ec;
  json::value v = json::parse(call.body, ec, {}, BodyOptions());
  if (ec) BadRequest("the body is not JSON: " + ec.message());
  return v;
}

const json::object& BodyObject(const json::value& body) {
  if (!body.is_object()) BadRequest("the body must be a JSON object");
  return body.get_object();
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

const json::object* OptionalObject(const json::object* parent, std::string_view key,
                                   const std::string& where) {
  if (!parent) return nullptr;
  const json::value* v = parent->if_contains(key);
  if (!v) return nullptr;
  if (!v->is_object()) BadRequest(where + std::string(key) + " must be an object");
  return &v->get_object();
}

const json::object& RequiredObject(const json::object& parent, std::string_view key,
                                   const std::string& where) {
  const json::object* o = OptionalObject(&parent, key, where);
  if (!o) BadRequest(where + std::string(key) + " is missing");
  return *o;
}

const json::array& RequiredArray(const json::object& parent, std::string_view key,
                                 const std::string& where) {
  const json::value* v = parent.if_contains(key);
  if (!v) BadRequest(where + std::string(key) + " is missing");
  if (!v->is_array()) BadRequest(where + std::string(key) + " must be an array");
  return v->get_array();
}

std::optional<std::string> OptionalString(const json::object* parent, std::string_view key,
                                          const std::string& where) {
  if (!parent) return std::nullopt;
  const json::value* v = parent->if_contains(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) BadRequest(where + std::string(key) + " must be a string");
  return std::string(v->get_string());
}

std::string RequiredString(const json::object& parent, std::string_view key,
                           const std::string& where) {
  std::optional<std::string> s = OptionalString(&parent, key, where);
  if (!s) BadRequest(where + std::string(key) + " is missing");
  return *s;
}

std::vector<std::string> StringList(const json::object* parent, std::string_view key,
                                    const std::string& where) {
  std::vector<std::string> list;
  const json::value* v = parent ? parent->if_contains(key) : nullptr;
  if (!v) return {"physicalid"};
  if (!v->is_array()) BadRequest(where + std::string(key) + " must be an array of strings");
  for (const json::value& e : v->get_array()) {
    if (!e.is_string()) BadRequest(where + std::string(key) + " must be an array of strings");
    list.emplace_back(e.get_string());
  }
  return list;
}

Condition ParseCondition(std::string_view text, const std::string& member, int wrappedLevels = 0) {
  try {
    return Condition::Parse(text, wrappedLevels);
  } catch (const ConditionError& e) {
    throw HttpError{400, "condition " + member + ": " + e.message, member,
                    static_cast<long>(e.position)};
  }
}

std::string CheckedUsage(std::optional<std::string> usage) {
  if (!usage) return "internal";
  if (*usage == "internal" || *usage == "external" || *usage == "binaryOnly") return *usage;
  BadRequest("usage must be \"internal\", \"external\" or \"binaryOnly\", not " + Quoted(*usage));
}

std::string ExistingDatabase(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw std::runtime_error("no database file " + path);
  }
  return path;
}

// Refuses a database without content: one whose creation was cut short, for instance.
Database& CheckedContent(Database& db, const std::string& path) {
  const char* missing = !db.HasObjects() ? "objects" : db.CountFilters() == 0 ? "filters" : nullptr;
  if (missing) {
    throw std::runtime_error("the database " + path + " holds no " + missing +
                             ": it is incomplete; remove it to have the sample created again");
  }
  return db;
}

// A limit of an expand: absent gives `absent`; a negative value is refused; a value above
// `max` is taken as `max`.
long Limit(const json::object* parameters, std::string_view key, const std::string& where,
           long absent, long max) {
  if (!parameters) return absent;
  const json::value* v = parameters->if_contains(key);
  if (!v) return absent;
  const std::string name = where + std::string(key);
  if (v->is_uint64()) return static_cast<long>(std::min<std::uint64_t>(v->get_uint64(), max));
  if (!v->is_int64()) BadRequest(name + " must be an integer");
  if (v->get_int64() < 0) BadRequest(name + " must not be negative");
  return static_cast<long>(std::min<std::int64_t>(v->get_int64(), max));
}

// Gives the memory of a finished large request back to the system: the allocator otherwise
// keeps it in the arena of the worker that served it. Under a sanitizer the C library's
// allocator is not the one in use (nor even set up, so that trimming it would crash).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REFSERVER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define REFSERVER_SANITIZED 1
#endif
#endif
void ReturnMemory() {
#ifndef REFSERVER_SANITIZED
  malloc_trim(0);
#endif
}

// One expand of a batch, checked before any of them runs.
using PreparedExpand = AnsweredExpand;

std::optional<Condition> UqlOf(const json::object* parent, std::string_view key,
                               const std::string& where, int wrappedLevels = 0) {
  const json::object* holder = OptionalObject(parent, key, where);
  const std::string member = where + std::string(key) + ".";
  std::optional<std::string> uql = OptionalString(holder, "uql", member);
  if (!uql) return std::nullopt;
  return ParseCondition(*uql, member + "uql", wrappedLevels);
}

http::ServerSettings SettingsOf(const ServerOptions& o) {
  http::ServerSettings s;
  s.address = o.bindAddress;
  s.port = o.port;
  s.workers = o.workers;
  // The streamed services walk the structure and write large answers: a lane of their own.
  s.heavy = [](const http::IncomingRequest& r) {
    return r.path == kExpandService || r.path == kResolveService;
  };
  s.maxConnections = o.connections;
  s.maxConnectionsPerPeer = o.connectionsPerPeer;
  s.maxBodyBytes = o.maxBodyBytes;
  s.idleTimeout = o.idleTimeout;
  s.headersDeadline = o.headersDeadline;
  s.requestDeadline = o.requestDeadline;
  s.log = o.logRequests;
  return s;
}

}  // namespace

struct ReferenceServer::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)),
        db(ExistingDatabase(options.database), Database::Mode::kExisting),
        structure(Structure::Load(CheckedContent(db, options.database))),
        front(SettingsOf(options),
              [this](http::IncomingRequest& req, http::Reply& res) { Handle(req, res); }) {
    AddRoutes();
  }

  using Service = std::function<json::value(const Call&)>;
  // A service whose answer is written while it is sent; it may set response headers.
  using StreamedService = std::function<std::unique_ptr<AnswerWriter>(const Call&, http::Reply&)>;

  // The server's own answers are UTF-8 whatever the request held: a service may echo what it
  // was sent.
  static void Answer(http::Reply& res, int status, const json::value& body) {
    res = http::Reply();
    res.status = status;
    res.body = ValidUtf8(json::serialize(body));
  }

  // Runs `serve`; an error it throws becomes the answer: its own status, or 500.
  template <typename Body>
  static void Guarded(http::Reply& res, Body&& serve) {
    try {
      serve();
    } catch (const HttpError& e) {
      Answer(res, e.status, ErrorBody(e));
    } catch (const std::exception& e) {
      Answer(res, 500, json::object{{"error", std::string("internal error: ") + e.what()}});
    } catch (...) {
      Answer(res, 500, json::object{{"error", "internal error"}});
    }
  }

  static void Serve(const Service& service, const Call& call, http::Reply& res) {
    Guarded(res, [&] { Answer(res, 200, service(call)); });
  }

  // Sends what `writer` writes as a chunked answer, gzip-encoded when `gzip`. The pieces after
  // the first are written (and compressed) ahead while the ones before are sent.
  //
  // At most kWrittenAhead answers are written ahead at once, each on a thread of its own; the
  // others are written piece by piece as they are sent, so that clients that do not read their
  // answers hold a piece each, not a thread.
  static void Stream(http::Reply& res, std::unique_ptr<AnswerWriter> writer, bool gzip) {
    if (gzip) {
      writer = GzipAnswer(std::move(writer));
      res.SetHeader("Content-Encoding", "gzip");
    }
    static std::atomic<std::size_t> writtenAhead{0};
    const std::size_t bound = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    const bool ahead = writtenAhead.fetch_add(1) < bound;
    if (ahead) {
      writer = WrittenAhead(std::move(writer));
    } else {
      writtenAhead.fetch_sub(1);
    }
    auto state = std::make_shared<std::unique_ptr<AnswerWriter>>(std::move(writer));
    res.status = 200;
    res.stream = [state](std::string& out) { return (*state)->Write(out, kAnswerPiece); };
    res.finished = [state, ahead] {
      state->reset();
      if (ahead) writtenAhead.fetch_sub(1);
      ReturnMemory();
    };
  }

  static void ServeStreamed(const StreamedService& service, const Call& call, bool gzip,
                            http::Reply& res) {
    Guarded(res, [&] {
      std::unique_ptr<AnswerWriter> writer = service(call, res);
      if (!res.abandoned) Stream(res, std::move(writer), gzip);
    });
  }

  // What a path serves; `post` false for GET.
  struct Route {
    bool post = false;
    std::function<void(const Call&, http::Reply&)> serve;
  };

  void AddRoute(bool post, const char* path, Service service) {
    routes[path] = {post, [service = std::move(service)](const Call& call, http::Reply& res) {
                      Serve(service, call, res);
                    }};
  }

  // The answers are encoded here: gzip at the fastest level for the streamed answers when the
  // server is set to compress and the client accepts gzip, else none.
  void AddStreamedRoute(const char* path, StreamedService service) {
    const bool gzip = options.gzip;
    routes[path] = {true, [service = std::move(service), gzip](const Call& call, http::Reply& res) {
                      const bool accepted =
                          gzip && AcceptsGzip(call.request.Header("Accept-Encoding"));
                      ServeStreamed(service, call, accepted, res);
                    }};
  }

  void AddRoutes() {
    const bool get = false, post = true;
    AddRoute(post, "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots",
             [this](const Call& r) { return RetrieveFiltersForRoots(r); });
    AddRoute(get, "/resources/FilterBIAPI/Filter/getFilterFromId",
             [this](const Call& r) { return GetFilterFromId(r); });
    AddRoute(get, "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec",
             [this](const Call& r) { return PublicSpec(r); });
    AddRoute(post, "/resources/FilterBIAPI/Filter/getFilterForExpand",
             [this](const Call& r) { return FilterForExpand(r); });
    AddRoute(post, "/resources/FilterBIAPI/Filter/getVDRPExpandSpec",
             [this](const Call& r) { return VDRPExpandSpec(r); });
    AddStreamedRoute(kExpandService,
                     [this](const Call& r, http::Reply& res) { return ProgressiveExpand(r, res); });
    AddStreamedRoute(kResolveService, [this](const Call& r, http::Reply&) { return Resolve(r); });
  }

  // Every request comes here, on a worker of the HTTP server, once it has arrived whole (the
  // server caps its body). Unknown services get a JSON error too.
  void Handle(http::IncomingRequest& req, http::Reply& res) {
    const auto route = routes.find(req.path);
    const bool post = req.method == "POST";
    if (route == routes.end() || route->second.post != post || (!post && req.method != "GET")) {
      return Answer(res, 404, json::object{{"error", "no such service"}});
    }
    if (post && req.Header("Content-Type").rfind("multipart/form-data", 0) == 0) {
      return Answer(res, 400, json::object{{"error", "the body must be JSON, not a form"}});
    }
    const Call call{req, std::move(req.body)};
    route->second.serve(call, res);
  }

  // --- filters -----------------------------------------------------------------------------

  FilterRecord FilterOfQuery(const http::IncomingRequest& req) {
    const std::string id = req.HasParam("filterId") ? req.Param("filterId") : "";
    if (id.empty()) BadRequest("the query parameter filterId is missing");
    std::optional<FilterRecord> f = db.FindFilter(id);
    if (!f) NotFound("no filter " + Quoted(id));
    return std::move(*f);
  }

  static std::string Root(const FilterRecord& f, std::size_t i) {
    return i < f.roots.size() ? f.roots[i] : std::string();
  }

  json::value RetrieveFiltersForRoots(const Call& call) {
    const json::value body = ParseBody(call);
    if (!body.is_array()) BadRequest("the body must be an array of root physical identifiers");
    json::array success;
    for (const json::value& root : body.get_array()) {
      if (!root.is_string()) BadRequest("the body must be an array of root physical identifiers");
      json::array filters;
      for (const FilterRecord& f : db.FiltersOfRoot(root.get_string())) {
        filters.push_back(json::object{{"filterId", f.physicalId},
                                       {"filterTitle", f.title},
                                       {"filterName", f.name},
                                       {"VDRP", f.vdrp ? 1 : 0}});
      }
      json::object entry;
      entry[root.get_string()] = std::move(filters);
      success.push_back(std::move(entry));
    }
    return json::object{{"success", std::move(success)}};
  }

  json::value GetFilterFromId(const Call& call) {
    const FilterRecord f = FilterOfQuery(call.request);
    json::object desc{{"filterId", f.physicalId},
                      {"filterTitle", f.title},
                      {"filterName", f.name},
                      {"filterDescription", f.description}};
    if (f.vdrp) {
      desc["rootExtPosPhysicalId"] = Root(f, 0);
      desc["rootAxisSystemRefPhysicalId"] = Root(f, 1);
    } else {
      desc["rootPhysicalId"] = Root(f, 0);
    }
    return json::object{{"OruStrSpecDesc", std::move(desc)}};
  }

  json::object Referenced(const std::string& id) const {
    const long index = structure.FindObject(id);
    return json::object{
        {"identifier", id},
        {"type", index < 0 ? std::string_view()
                           : structure.Objects()[static_cast<std::size_t>(index)].type}};
  }

  json::value PublicSpec(const Call& call) {
    const FilterRecord f = FilterOfQuery(call.request);
    const std::string usage = CheckedUsage(
        call.request.HasParam("usage") ? std::optional(call.request.Param("usage")) : std::nullopt);
    json::object filter{{"id", f.physicalId}, {"title", f.title}, {"name", f.name}};
    if (usage != "external") filter["condition"] = f.condition;
    json::object spec{{"filter", std::move(filter)}};
    if (f.vdrp) {
      json::array roots;
      for (const std::string& root : f.roots) roots.push_back(Referenced(root));
      spec["referencedObjects"] = std::move(roots);
    } else {
      spec["referencedObject"] = Referenced(Root(f, 0));
    }
    spec["usage"] = usage;
    return spec;
  }

  // The members that carry the filter into an expand: its id, the usage and the condition of
  // the objects it keeps.
  json::object FilterMembers(const json::object& spec) {
    const json::object& filter = RequiredObject(spec, "filter", "");
    const std::string usage = CheckedUsage(OptionalString(&spec, "usage", ""));
    std::optional<std::string> id = OptionalString(&filter, "id", "filter.");
    std::optional<std::string> condition = OptionalString(&filter, "condition", "filter.");
    if (!condition) {
      if (!id) BadRequest("\"filter\" needs a \"condition\" or the \"id\" of a saved filter");
      std::optional<FilterRecord> saved = db.FindFilter(*id);
      if (!saved) NotFound("no filter " + Quoted(*id));
      condition = saved->condition;
    }
    const Condition parsed = ParseCondition(*condition, "filter.condition");
    if (usage == "binaryOnly") {
      const std::string binary = "hasBinary:\"true\"";
      condition = parsed.MatchesEverything() ? binary : "(" + *condition + ") AND (" + binary + ")";
    }
    json::object members;
    if (id) members["filter_id"] = *id;
    members["usage"] = usage;
    members["filter_condition"] = json::object{{"uql", *condition}};
    return members;
  }

  json::value FilterForExpand(const Call& call) {
    const json::value body = ParseBody(call);
    const json::object& spec = BodyObject(body);
    if (spec.contains("referencedObjects")) {
      BadRequest("a specification with \"referencedObjects\" is expanded by getVDRPExpandSpec");
    }
    RequiredObject(spec, "referencedObject", "");
    return FilterMembers(spec);
  }

  json::value VDRPExpandSpec(const Call& call) {
    const json::value body = ParseBody(call);
    const json::object& spec = BodyObject(body);
    const json::array& roots = RequiredArray(spec, "referencedObjects", "");
    if (roots.empty()) BadRequest("\"referencedObjects\" is empty");
    const json::object members = FilterMembers(spec);
    json::array expands;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const std::string where = "referencedObjects[" + std::to_string(i) + "].";
      if (!roots[i].is_object())
        BadRequest("referencedObjects[" + std::to_string(i) + "] must be an object");
      json::object expand{
          {"root", {{"physical_id", RequiredString(roots[i].get_object(), "identifier", where)}}},
          {"parameters", {{"limit_timeout_in_ms", kDefaultTimeoutMs}}}};
      for (const auto& m : members) expand[m.key()] = m.value();
      expands.push_back(std::move(expand));
    }
    return json::object{{"batch", {{"expands", std::move(expands)}}}};
  }

  // --- expand ------------------------------------------------------------------------------

  PreparedExpand Prepare(const json::value& v, std::size_t i) {
    const std::string where = "batch.expands[" + std::to_string(i) + "].";
    if (!v.is_object()) BadRequest("batch.expands[" + std::to_string(i) + "] must be an object");
    const json::object& e = v.get_object();
    PreparedExpand p;
    p.label = OptionalString(&e, "label", where).value_or("");
    const std::string root =
        RequiredString(RequiredObject(e, "root", where), "physical_id", where + "root.");
    const long index = structure.FindObject(root);
    if (index < 0) NotFound("no object " + Quoted(root));
    p.root = static_cast<std::uint32_t>(index);
    const json::object* parameters = OptionalObject(&e, "parameters", where);
    p.maxPaths = Limit(parameters, "limit_max_path", where + "parameters.", -1, kMaxPaths);
    p.timeoutMs = Limit(parameters, "limit_timeout_in_ms", where + "parameters.", kDefaultTimeoutMs,
                        kMaxTimeoutMs);
    const json::object* graph = OptionalObject(&e, "graph", where);
    p.object = UqlOf(graph, "descending_condition_object", where + "graph.");
    p.relation = UqlOf(graph, "descending_condition_relation", where + "graph.");
    // With usage "binaryOnly" the filter's condition comes wrapped by exchange 1, one level
    // deeper than written: the nesting limit is for what was written.
    const json::value* usage = e.if_contains("usage");
    const bool wrapped = usage && usage->is_string() && usage->get_string() == "binaryOnly";
    p.keep = UqlOf(&e, "filter_condition", where, wrapped ? 1 : 0);
    return p;
  }

  // Runs the walks first, so that the answer's headers can tell whether it is partial, then
  // hands the answer over to be written while it is sent.
  std::unique_ptr<AnswerWriter> ProgressiveExpand(const Call& call, http::Reply& res) {
    if (call.request.HasParam("output_format") && call.request.Param("output_format") != "cvjson") {
      BadRequest("output_format must be cvjson");
    }
    const json::value body = ParseBody(call);
    const json::object& request = BodyObject(body);
    const json::array& expands =
        RequiredArray(RequiredObject(request, "batch", ""), "expands", "batch.");
    if (expands.size() > kMaxExpands) {
      BadRequest("batch.expands holds more than " + std::to_string(kMaxExpands) + " expands");
    }
    const json::object* outputs = OptionalObject(&request, "outputs", "");
    std::vector<std::string> selectObject = StringList(outputs, "select_object", "outputs.");
    std::vector<std::string> selectRelation = StringList(outputs, "select_relation", "outputs.");
    const std::string format =
        OptionalString(outputs, "format", "outputs.").value_or("entity_relation");
    if (format != "entity_relation" && format != "entity_relation_occurrence") {
      BadRequest("outputs.format must be \"entity_relation\" or \"entity_relation_occurrence\"");
    }

    std::vector<PreparedExpand> prepared;
    for (std::size_t i = 0; i < expands.size(); ++i) prepared.push_back(Prepare(expands[i], i));

    // Each expand is walked a first time to count its paths and learn whether a limit stops it,
    // without keeping anything, so that the headers can tell before the answer goes; the
    // answer is then written while the expands are walked again.
    // A client that has gone stops the walks: nothing is answered.
    std::string stoppedBy;  // of the first expand that a limit stopped
    for (PreparedExpand& p : prepared) {
      ExpandSpec spec = p.Spec();
      spec.abandoned = [&call] { return call.request.ClientGone(); };
      ExpandOutcome outcome = CountPaths(structure, spec);
      if (outcome.stoppedBy == "abandoned") {
        res.abandoned = true;
        return nullptr;
      }
      p.paths = outcome.paths;
      p.stoppedBy = std::move(outcome.stoppedBy);
      if (stoppedBy.empty()) stoppedBy = p.stoppedBy;
    }
    if (!stoppedBy.empty()) res.SetHeader("X-Advfilter-Partial", stoppedBy);
    return ExpandAnswer(structure, std::move(prepared), format == "entity_relation_occurrence",
                        std::move(selectObject), std::move(selectRelation));
  }

  // --- resolution --------------------------------------------------------------------------

  std::unique_ptr<AnswerWriter> Resolve(const Call& call) {
    boost::system::error_code ec;
    // One arena for the whole request: a million identifiers parse and go at once.
    json::value body = json::parse(
        call.body, ec, json::make_shared_resource<json::monotonic_resource>(), BodyOptions());
    if (ec) BadRequest("the body is not JSON: " + ec.message());
    const json::array& ids = RequiredArray(BodyObject(body), "physicalids", "");
    for (const json::value& id : ids) {
      if (!id.is_string()) BadRequest("\"physicalids\" must be an array of strings");
    }
    if (const json::value* asked = BodyObject(body).if_contains("attributes")) {
      if (!asked->is_array()) BadRequest("\"attributes\" must be an array of strings");
      for (const json::value& name : asked->get_array()) {
        if (!name.is_string()) BadRequest("\"attributes\" must be an array of strings");
      }
    }
    return ResolveAnswer(structure, db, std::move(body), kFilterType);
  }

  ServerOptions options;
  Database db;
  const Structure structure;
  std::unordered_map<std::string, Route> routes;
  http::Server front;  // last: it serves with everything above
};

ReferenceServer::ReferenceServer(ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

ReferenceServer::~ReferenceServer() { Stop(); }

void ReferenceServer::Start() { impl_->front.Start(); }

void ReferenceServer::Stop() { impl_->front.Stop(); }

int ReferenceServer::Port() const { return impl_->front.Port(); }

std::string ReferenceServer::Url() const {
  const std::string& a = impl_->options.bindAddress;
  const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
  return "http://" + host + ":" + std::to_string(Port());
}

}  // namespace refserver
