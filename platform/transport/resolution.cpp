#include "platform/transport/resolution.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/faults.h"
#include "platform/data/json.h"
#include "platform/session/session.h"
#include "platform/session/session_state.h"
#include "platform/text/json_text.h"
#include "platform/transport/exchange_log.h"
#include "platform/transport/http_client.h"
#include "platform/transport/standard_headers.h"
#include "platform/transport/transport_seams.h"

namespace {

struct Found {
  VakPLMID* slot;
  VakPLMID id;
};

// Reads the server's answer into `found`; false when it is not of the agreed shape. The answer
// is read in place, and the slots of a group of answered identifiers are looked up together.
// Only the slots that the request asked for are taken (`asked`, in address order): an answer
// that names another key of the table, asked in another batch or known to the session, does
// not change it.
bool ReadAnswer(std::string_view text, VakPLMIDTable& table,
                const std::vector<const VakPLMID*>& asked, std::vector<Found>& found) {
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
      if (!slots[k] || !std::binary_search(asked.begin(), asked.end(), slots[k], std::less<>()))
        continue;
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
  std::vector<VakPLMIDTable::Entry*> ids;  // the table's entries to ask the server for
  std::vector<VakPLMID> known;
  vak_detail::FindSessionObjects(table, known);
  found.reserve(known.size());
  std::size_t at = 0;
  for (VakPLMIDTable::Entry& entry : table) {
    VakPLMID& fromSession = known[at++];
    if (entry.first.PhysicalId().empty()) continue;  // names no object
    if (!fromSession.IsNull()) {
      found.push_back({&entry.second, std::move(fromSession)});
    } else {
      ids.push_back(&entry);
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
  if (VakReadServerUrl(url) < 0 || url.IsEmpty()) {
    vak_detail::NoteResolutionWithoutUrl(static_cast<long long>(ids.size()));
    return VAK_E_FAIL;
  }
  const std::string target = url.str() + "/resources/platform/objects/resolve";

  VakHttpClient client(nullptr, kVakHttpClientOption, kVakHttpClientOption);
  const int headers = VakAddStandardHeaders(client);
  if (headers < 0) return headers;
  // The identifiers go in batches over the client's one connection, each body
  // {"physicalids": [...]} at most `bound` bytes (an identifier longer than that alone in its
  // own), so that no server refuses a body for its size however many there are. Each batch is
  // an exchange of its own; the table changes only once every batch is answered.
  const std::size_t bound = vakhost::GetHttpSettings().resolutionBatchBytes;
  std::size_t total = 20;
  for (const VakPLMIDTable::Entry* id : ids) total += id->first.PhysicalId().size() + 3;
  std::string body;
  body.reserve((total < bound ? total : bound) + 64);
  std::size_t next = 0;
  std::vector<const VakPLMID*> asked;
  while (next < ids.size()) {
    const std::size_t first = next;
    body.assign("{\"physicalids\":[");
    long long batch = 0;
    for (; next < ids.size(); ++next) {
      const std::size_t end = body.size();
      if (batch > 0) body += ',';
      vak_text::AppendJsonString(body, ids[next]->first.PhysicalId());
      if (batch > 0 && body.size() + 2 > bound) {
        body.resize(end);
        break;
      }
      ++batch;
    }
    body += "]}";
    // The values of the batch's keys, in address order: the table's order already, which keeps
    // its entries side by side.
    asked.clear();
    for (std::size_t k = first; k < next; ++k) asked.push_back(&ids[k]->second);
    if (!std::is_sorted(asked.begin(), asked.end(), std::less<>())) {
      std::sort(asked.begin(), asked.end(), std::less<>());
    }
    const std::size_t before = vak_detail::ExchangeCount();
    const std::size_t foundBefore = found.size();
    VakHttpReply reply = client.Post(target, body);
    if (!reply.outcome.Answered()) {
      vak_detail::NoteResolution(before, batch, 0);
      return VakHttpResultCode(reply.outcome);
    }
    const bool read = ReadAnswer(reply.answer.view(), table, asked, found);
    vak_detail::NoteResolution(before, batch,
                               read ? static_cast<long long>(found.size() - foundBefore) : 0);
    if (!read) {
      // Recorded as the other services' answers are: what it is not, and why when it is no
      // JSON at all.
      std::string what =
          "not a resolution (one JSON object with an \"objects\" array of objects, each with a "
          "\"physicalid\")";
      const std::string fault =
          reply.answer.view().empty() ? std::string() : VakJsonTextFault(reply.answer.view());
      if (!fault.empty()) what += ", nor JSON (" + fault + ")";
      client.MarkAnswerUnusable(what, reply.answer.view());
      return VAK_E_PARSE;
    }
  }
  std::vector<VakPLMIDTable::Entry*>().swap(ids);
  std::vector<const VakPLMID*>().swap(asked);
  return commit();
}

}  // namespace
