// The HTTP/1.1 front end of the reference server, event-driven on Boost.Asio and Boost.Beast.
//
// A few I/O threads read requests and write answers for every connection; complete requests
// are handed to a pool of workers, so that a client that sends slowly, or not at all, holds a
// socket and a buffer but never a worker. A request's headers must arrive within a deadline
// counted from its first byte, and the whole request within a longer one; a connection that
// waits for its next request longer than the idle time-out is closed. When the connections,
// or those of one peer address, reach their bound, the connection that has sent the least of
// its request for the longest (an idle one, or a half-sent request) is closed to make room for
// the newcomer. Requests on one connection are answered in turn, pipelined ones included, and
// a request followed by a half-close is still answered. Answers go out through Beast's
// serializer, streamed ones chunked; sockets send without Nagle's delay.
//
// The work of a client that has gone is dropped: a request whose connection has closed is not
// served, and a handler can ask whether its client is still there during long work. Requests
// that the settings name heavy (long walks, large answers) are served by a few workers of their
// own, taken from the peers in turn: the other requests never wait behind them, and one peer's
// heavy requests delay another's by one at a time at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace refserver::http {

struct IncomingRequest {
  std::string method;  // as sent, "GET", "POST"
  std::string target;  // as sent
  std::string path;    // the target before '?'
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> params;  // the query, decoded
  std::string body;
  int remotePort = 0;  // the client's port
  // Set by the server while the request is served: whether the client has gone (closed its
  // connection). Cheap enough to ask every few milliseconds of a long walk.
  std::function<bool()> clientGone;

  bool ClientGone() const { return clientGone && clientGone(); }

  // The first value of a header (names compare without case); empty when absent.
  std::string Header(std::string_view name) const;
  bool HasParam(std::string_view name) const;
  std::string Param(std::string_view name) const;  // the first value; empty if none
};

// An answer: a whole body, or one written piece by piece while it is sent (chunked unless
// `streamLength` gives its length).
struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the answer is streamed: each call appends the next piece to `out` and returns
  // false with the last one. It runs on a worker; an exception it throws aborts the answer
  // (the connection is closed before the answer is complete).
  std::function<bool(std::string& out)> stream;
  // The length of a streamed answer when known beforehand: sent as Content-Length, not chunked.
  std::optional<std::uint64_t> streamLength;
  // Called once when the answer has been sent or given up, on a worker.
  std::function<void()> finished;
  // The client has gone: nothing is sent, the connection ends.
  bool abandoned = false;

  void SetHeader(std::string name, std::string value);
};

// Runs on a worker for each complete request; it must fill `reply` (an exception is answered
// 500).
using Handler = std::function<void(IncomingRequest& request, Reply& reply)>;

struct ServerSettings {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port
  std::size_t workers = 128;
  // Requests for which this is true are served by `heavyWorkers` workers of their own (0: as
  // many as the machine runs threads at once), the peers' requests taken in turn.
  std::function<bool(const IncomingRequest&)> heavy;
  std::size_t heavyWorkers = 0;
  std::size_t ioThreads = 2;
  std::size_t maxConnections = 4096;
  std::size_t maxConnectionsPerPeer = 1024;  // from one client address
  std::size_t maxBodyBytes = std::size_t{256} << 20;
  std::size_t maxHeaderBytes = 64 * 1024;
  std::chrono::milliseconds idleTimeout{5000};       // waiting for a request's first byte
  std::chrono::milliseconds headersDeadline{10000};  // a request's headers, from its first byte
  std::chrono::milliseconds requestDeadline{30000};  // the whole request, from its first byte
  std::chrono::milliseconds writeTimeout{30000};     // each part of an answer
  bool log = false;                                  // one line per request on standard error
};

class Connection;

class Server {
 public:
  Server(ServerSettings settings, Handler handler);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving. Throws std::runtime_error with the system's reason.
  void Start();
  // Stops serving; waits for requests being served. Safe to call more than once.
  void Stop();
  int Port() const;

 private:
  friend class Connection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `text` for a log line: control characters, DEL, '\' and bytes above 0x7f as \xHH.
std::string Escaped(std::string_view text);

}  // namespace refserver::http
