// A small HTTP client for tests, on libcurl: one connection kept between its requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace advfilter_test {

struct ClientAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // decoded when told to
  std::string Header(const std::string& name) const;         // first value, "" when absent
  bool HasHeader(const std::string& name) const;
};

class TestClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Requests go to http://127.0.0.1:PORT; each waits at most `timeoutSeconds`.
  explicit TestClient(int port, long timeoutSeconds = 30);
  ~TestClient();
  TestClient(TestClient&&) noexcept;
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Whether a gzip- or deflate-encoded answer is decoded (the default); the client announces
  // only the encodings that `headers` name.
  void SetDecompress(bool decompress) { decompress_ = decompress; }

  // The answer, or nothing when there was none (the connection failed or was cut).
  std::optional<ClientAnswer> Get(const std::string& path, const Headers& headers = {});
  std::optional<ClientAnswer> Post(const std::string& path, const std::string& body,
                                   const std::string& contentType, const Headers& headers = {});
  std::optional<ClientAnswer> Post(const std::string& path, const Headers& headers,
                                   const std::string& body, const std::string& contentType) {
    return Post(path, body, contentType, headers);
  }

 private:
  std::optional<ClientAnswer> Perform(const std::string& path, const Headers& headers,
                                      const std::string* body, const std::string& contentType);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  int port_;
  long timeout_;
  bool decompress_ = true;
};

}  // namespace advfilter_test
