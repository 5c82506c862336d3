// A loopback TCP server whose every connection runs a script of the test's own, for answers
// that an HTTP library does not give: a connection closed after a request without answering,
// an answer cut short, raw bytes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace advfilter_test {

class SocketServer {
 public:
  // `script` runs on the server's thread for each connection in turn, given the server, the
  // connection's socket and its number (0 for the first); the connection is closed when the
  // script returns.
  using Script = std::function<void(SocketServer& server, int fd, int connection)>;
  explicit SocketServer(Script script);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  std::string Url() const;  // "http://127.0.0.1:PORT"
  int Connections() const { return connections_.load(); }
  int Requests() const { return requests_.load(); }

  // Reads one HTTP request (its header and a Content-Length body) into `request`; false when
  // the connection closed first. Counts the request.
  bool ReadRequest(int fd, std::string* request = nullptr);
  static void Write(int fd, std::string_view bytes);

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace advfilter_test
