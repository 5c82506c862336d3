/*
 * Holds events open under opaque handles and turns each one, once ended, into a UsageEvent that
 * goes to a log file or to a list in memory. BeginEvent puts an OpenEvent into the object's map,
 * the push methods fill its record in place, and EndEvent takes it out of the map before stamping
 * and recording it. Each object guards its own map with its own mutex, while the log path and the
 * list belong to the process and have another. The two locks are not nested: TakeOpen lets go of
 * the first before Record takes the second.
 */
#include "platform/session/usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/data/result.h"
#include "platform/session/session_seams.h"

namespace {

// Where recorded events go: the log file when set, else memory.
struct UsageStore {
  // Guards both the path and the list, and is held during the append too, so a change of log waits
  // for a line being written.
  std::mutex mutex;
  std::string log;
  std::vector<vakhost::UsageEvent> recorded;
};

UsageStore& Store() {
  static UsageStore store;
  return store;
}

// Events open in every usage service object of the process.
std::atomic<long long> g_openEvents{0};

// Formats a time as UTC with milliseconds: 1500 ms after the epoch gives second 1 and remainder
// 500, so "1970-01-01T00:00:01.500Z".
std::string UtcText(std::chrono::system_clock::time_point t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

// Appends one line with a single write, so that lines of concurrent writers stay whole.
bool AppendLine(const std::string& path, const std::string& line) {
  // Opened anew for each line, so a log that was moved away is created again at the next event.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write took nothing, so the same bytes are tried again; a short write goes on
    // from `done`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The close stands first so that the descriptor is released even when a write failed.
  return ::close(fd) == 0 && ok;
}

// Records a closed event; false when the log could not take it (it is then kept in memory).
bool Record(vakhost::UsageEvent event) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  if (!s.log.empty()) {
    if (AppendLine(s.log, vakhost::UsageEventJson(event))) return true;
    // The event is still whole here, because UsageEventJson only read it.
    s.recorded.push_back(std::move(event));
    return false;
  }
  s.recorded.push_back(std::move(event));
  return true;
}

}  // namespace

// An open event with its begin on two clocks: the wall clock gives the recorded time, the steady
// clock a duration that clock adjustments cannot distort.
struct PemSysUsage::OpenEvent {
  vakhost::UsageEvent record;
  std::chrono::system_clock::time_point beginWall;
  std::chrono::steady_clock::time_point beginSteady;
};

struct PemSysUsage::Impl {
  std::string catalog;
  std::mutex mutex;
  // Open events, owned here until they are ended.
  std::unordered_map<void*, std::unique_ptr<OpenEvent>> open;

  // Call with `mutex` held, and use the result only while it is held: another thread may end the
  // event afterwards. The handle is only compared as a key, not dereferenced, so an unknown one
  // just gives null.
  OpenEvent* Find(void* handle) {
    auto it = open.find(handle);
    return it == open.end() ? nullptr : it->second.get();
  }
};

PemSysUsage::PemSysUsage(const VakUnicodeString& catalogName) : impl_(std::make_unique<Impl>()) {
  impl_->catalog = catalogName.str();
}

// Defaulted here because destroying `impl_` needs the complete Impl, which the header only
// declares.
PemSysUsage::~PemSysUsage() = default;

int PemSysUsage::BeginEvent(void** handle) {
  if (!handle) return VAK_E_INVALIDARG;
  try {
    return Begin(handle);
  } catch (const std::exception&) {
    return VAK_E_FAIL;
  }
}

int PemSysUsage::Begin(void** handle) {
  auto event = std::make_unique<OpenEvent>();
  event->record.catalog = impl_->catalog;
  // An event that is ended without PushEvent still has four texts, all empty.
  event->record.texts.assign(4, std::string());
  event->beginWall = std::chrono::system_clock::now();
  event->beginSteady = std::chrono::steady_clock::now();
  // Taken before the move below, which leaves `event` null. The object itself stays where it is,
  // so its address serves as the handle.
  void* key = event.get();
  std::lock_guard lock(impl_->mutex);
  impl_->open.emplace(key, std::move(event));
  // Counted only after the insertion: if that throws, neither the counter nor *handle has changed.
  g_openEvents.fetch_add(1, std::memory_order_relaxed);
  *handle = key;
  return VAK_S_OK;
}

int PemSysUsage::PushAppId(void* handle, const VakUnicodeString& appId) {
  std::lock_guard lock(impl_->mutex);
  OpenEvent* event = impl_->Find(handle);
  if (!event) return VAK_E_NOTFOUND;
  event->record.app = appId.str();
  return VAK_S_OK;
}

int PemSysUsage::PushEvent(void* handle, const VakUnicodeString& text1,
                           const VakUnicodeString& text2, const VakUnicodeString& text3,
                           const VakUnicodeString& text4) {
  return Push(handle, text1, std::nullopt, text2, text3, text4);
}

int PemSysUsage::PushEvent(void* handle, const VakUnicodeString& text1, long long number,
                           const VakUnicodeString& text2, const VakUnicodeString& text3,
                           const VakUnicodeString& text4) {
  return Push(handle, text1, number, text2, text3, text4);
}

// Replaces all four texts at once, so a second push overwrites the first. A push without a number
// leaves an earlier number in place.
int PemSysUsage::Push(void* handle, const VakUnicodeString& text1, std::optional<long long> number,
                      const VakUnicodeString& text2, const VakUnicodeString& text3,
                      const VakUnicodeString& text4) {
  std::lock_guard lock(impl_->mutex);
  OpenEvent* event = impl_->Find(handle);
  if (!event) return VAK_E_NOTFOUND;
  event->record.texts = {text1.str(), text2.str(), text3.str(), text4.str()};
  if (number) event->record.number = number;
  return VAK_S_OK;
}

// Needs a non-null `handle`, which both callers check. Lookup and removal happen under one lock,
// so of two threads that end the same event only one gets it.
std::unique_ptr<PemSysUsage::OpenEvent> PemSysUsage::TakeOpen(void** handle) {
  std::unique_ptr<OpenEvent> event;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->open.find(*handle);
    if (it == impl_->open.end()) return nullptr;
    event = std::move(it->second);
    impl_->open.erase(it);
  }
  g_openEvents.fetch_sub(1, std::memory_order_relaxed);
  *handle = nullptr;
  return event;
}

int PemSysUsage::EndEvent(void** handle, long long durationMs) {
  if (!handle) return VAK_E_INVALIDARG;
  std::unique_ptr<OpenEvent> event = TakeOpen(handle);
  if (!event) return VAK_E_NOTFOUND;
  try {
    // The event has left the map and *handle is null by now, so a failure from here on cannot be
    // retried with the handle.
    return Close(std::move(event), durationMs);
  } catch (const std::exception&) {
    return VAK_E_FAIL;
  }
}

int PemSysUsage::DiscardEvent(void** handle) {
  if (!handle) return VAK_E_INVALIDARG;
  // Owns the event, which is destroyed on return without reaching Record.
  std::unique_ptr<OpenEvent> event = TakeOpen(handle);
  if (!event) return VAK_E_NOTFOUND;
  return VAK_S_OK;
}

int PemSysUsage::Close(std::unique_ptr<OpenEvent> event, long long durationMs) {
  // Both clocks are read before any formatting, so that this work does not count towards the
  // duration.
  const auto endWall = std::chrono::system_clock::now();
  const auto endSteady = std::chrono::steady_clock::now();
  // Only the record is moved out; the begin times in `event` are still read below.
  vakhost::UsageEvent record = std::move(event->record);
  record.begin = UtcText(event->beginWall);
  record.end = UtcText(endWall);
  // Zero counts as a measured duration: 0 is recorded as 0, while -1 has the steady clock's
  // difference taken, cut to whole milliseconds.
  record.durationMs =
      durationMs >= 0
          ? durationMs
          : std::chrono::duration_cast<std::chrono::milliseconds>(endSteady - event->beginSteady)
                .count();
  return Record(std::move(record)) ? VAK_S_OK : VAK_E_FAIL;
}

namespace vakhost {

// Applies to events recorded from now on; those already in memory stay there. An empty path sends
// events to memory.
void SetUsageLog(std::string path) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  s.log = std::move(path);
}

std::string UsageLog() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  return s.log;
}

long long OpenUsageEvents() { return g_openEvents.load(std::memory_order_relaxed); }

// Returns a copy, so the caller can read it while other threads go on recording.
std::vector<UsageEvent> RecordedUsageEvents() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  return s.recorded;
}

void ClearRecordedUsageEvents() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  s.recorded.clear();
}

std::string UsageEventJson(const UsageEvent& event) {
  boost::json::object line;
  line["catalog"] = event.catalog;
  line["app"] = event.app;
  boost::json::array texts;
  for (const std::string& text : event.texts) texts.emplace_back(text);
  line["texts"] = std::move(texts);
  // The key is left out, not written as null, when no number was pushed.
  if (event.number) line["number"] = *event.number;
  line["begin"] = event.begin;
  line["end"] = event.end;
  line["duration_ms"] = event.durationMs;
  // Serializing escapes line breaks inside the texts, so an event stays on one line of the log.
  return boost::json::serialize(line);
}

}  // namespace vakhost
