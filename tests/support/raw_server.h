// A server on 127.0.0.1 that speaks raw bytes, for what an HTTP library would not send (a body
// ended by the connection's end, no body at all) or would hide (the order of the header lines).
// Each connection carries one request: it is read whole (head, and a body of Content-Length),
// its head is kept, the bytes given for its path are written back and the connection is closed.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace advfilter_test {

class RawServer {
 public:
  // `routes`: the answer's bytes for each path (without query); other paths get a 404.
  explicit RawServer(std::map<std::string, std::string> routes);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string Url() const;
  // The heads of the requests read so far, in order, each up to its blank line.
  std::vector<std::string> Heads() const;

  // The bytes of an answer of `status` whose `body` has a Content-Length.
  static std::string Framed(const std::string& body, const char* status = "200 OK");

 private:
  void Serve(int client);

  std::map<std::string, std::string> routes_;
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace advfilter_test
