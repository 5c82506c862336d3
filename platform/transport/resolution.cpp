#include "platform/transport/resolution.h"

#include <boost/json.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/host.h"
#include "platform/host/host_state.h"
#include "platform/session/session.h"
#include "platform/transport/exchange_log.h"
#include "platform/transport/http_client.h"
#include "platform/transport/standard_headers.h"

namespace json = boost::json;

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct Found {
  VakPLMID* slot;
  VakPLMID id;
};

// Reads the server's answer into `found`; false when it is not of the agreed shape.
bool ReadAnswer(std::string_view text, VakPLMIDTable& table, std::vector<Found>& found) {
  boost::system::error_code ec;
  json::value answer = json::parse(text, ec);
  if (ec || !answer.is_object()) return false;
  const json::value* objects = answer.get_object().if_contains("objects");
  if (!objects || !objects->is_array()) return false;

  VakPLMID_Any key;
  for (const json::value& item : objects->get_array()) {
    const json::object* o = item.if_object();
    if (!o) return false;
    const json::value* pid = o->if_contains("physicalid");
    if (!pid || !pid->is_string()) return false;
    auto text_of = [o](const char* name) -> std::string_view {
      const json::value* v = o->if_contains(name);
      return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
    };
    key.FromString(VakUnicodeString(std::string_view(pid->get_string())));
    VakPLMID* slot = table.Locate(key);
    if (!slot) continue;  // not asked for
    found.push_back(
        {slot, VakPLMID::FromPhysicalId(pid->get_string(), text_of("type"), text_of("name"))});
  }
  return true;
}

int ResolveTable(VakPLMIDTable& table);

}  // namespace

// Allocation failures of the JSON library become a status, like every other failure.
int VakAdpQueryPLMIDByPhysicalId(int /*mode*/, VakPLMIDTable& table) {
  try {
    return ResolveTable(table);
  } catch (const std::exception&) {
    return VAK_E_FAIL;
  }
}

namespace {

int ResolveTable(VakPLMIDTable& table) {
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kResolve)) return VAK_E_INJECTED;

  // What the session knows resolves here; the rest is asked of the server at once.
  // Values change only once the whole table is resolved, so that a failure changes none.
  std::vector<Found> found;
  json::array ids;
  std::vector<VakPLMID> known;
  vak_detail::FindSessionObjects(table, known);
  found.reserve(known.size());
  std::size_t at = 0;
  for (auto& [key, value] : table) {
    VakPLMID& fromSession = known[at++];
    if (key.PhysicalId().empty()) continue;  // names no object
    if (!fromSession.IsNull()) {
      found.push_back({&value, std::move(fromSession)});
    } else {
      ids.emplace_back(key.PhysicalId());
    }
  }
  // The resolved handles get their cells side by side: the callers copy them into lists by the
  // million, and each copy touches its cell.
  auto commit = [&found] {
    std::vector<VakPLMID> packed;
    packed.reserve(found.size());
    for (auto& f : found) packed.push_back(std::move(f.id));
    vak_detail::PackHandles(packed.data(), packed.size());
    for (std::size_t i = 0; i < found.size(); ++i) *found[i].slot = std::move(packed[i]);
    return VAK_S_OK;
  };
  if (ids.empty()) return commit();

  int count = 0;
  int index = 0;
  VakSysTSUnicodeString url;
  const auto asked = static_cast<long long>(ids.size());
  if (PemSysTSGetArg("Url", count, index, url) < 0 || url.IsEmpty()) {
    vak_detail::NoteResolutionWithoutUrl(asked);
    return VAK_E_FAIL;
  }
  const std::string target = url.str() + "/resources/platform/objects/resolve";
  json::object request;
  request["physicalids"] = std::move(ids);
  const std::string body = json::serialize(request);

  VakHttpClient client(nullptr, kVakHttpClientOption, kVakHttpClientOption);
  const int headers = vak_detail::AddStandardHeaders(client);
  if (headers < 0) return headers;
  const std::size_t before = vak_detail::ExchangeCount();
  char* raw = nullptr;
  int length = 0;
  int status = 0;
  const int rc =
      client.Post(target.c_str(), kVakHttpRequestMode, body.c_str(), static_cast<int>(body.size()),
                  kVakHttpBodyFormat, &length, &raw, &status);
  std::unique_ptr<char, FreeDeleter> answer(raw);
  const std::size_t fromSession = found.size();
  if (rc < 0 || !answer) {
    vak_detail::NoteResolution(before, asked, 0);
    return rc < 0 ? rc : VAK_E_FAIL;
  }
  const bool read =
      ReadAnswer(std::string_view(answer.get(), static_cast<std::size_t>(length)), table, found);
  vak_detail::NoteResolution(before, asked,
                             read ? static_cast<long long>(found.size() - fromSession) : 0);
  if (!read) return VAK_E_PARSE;
  return commit();
}

}  // namespace
