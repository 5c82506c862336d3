#include "tests/support/test_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <string_view>

namespace advfilter_test {

std::string ClientAnswer::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // Header names match whatever their case, and the first match in the order received wins.
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

bool ClientAnswer::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// Owns the libcurl handle. A client that was moved from has none and must not send again.
struct TestClient::Handle {
  CURL* curl = curl_easy_init();
  ~Handle() { curl_easy_cleanup(curl); }
};

namespace {

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* answer) {
  static_cast<ClientAnswer*>(answer)->body.append(data, size * count);
  // libcurl takes any other count than the one it passed as an error and ends the transfer.
  return size * count;
}

// Keeps the header lines of the last answer (a 100 Continue's are dropped with it).
std::size_t AppendHeader(char* data, std::size_t size, std::size_t count, void* answer) {
  auto& a = *static_cast<ClientAnswer*>(answer);
  std::string_view line(data, size * count);
  // A status line opens a new block of headers: after "100 Continue" and then "200 OK", only the
  // lines that follow the second remain.
  if (line.rfind("HTTP/", 0) == 0) {
    a.headers.clear();
    return size * count;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t colon = line.find(':');
  // The blank line that ends the head is dropped here. Splitting at the first colon keeps later
  // ones in the value: "Host: a:80" gives "Host" and "a:80".
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

}  // namespace

TestClient::TestClient(int port, long timeoutSeconds)
    : handle_(std::make_unique<Handle>()), port_(port), timeout_(timeoutSeconds) {}

// Defaulted here, where Handle is a complete type, as the unique_ptr needs to delete it.
TestClient::~TestClient() = default;
TestClient::TestClient(TestClient&&) noexcept = default;

std::optional<ClientAnswer> TestClient::Get(const std::string& path, const Headers& headers) {
  return Perform(path, headers, nullptr, "");
}

std::optional<ClientAnswer> TestClient::Post(const std::string& path, const std::string& body,
                                             const std::string& contentType,
                                             const Headers& headers) {
  return Perform(path, headers, &body, contentType);
}

std::optional<ClientAnswer> TestClient::Perform(const std::string& path, const Headers& headers,
                                                const std::string* body,
                                                const std::string& contentType) {
  CURL* curl = handle_->curl;
  // Clears the options of the previous request but keeps the open connection for reuse.
  curl_easy_reset(curl);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_slist* list = nullptr;
  bool announces = false;
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
    announces = announces || strcasecmp(name.c_str(), "Accept-Encoding") == 0;
  }
  // A name with nothing after its colon makes libcurl leave out the header it would add itself.
  list = curl_slist_append(list, "Expect:");  // a large body goes at once
  // A null body means GET; an empty one is still a POST, of length 0.
  if (body) {
    list = curl_slist_append(list, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so `body` must live until the transfer ends. The explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  // Decoding is on once an encoding is accepted; the header given by the caller stays the one
  // sent.
  if (decompress_ && announces) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  ClientAnswer answer;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  const CURLcode rc = curl_easy_perform(curl);
  // Freed only after the transfer, which reads it, and before the return below, so that a failure
  // does not leak it.
  curl_slist_free_all(list);
  // Only a failed transfer gives nothing, and what had arrived is discarded; a 404 or 500 is an
  // answer like any other.
  if (rc != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  return answer;
}

}  // namespace advfilter_test
