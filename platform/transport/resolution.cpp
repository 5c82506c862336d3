#include "platform/transport/resolution.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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

struct AskedAttributes {
  std::shared_mutex mutex;
  std::vector<std::string> names;
};

AskedAttributes& Asked() {
  static AskedAttributes asked;
  return asked;
}

struct Found {
  VakPLMID* slot;
  VakPLMID id;
};

// Reads the server's answer into `found`; false when it is not of the agreed shape. The answer
// is read in place, and the slots of a group of answered identifiers are looked up together.
// Only the slots that the request asked for are taken (`asked`, in address order): an answer
// that names another key of the table, asked in another batch or known to the session, does
// not change it.
// With `attributes` asked, each object's "attributes" object gives those it has, in the order
// asked; an object without the member has none of them.
bool ReadAnswer(std::string_view text, VakPLMIDTable& table,
                const std::vector<const VakPLMID*>& asked,
                const std::vector<VakOmxKeyString>& attributes, std::vector<Found>& found) {
  VakOmxJsonObject answer;
  if (answer.LoadFromStringInPlace(VakOmxUTF8String(text)) < 0) return false;
  VakOmxJsonArray objects;
  if (answer.GetJsonArray("objects", objects) < 0) return false;

  static const VakOmxKeyString kPhysicalId("physicalid");
  static const VakOmxKeyString kType("type");
  static const VakOmxKeyString kName("name");
  static const VakOmxKeyString kAttributes("attributes");
  VakOmxJsonObject values;
  VakPLMIDAttributes kept;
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
      auto* slot = const_cast<VakPLMID*>(slots[k]);
      if (attributes.empty()) {
        found.push_back({slot, VakPLMID::FromPhysicalId(keys[k].PhysicalId(), type, name)});
        continue;
      }
      kept.Clear();
      if (items[k].GetJsonObject(kAttributes, values) >= 0) {
        std::string_view value;
        for (const VakOmxKeyString& attribute : attributes) {
          if (values.GetStringView(attribute, value) >= 0) kept.Add(attribute.view(), value);
        }
      }
      found.push_back({slot, VakPLMID::FromPhysicalId(keys[k].PhysicalId(), type, name, kept)});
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
namespace vakhost {

void SetResolutionAttributes(std::vector<std::string> names) {
  AskedAttributes& asked = Asked();
  std::unique_lock lock(asked.mutex);
  asked.names = std::move(names);
}

std::vector<std::string> ResolutionAttributes() {
  AskedAttributes& asked = Asked();
  std::shared_lock lock(asked.mutex);
  return asked.names;
}

}  // namespace vakhost

int VakAdpQueryPLMIDByPhysicalId(int /*mode*/, VakPLMIDTable& table) {
  try {
    return ResolveTable(table);
  } catch (const std::exception&) {
    return VAK_E_FAIL;
  }
}

namespace {

// The identifiers that go to the server, in batches of bodies {"physicalids": [...]} of at most
// `bound` bytes each (an identifier longer than that alone in its own), so that no server
// refuses a body for its size however many there are. Several batches are under way at once,
// each on a thread and connection of its own, claimed in order: batch k holds the identifiers
// after those of batch k - 1, as one connection sending them one after another would have cut
// them. Each batch is an exchange of its own, recorded in the batches' order once all have
// ended; after a batch fails no other is started, and the first failure in that order is the
// status.
class Batches {
 public:
  Batches(VakPLMIDTable& table, const std::vector<VakPLMIDTable::Entry*>& ids,
          const std::string& target, const std::vector<VakUnicodeString>& headers,
          std::size_t bound, bool recording, const std::vector<std::string>& attributes)
      : table_(table),
        ids_(ids),
        target_(target),
        headers_(headers),
        bound_(bound),
        recording_(recording) {
    // The attributes asked go after the identifiers of every batch.
    if (!attributes.empty()) {
      tail_ = "],\"attributes\":[";
      for (const std::string& name : attributes) {
        if (!attributes_.empty()) tail_ += ',';
        vak_text::AppendJsonString(tail_, name);
        attributes_.emplace_back(std::string_view(name));
      }
      tail_ += "]}";
    }
  }

  // Runs every batch, at most `atOnce` at a time; the status of the first batch that failed.
  int Run(unsigned atOnce) {
    // A rough count of the batches: one more thread than batches is of no use.
    std::size_t total = 20;
    for (const VakPLMIDTable::Entry* id : ids_) total += id->first.PhysicalId().size() + 3;
    const std::size_t guess = total / (bound_ > 64 ? bound_ - 64 : 1) + 1;
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>({guess, atOnce == 0 ? 1 : atOnce, 64}));
    if (threads <= 1 || vak_detail::HttpStandInSet()) {
      Work(false);  // here, recorded as it goes
    } else {
      std::vector<std::thread> workers;
      workers.reserve(threads);
      try {
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(true); });
      } catch (const std::system_error&) {
        // Fewer threads than asked: those that started take every batch.
        if (workers.empty()) Work(false);
      }
      for (std::thread& t : workers) t.join();
      for (Batch& b : done_) vak_detail::AddExchanges(std::move(b.exchanges));
    }
    for (const Batch& b : done_) {
      if (b.rc < 0) return b.rc;
    }
    return thrown_ ? VAK_E_FAIL : VAK_S_OK;
  }

  // The values found, batch after batch.
  void TakeFound(std::vector<Found>& found) {
    std::size_t more = 0;
    for (const Batch& b : done_) more += b.found.size();
    found.reserve(found.size() + more);
    for (Batch& b : done_) {
      for (Found& f : b.found) found.push_back(std::move(f));
      std::vector<Found>().swap(b.found);
    }
  }

 private:
  struct Batch {
    int rc = VAK_S_OK;
    std::vector<Found> found;
    std::vector<vakhost::HttpExchange> exchanges;  // made on a thread of its own
  };

  // Claims the next batch and writes its body; false when none is left or one failed.
  bool Claim(std::string& body, std::vector<const VakPLMID*>& asked, Batch*& batch) {
    std::lock_guard lock(mutex_);
    if (failed_ || next_ >= ids_.size()) return false;
    const std::size_t first = next_;
    body.assign("{\"physicalids\":[");
    std::size_t count = 0;
    for (; next_ < ids_.size(); ++next_) {
      const std::size_t end = body.size();
      if (count > 0) body += ',';
      vak_text::AppendJsonString(body, ids_[next_]->first.PhysicalId());
      if (count > 0 && body.size() + tail_.size() > bound_) {
        body.resize(end);
        break;
      }
      ++count;
    }
    body += tail_;
    // The values of the batch's keys, in address order: the table's order already, which keeps
    // its entries side by side.
    asked.clear();
    for (std::size_t k = first; k < next_; ++k) asked.push_back(&ids_[k]->second);
    if (!std::is_sorted(asked.begin(), asked.end(), std::less<>())) {
      std::sort(asked.begin(), asked.end(), std::less<>());
    }
    batch = &done_.emplace_back();
    return true;
  }

  void Fail(Batch& batch, int rc) {
    batch.rc = rc;
    std::lock_guard lock(mutex_);
    failed_ = true;
  }

  // Asks batch after batch until none is left; `own` on a thread of its own, whose exchanges
  // go with the batch.
  void Work(bool own) {
    Batch* batch = nullptr;
    try {
      VakHttpClient client(nullptr, kVakHttpClientOption, kVakHttpClientOption);
      int headers = VAK_S_OK;
      for (const VakUnicodeString& line : headers_) {
        if (headers >= 0) {
          headers = client.AddRequestHeaders(line.ConvertToChar(), kVakHeaderForAllRequests);
        }
      }
      std::string body;
      body.reserve(std::min(bound_, std::size_t{1} << 22) + 64);
      std::vector<const VakPLMID*> asked;
      while (Claim(body, asked, batch)) {
        if (headers < 0) return Fail(*batch, headers);
        if (own) vakhost::RecordHttpExchanges(recording_);
        const std::size_t before = vak_detail::ExchangeCount();
        VakHttpReply reply = client.Post(target_, body);
        const auto count = static_cast<long long>(asked.size());
        if (!reply.outcome.Answered()) {
          vak_detail::NoteResolution(before, count, 0);
          Keep(own, *batch);
          return Fail(*batch, VakHttpResultCode(reply.outcome));
        }
        const bool read = ReadAnswer(reply.answer.view(), table_, asked, attributes_, batch->found);
        vak_detail::NoteResolution(before, count,
                                   read ? static_cast<long long>(batch->found.size()) : 0);
        if (!read) MarkUnusable(client, reply.answer.view());
        Keep(own, *batch);
        if (!read) return Fail(*batch, VAK_E_PARSE);
        batch = nullptr;
      }
    } catch (const std::exception&) {
      // Memory: the batch under way fails, or the whole resolution when none was.
      std::lock_guard lock(mutex_);
      failed_ = true;
      if (batch) {
        batch->rc = VAK_E_FAIL;
      } else {
        thrown_ = true;
      }
    }
  }

  // Records an answer that is not a resolution as the other services' answers are: what it
  // is not, and why when it is no JSON at all.
  static void MarkUnusable(VakHttpClient& client, std::string_view answer) {
    std::string what =
        "not a resolution (one JSON object with an \"objects\" array of objects, each with a "
        "\"physicalid\")";
    const std::string fault = answer.empty() ? std::string() : VakJsonTextFault(answer);
    if (!fault.empty()) what += ", nor JSON (" + fault + ")";
    client.MarkAnswerUnusable(what, answer);
  }

  static void Keep(bool own, Batch& batch) {
    if (own) batch.exchanges = vak_detail::TakeExchanges();
  }

  VakPLMIDTable& table_;
  const std::vector<VakPLMIDTable::Entry*>& ids_;
  const std::string& target_;
  const std::vector<VakUnicodeString>& headers_;
  const std::size_t bound_;
  const bool recording_;
  std::string tail_ = "]}";                  // what ends a body: the attributes asked
  std::vector<VakOmxKeyString> attributes_;  // asked, read from each answer
  std::mutex mutex_;
  std::size_t next_ = 0;  // the first identifier of the next batch
  bool failed_ = false;
  bool thrown_ = false;     // memory ran out outside of any batch
  std::deque<Batch> done_;  // the batches claimed, in order
};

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

  const std::vector<VakUnicodeString> headers = VakStandardHeaderLines();
  Batches batches{table,
                  ids,
                  target,
                  headers,
                  vakhost::GetHttpSettings().resolutionBatchBytes,
                  vak_detail::RecordingExchanges(),
                  vakhost::ResolutionAttributes()};
  const int rc = batches.Run(vakhost::GetHttpSettings().resolutionsAtOnce);
  std::vector<VakPLMIDTable::Entry*>().swap(ids);
  if (rc < 0) return rc;
  batches.TakeFound(found);
  return commit();
}

}  // namespace
