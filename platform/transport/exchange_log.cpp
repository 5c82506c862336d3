#include "platform/transport/exchange_log.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/transport/transport_seams.h"

namespace {

constexpr std::size_t kBodyStart = 2048;

struct ThreadLog {
  bool on = false;
  std::vector<vakhost::HttpExchange> exchanges;
};

ThreadLog& Log() {
  thread_local ThreadLog log;
  return log;
}

std::mutex g_observerMutex;
std::shared_ptr<const vakhost::TransferObserver> g_observer;

std::shared_ptr<const vakhost::TransferObserver> CurrentObserver() {
  std::lock_guard lock(g_observerMutex);
  return g_observer;
}

}  // namespace

namespace vakhost {

void RecordHttpExchanges(bool on) {
  ThreadLog& log = Log();
  log.on = on;
  log.exchanges.clear();
  log.exchanges.shrink_to_fit();
}

std::vector<HttpExchange> RecordedHttpExchanges() { return Log().exchanges; }

void SetTransferObserver(TransferObserver observer) {
  std::shared_ptr<const TransferObserver> next;
  if (observer.progress || observer.done) {
    next = std::make_shared<const TransferObserver>(std::move(observer));
  }
  std::lock_guard lock(g_observerMutex);
  g_observer = std::move(next);
}

}  // namespace vakhost

namespace vak_detail {

std::string WithoutCredentials(const char* url) {
  std::string text(url ? url : "");
  const std::size_t scheme = text.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = text.find_first_of("/?#", start);
  const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
  if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  return text;
}

ExchangeRecorder::ExchangeRecorder(CURL* curl, const char* method, const char* url,
                                   const char* body, std::size_t bodyLength)
    : curl_(curl),
      method_(method),
      url_(url),
      body_(body ? std::string_view(body, bodyLength) : std::string_view()),
      on_(Log().on),
      observer_(CurrentObserver()),
      error_{} {
  start_ = std::chrono::steady_clock::now();
  if (observer_) {
    observedUrl_ = WithoutCredentials(url_);
    if (observer_->progress) {
      curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &ExchangeRecorder::OnProgress);
      curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    }
  }
  if (on_) curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
}

ExchangeRecorder::~ExchangeRecorder() {
  if (on_) curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
  if (observer_ && observer_->progress) {
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, nullptr);
  }
}

int ExchangeRecorder::OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                                 curl_off_t /*uploadTotal*/, curl_off_t uploaded) {
  const auto* r = static_cast<const ExchangeRecorder*>(self);
  vakhost::TransferProgress p;
  p.method = r->method_;
  p.url = r->observedUrl_;
  p.bytesSent = uploaded;
  p.bytesReceived = downloaded;
  p.bytesExpected = downloadTotal > 0 ? downloadTotal : -1;
  p.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               r->start_)
             .count();
  r->observer_->progress(p);
  return 0;
}

void ExchangeRecorder::Finish(CURLcode code, long status, const char* body, std::size_t size) {
  if (observer_ && observer_->done) {
    vakhost::TransferDone d;
    d.method = method_;
    d.url = observedUrl_;
    d.requestBody = body_;
    d.status = status;
    d.completed = code == CURLE_OK;
    if (body) d.answer = std::string_view(body, size);
    observer_->done(d);
  }
  if (!on_) return;
  vakhost::HttpExchange e;
  e.method = method_;
  e.url = WithoutCredentials(url_);
  e.status = status;
  e.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
             .count();
  curl_off_t sent = 0;
  curl_off_t received = 0;
  curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(curl_, CURLINFO_SIZE_DOWNLOAD_T, &received);
  e.bytesSent = sent;
  e.bytesReceived = received;
  if (code != CURLE_OK) {
    e.transportCode = static_cast<int>(code);
    e.transportError = error_[0] ? error_ : curl_easy_strerror(code);
  }
  if (status != 0 && (status < 200 || status > 299) && body) {
    e.bodyStart.assign(body, size < kBodyStart ? size : kBodyStart);
  }
  curl_header* mark = nullptr;
  if (status != 0 &&
      curl_easy_header(curl_, "X-Advfilter-Partial", 0, CURLH_HEADER, -1, &mark) == CURLHE_OK &&
      mark && mark->value) {
    e.partial = mark->value;
  }
  Log().exchanges.push_back(std::move(e));
}

std::size_t ExchangeCount() { return Log().exchanges.size(); }

void NoteResolution(std::size_t before, long long asked, long long resolved) {
  ThreadLog& log = Log();
  if (!log.on || log.exchanges.size() <= before) return;
  vakhost::HttpExchange& e = log.exchanges.back();
  e.resolution = true;
  e.asked = asked;
  e.resolved = resolved;
}

void NoteResolutionWithoutUrl(long long asked) {
  ThreadLog& log = Log();
  if (!log.on) return;
  vakhost::HttpExchange e;
  e.method = "POST";
  e.url = "/resources/platform/objects/resolve";
  e.transportError = "no usable \"Url\" session argument";
  e.resolution = true;
  e.asked = asked;
  log.exchanges.push_back(std::move(e));
}

}  // namespace vak_detail
