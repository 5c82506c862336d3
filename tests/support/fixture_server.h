// A loopback HTTP server for tests: it plays scripted answers and records every request.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace advfilter_test {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query, as sent
  std::multimap<std::string, std::string> headers;
  std::string body;
  int remotePort = 0;                                 // tells connections apart
  std::string Header(const std::string& name) const;  // first value, "" when absent
  bool HasHeader(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  int delayMs = 0;                                                // wait before answering
  std::vector<std::pair<std::string, std::string>> headers = {};  // extra response headers
  int pauseMidBodyMs = 0;  // sends the first half of the body, waits this long, then the rest
};

class FixtureServer {
 public:
  // Starts listening on 127.0.0.1 on a free port.
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::string Url() const;  // "http://127.0.0.1:PORT"
  int Port() const { return port_; }

  using Handler = std::function<Reply(const RecordedRequest&)>;
  // The answer of every request of `method` on `path` (query ignored). Unknown routes: 404.
  void Answer(const std::string& method, const std::string& path, Reply reply);
  void Answer(const std::string& method, const std::string& path, Handler handler);
  // Answers of the next requests on the route, in order, before the standing answer.
  void Queue(const std::string& method, const std::string& path, Reply reply);
  // The resolution service: answers with every asked identifier that `known` holds, as
  // {"physicalid", "type", "name"}.
  void ServeResolution(std::map<std::string, std::pair<std::string, std::string>> known);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(const std::string& path) const;
  void ClearRequests();
  // Drops the queued answers that were not played.
  void ClearQueued();

 private:
  Reply Dispatch(const RecordedRequest& request);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Captures what the code under test writes to standard output (file descriptor 1).
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  // Stops capturing and returns the text.
  std::string Finish();

 private:
  int saved_ = -1;
  std::string path_;
  bool done_ = false;
};

}  // namespace advfilter_test
