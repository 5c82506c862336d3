#include "platform/transport/http_client.h"

#include <curl/curl.h>

#include <strings.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/faults.h"
#include "platform/data/result.h"
#include "platform/transport/exchange_log.h"
#include "platform/transport/transport_seams.h"

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The connections and name lookups of the clients of one thread, while one of them lives: a
// request reuses the connection that the request before it left open, whichever client of the
// thread made it (resolution after the expand, say). When the last client of the thread goes, its
// connections are closed, so that none is left holding a server's worker between operations.
// Only its own thread uses it, so it needs no lock.
struct ThreadConnections {
  CURLSH* share = nullptr;
  int clients = 0;

  ~ThreadConnections() { Close(); }
  CURLSH* Share() {
    if (!share && (share = curl_share_init()) != nullptr) {
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return share;
  }
  void Close() {
    if (share && curl_share_cleanup(share) == CURLSHE_OK) share = nullptr;
  }
};

ThreadConnections& Connections() {
  thread_local ThreadConnections connections;
  return connections;
}

// The answer body as it arrives: a malloc buffer handed to the caller as it is. When the answer
// gives its length, the buffer is made that size at once; otherwise it grows by doubling.
struct Body {
  CURL* curl = nullptr;
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::size_t cap = 0;
  bool overflow = false;

  ~Body() { std::free(data); }
  // Before the first bytes: room for the whole answer when its length is announced.
  void SizeFromContentLength() {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
    if (length > 0 && static_cast<std::uint64_t>(length) <= cap) {
      Grow(static_cast<std::size_t>(length) + 1);
    }
  }
  bool Grow(std::size_t next) {
    char* grown = static_cast<char*>(std::realloc(data, next));
    if (!grown) return false;
    data = grown;
    capacity = next;
    return true;
  }
  bool Reserve(std::size_t n) {
    if (n + 1 <= capacity) return true;
    std::size_t next = capacity ? capacity : 16384;
    while (next < n + 1) next *= 2;
    return Grow(next);
  }
  char* Release() {
    if (!Reserve(size)) return nullptr;
    data[size] = '\0';
    char* out = data;
    data = nullptr;
    size = capacity = 0;
    return out;
  }
};

std::size_t OnData(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->size + n > body->cap) {
    body->overflow = true;
    return 0;  // aborts the transfer
  }
  if (body->capacity == 0) body->SizeFromContentLength();
  if (!body->Reserve(body->size + n)) return 0;
  std::memcpy(body->data + body->size, ptr, n);
  body->size += n;
  return n;
}

// The stand-in of vakhost::SetHttpStandIn; null: the network.
std::mutex g_standInMutex;
std::shared_ptr<const vakhost::HttpStandIn> g_standIn;

std::shared_ptr<const vakhost::HttpStandIn> CurrentStandIn() {
  std::lock_guard lock(g_standInMutex);
  return g_standIn;
}

// The one place where the outcome of a transfer becomes a status: 0 for a complete 2xx answer,
// a negative code for everything else.
int TransferStatus(CURLcode code, long httpStatus, const Body& body) {
  if (body.overflow) return VAK_E_FAIL;
  if (code != CURLE_OK) return VAK_E_HTTP;
  if (httpStatus < 200 || httpStatus > 299) return VAK_E_FAIL;
  return VAK_S_OK;
}

}  // namespace

struct VakHttpClient::Impl {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  bool expectDisabled = false;
  bool hasContentType = false;

  ~Impl() {
    if (headers) curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }

  // Appends a line to the headers; on failure the list stays as it was.
  int AddHeader(const char* line) {
    curl_slist* grown = curl_slist_append(headers, line);
    if (!grown) return VAK_E_FAIL;
    headers = grown;
    return VAK_S_OK;
  }

  int Perform(const char* url, const char* body, std::size_t bodyLength, bool post, char** response,
              int* responseLength, int* httpStatus) {
    if (response) *response = nullptr;
    if (!url || !response) return VAK_E_INVALIDARG;
    if (vak_detail::CountCallAndCheckFault(post ? vakhost::Operation::kHttpPost
                                                : vakhost::Operation::kHttpGet)) {
      return VAK_E_INJECTED;
    }
    if (const auto standIn = CurrentStandIn()) {
      return AskStandIn(*standIn, url, body, bodyLength, post, response, responseLength,
                        httpStatus);
    }
    if (!curl) {
      GlobalInit();
      curl = curl_easy_init();
      if (!curl) return VAK_E_FAIL;
      curl_easy_setopt(curl, CURLOPT_SHARE, Connections().Share());
    }
    const vakhost::HttpSettings settings = vakhost::GetHttpSettings();
    Body answer;
    answer.curl = curl;
    answer.cap = settings.maxBodyBytes;

    // Options are set again for each request; the handle keeps its connection cache.
    curl_easy_setopt(curl, CURLOPT_URL, url);
    // The server is reached over HTTP only: a "Url" naming another scheme (file:, ftp:, ...)
    // gives no answer instead of reading elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxBodyBytes));
    // Answers come uncompressed: on the loopback and the local network that the server shares
    // with its clients, compressing a large answer costs both sides more time than it saves
    // (measured: gzip doubles the server's time for a 33 MB answer and costs the client 0.11 s
    // of CPU to inflate). An answer compressed all the same is still decoded.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (post) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    vak_detail::ExchangeRecorder record(curl, post ? "POST" : "GET", url, post ? body : nullptr,
                                        bodyLength);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    record.Finish(code, status, answer.data, answer.size);
    if (httpStatus) *httpStatus = static_cast<int>(status);
    const int rc = TransferStatus(code, status, answer);
    if (rc < 0) return rc;
    if (responseLength) *responseLength = static_cast<int>(answer.size);
    *response = answer.Release();
    return *response ? VAK_S_OK : VAK_E_FAIL;
  }

  // A request answered by the stand-in, under the rules of a transfer.
  int AskStandIn(const vakhost::HttpStandIn& standIn, const char* url, const char* body,
                 std::size_t bodyLength, bool post, char** response, int* responseLength,
                 int* httpStatus) const {
    vakhost::StandInRequest exchange;
    exchange.post = post;
    exchange.url = url;
    for (const curl_slist* h = headers; h; h = h->next) exchange.headers.emplace_back(h->data);
    if (post && body) exchange.body.assign(body, bodyLength);
    vakhost::StandInReply reply;
    const int rc = standIn(exchange, reply);
    if (httpStatus) *httpStatus = rc < 0 ? 0 : reply.status;
    if (rc < 0) return VAK_E_HTTP;
    const int status = TransferStatus(CURLE_OK, reply.status, Body{});
    if (status < 0) return status;
    Body answer;
    answer.cap = vakhost::GetHttpSettings().maxBodyBytes;
    if (!reply.body.empty() &&
        OnData(reply.body.data(), 1, reply.body.size(), &answer) != reply.body.size()) {
      return VAK_E_FAIL;
    }
    if (responseLength) *responseLength = static_cast<int>(answer.size);
    *response = answer.Release();
    return *response ? VAK_S_OK : VAK_E_FAIL;
  }
};

void vakhost::SetHttpStandIn(HttpStandIn standIn) {
  std::shared_ptr<const HttpStandIn> next;
  if (standIn) next = std::make_shared<const HttpStandIn>(std::move(standIn));
  std::lock_guard lock(g_standInMutex);
  g_standIn = std::move(next);
}

VakHttpClient::VakHttpClient(void* /*reserved*/, int /*a*/, int /*b*/)
    : impl_(std::make_unique<Impl>()) {
  ++Connections().clients;
}

VakHttpClient::~VakHttpClient() {
  impl_.reset();  // its handle leaves the shared connections first
  ThreadConnections& connections = Connections();
  if (--connections.clients == 0) connections.Close();
}

int VakHttpClient::AddRequestHeaders(const char* line, unsigned int /*modifier*/) {
  if (!line) return VAK_E_INVALIDARG;
  std::string text(line);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  }
  if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return VAK_E_INVALIDARG;
  if (text.size() >= 13 && strncasecmp(text.c_str(), "content-type:", 13) == 0) {
    impl_->hasContentType = true;
  }
  return impl_->AddHeader(text.c_str());
}

int VakHttpClient::Get(const char* url, int /*mode*/, char** response, int* responseLength,
                       int* httpStatus) {
  return impl_->Perform(url, nullptr, 0, false, response, responseLength, httpStatus);
}

int VakHttpClient::Post(const char* url, int /*mode*/, const char* body, int bodyLength,
                        int /*format*/, int* responseLength, char** response, int* httpStatus) {
  std::size_t length = body ? std::strlen(body) : 0;
  if (bodyLength >= 0 && static_cast<std::size_t>(bodyLength) < length) {
    length = static_cast<std::size_t>(bodyLength);
  }
  // Without "Expect:" libcurl asks large bodies to be confirmed first, which costs a round trip;
  // and a request goes without content type unless the caller gave one.
  if (!impl_->expectDisabled) {
    if (impl_->AddHeader("Expect:") < 0) return VAK_E_FAIL;
    if (!impl_->hasContentType && impl_->AddHeader("Content-Type:") < 0) return VAK_E_FAIL;
    impl_->expectDisabled = true;
  }
  return impl_->Perform(url, body, length, true, response, responseLength, httpStatus);
}
