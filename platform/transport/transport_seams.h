// The host's side of the transport layer: the HTTP limits, the record of the exchanges and the
// stand-in for the network. Hosts include platform/host/host.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vakhost {

// HTTP transport limits, for every client created afterwards.
struct HttpSettings {
  long connectTimeoutMs = 30000;
  long totalTimeoutMs = 180000;
  std::size_t maxBodyBytes = std::size_t{1} << 30;  // 1 GiB
};
void SetHttpSettings(const HttpSettings& settings);
HttpSettings GetHttpSettings();

// HTTP exchanges. While recording is on for a thread, every request that the platform's HTTP
// clients make on that thread is kept, in order, for the host to show what happened.
struct HttpExchange {
  std::string method;          // "GET" or "POST"
  std::string url;             // as requested, without user name and password
  long status = 0;             // HTTP status of the answer; 0 when none came
  int transportCode = 0;       // libcurl's code; 0 when the transfer completed
  std::string transportError;  // libcurl's text for that code
  long long ms = 0;
  long long bytesSent = 0;      // request body
  long long bytesReceived = 0;  // answer body, as libcurl counted it
  std::string bodyStart;        // a non-2xx answer: the first 2 KiB of its body
  std::string partial;          // the answer's "X-Advfilter-Partial" header, when it had one
  // Object resolution: the identifiers asked of the server and those it resolved.
  bool resolution = false;
  long long asked = 0;
  long long resolved = 0;
};
// Turns recording on or off for the calling thread; either way the records so far are dropped.
void RecordHttpExchanges(bool on);
// The exchanges recorded on the calling thread, in order.
std::vector<HttpExchange> RecordedHttpExchanges();

// A stand-in for the network, for tests and fuzzers that feed the module without a socket:
// while one is set, every HTTP request of every client is answered by it instead of going out.
// The answer goes through the same rules as one from the network (2xx only, the body cap); a
// negative result of the stand-in is a transfer that failed.
struct StandInRequest {
  bool post = false;
  std::string url;
  std::vector<std::string> headers;  // the header lines, without line ends
  std::string body;
};
struct StandInReply {
  int status = 200;
  std::string body;
};
using HttpStandIn = std::function<int(const StandInRequest&, StandInReply&)>;
// An empty function puts the network back.
void SetHttpStandIn(HttpStandIn standIn);

}  // namespace vakhost
