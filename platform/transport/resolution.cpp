#include "platform/transport/resolution.h"

#include <boost/json.hpp>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/faults.h"
#include "platform/data/json.h"
#include "platform/session/session.h"
#include "platform/session/session_state.h"
#include "platform/transport/exchange_log.h"
#include "platform/transport/http_client.h"
#include "platform/transport/standard_headers.h"
#include "platform/transport/transport_seams.h"

namespace json = boost::json;

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct Found {
  VakPLMID* slot;
  VakPLMID id;
};

// Reads the server's answer into `found`; false when it is not of the agreed shape. The answer
// is read in place, and the slots of a group of answered identifiers are looked up together.
bool ReadAnswer(std::string_view text, VakPLMIDTable& table, std::vector<Found>& found) {
  VakOmxJsonObject answer;
  if (answer.LoadFromStringInPlace(VakOmxUTF8String(text)) < 0) return false;
  VakOmxJsonArray objects;
  if (answer.GetJsonArray("objects", objects) < 0) return false;

  static const VakOmxKeyString kPhysicalId("physicalid");
  static const VakOmxKeyString kType("type");
  static const VakOmxKeyString kName("name");
  constexpr std::size_t kGroup = 64;
  VakPLMID_Any keys[kGroup];
  const VakPLMID* slots[kGroup];
  VakOmxJsonObject items[kGroup];
  std::size_t grouped = 0;
  auto flush = [&] {
    table.LocateMany(keys, grouped, slots);
    std::string_view type;
    std::string_view name;
    for (std::size_t k = 0; k < grouped; ++k) {
      if (!slots[k]) continue;  // not asked for
      items[k].GetStringView(kType, type);
      items[k].GetStringView(kName, name);
      // The table is this function's to change: the slot is one of its values.
      found.push_back({const_cast<VakPLMID*>(slots[k]),
                       VakPLMID::FromPhysicalId(keys[k].PhysicalId(), type, name)});
    }
    grouped = 0;
  };
  const int count = objects.Length();
  std::string_view pid;
  for (int i = 1; i <= count; ++i) {
    VakOmxJsonObject& item = items[grouped];
    if (objects.GetJsonObject(i, item) < 0) return false;
    if (item.GetStringView(kPhysicalId, pid) < 0) return false;
    keys[grouped++].FromView(pid);
    if (grouped == kGroup) flush();
  }
  flush();
  return true;
}

// Appends `text` to `out` as a JSON string.
void AppendJsonString(std::string& out, std::string_view text) {
  bool plain = true;
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += json::serialize(json::string(json::string_view(text.data(), text.size())));
  }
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
  std::vector<std::string_view> ids;  // the keys' own texts, which the table keeps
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
      ids.push_back(key.PhysicalId());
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

  VakUnicodeString url;
  const auto asked = static_cast<long long>(ids.size());
  if (VakReadServerUrl(url) < 0 || url.IsEmpty()) {
    vak_detail::NoteResolutionWithoutUrl(asked);
    return VAK_E_FAIL;
  }
  const std::string target = url.str() + "/resources/platform/objects/resolve";
  // {"physicalids": [...]}, written straight: identifiers are short plain texts by the million.
  std::string body;
  std::size_t size = 20;
  for (const std::string_view id : ids) size += id.size() + 3;
  body.reserve(size);
  body += "{\"physicalids\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) body += ',';
    AppendJsonString(body, ids[i]);
  }
  body += "]}";
  std::vector<std::string_view>().swap(ids);

  VakHttpClient client(nullptr, kVakHttpClientOption, kVakHttpClientOption);
  const int headers = VakAddStandardHeaders(client);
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
