/*
 * Keeps a log of HTTP exchanges for each thread and one transfer observer for the whole process.
 * The log is thread_local and needs no lock, but a thread sees only what it recorded itself;
 * exchanges made on another thread are carried over with TakeExchanges there and AddExchanges
 * here. Recording must be on for the thread, or what is added is dropped. The notes amend an
 * exchange already in the log, found by count or by place.
 */
#include "platform/transport/exchange_log.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/transport/http_client.h"
#include "platform/transport/transport_seams.h"

namespace {

constexpr std::size_t kBodyStart = 2048;

struct ThreadLog {
  bool on = false;
  // Goes up at every RecordHttpExchanges call, so that a place from an earlier recording is
  // recognised as stale.
  std::uint64_t generation = 0;
  std::vector<vakhost::HttpExchange> exchanges;
};

ThreadLog& Log() {
  thread_local ThreadLog log;
  return log;
}

std::mutex g_observerMutex;
// Shared, so that a transfer holding the observer keeps it alive when another is set meanwhile.
std::shared_ptr<const vakhost::TransferObserver> g_observer;

}  // namespace

namespace vakhost {

void RecordHttpExchanges(bool on) {
  ThreadLog& log = Log();
  log.on = on;
  ++log.generation;
  log.exchanges.clear();
  log.exchanges.shrink_to_fit();
}

std::vector<HttpExchange> RecordedHttpExchanges() { return Log().exchanges; }

void SetTransferObserver(TransferObserver observer) {
  std::shared_ptr<const TransferObserver> next;
  // An observer with neither callback removes the current one.
  if (observer.progress || observer.done) {
    next = std::make_shared<const TransferObserver>(std::move(observer));
  }
  std::lock_guard lock(g_observerMutex);
  g_observer = std::move(next);
}

}  // namespace vakhost

namespace vak_detail {

std::string Utf8Start(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Each byte of an invalid sequence is one U+FFFD.
    const vak_text::Utf8Char c = vak_text::ReadUtf8(text, at);
    const std::size_t taken = c.valid ? c.length : 1;
    // The limit counts bytes of `text`, and a character that would cross it is left out whole. The
    // result can be longer than the limit, as a bad byte becomes three: 2048 of them give 6144.
    if (at + taken > limit) break;
    if (c.valid) {
      out.append(text.data() + at, taken);
    } else {
      out += vak_text::kReplacement;
    }
    at += taken;
  }
  return out;
}

std::shared_ptr<const vakhost::TransferObserver> CurrentTransferObserver() {
  std::lock_guard lock(g_observerMutex);
  return g_observer;
}

bool RecordingExchanges() { return Log().on; }

void RecordExchange(vakhost::HttpExchange e, std::string_view body) {
  ThreadLog& log = Log();
  if (!log.on) return;
  e.url = VakHttpUrlForDisplay(e.url);
  e.status = e.outcome.Completed() ? e.outcome.status : 0;
  e.transportError = VakHttpOutcomeText(e.outcome);
  // The start of the body is kept only for an exchange that completed without counting as
  // answered.
  if (e.outcome.Completed() && !e.outcome.Answered()) e.bodyStart = Utf8Start(body, kBodyStart);
  // With its own size as the limit nothing is cut; this only replaces invalid bytes.
  e.partial = Utf8Start(e.partial, e.partial.size());
  log.exchanges.push_back(std::move(e));
}

std::vector<vakhost::HttpExchange> TakeExchanges() {
  std::vector<vakhost::HttpExchange> taken;
  // The swap empties the log but leaves recording on and the generation as it was.
  taken.swap(Log().exchanges);
  return taken;
}

void AddExchanges(std::vector<vakhost::HttpExchange> exchanges) {
  ThreadLog& log = Log();
  if (!log.on) return;
  for (vakhost::HttpExchange& e : exchanges) log.exchanges.push_back(std::move(e));
}

std::size_t ExchangeCount() { return Log().exchanges.size(); }

void NoteResolution(std::size_t before, long long asked, long long resolved) {
  ThreadLog& log = Log();
  // `before` is the log's size from before the resolution. If the log has not grown since, the
  // last exchange belongs to something else and must not be marked.
  if (!log.on || log.exchanges.size() <= before) return;
  vakhost::HttpExchange& e = log.exchanges.back();
  e.resolution = true;
  e.asked = asked;
  e.resolved = resolved;
}

ExchangePlace LastExchangePlace() {
  const ThreadLog& log = Log();
  if (!log.on || log.exchanges.empty()) return {};
  return {log.generation, log.exchanges.size() - 1};
}

void NoteUnusable(const ExchangePlace& place, std::string_view why, std::string_view answer) {
  ThreadLog& log = Log();
  // The index alone could point at an unrelated exchange after a restart, hence the generation;
  // the bound covers a log that has since been emptied.
  if (!log.on || place.generation != log.generation || place.index >= log.exchanges.size()) return;
  vakhost::HttpExchange& e = log.exchanges[place.index];
  e.unusable = why;
  // A body start recorded with the exchange is kept rather than overwritten.
  if (e.bodyStart.empty()) e.bodyStart = Utf8Start(answer, kBodyStart);
}

// Logs a resolution that failed before any request, so that it still shows up among the exchanges,
// marked as not sent.
void NoteResolutionWithoutUrl(long long asked) {
  ThreadLog& log = Log();
  if (!log.on) return;
  vakhost::HttpExchange e;
  e.method = "POST";
  e.url = "/resources/platform/objects/resolve";
  e.outcome.end = VakHttpEnd::kNotSent;
  e.outcome.detail = "no usable \"Url\" session argument";
  e.transportError = "no usable \"Url\" session argument";
  e.resolution = true;
  e.asked = asked;
  log.exchanges.push_back(std::move(e));
}

}  // namespace vak_detail
