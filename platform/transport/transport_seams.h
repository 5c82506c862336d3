// The tests' seam of the transport layer: a stand-in for the network. In the source tree only:
// the installed package holds platform/transport/transport_host.h.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/transport/transport_host.h"

namespace vakhost {

// A stand-in for the network, for tests and fuzzers that feed the module without a socket:
// while one is set, every HTTP request of every client is answered by it instead of going out.
// The answer goes through the same rules as one from the network (2xx only, the answer limit,
// no content encoding not asked for) and is recorded as an exchange like one from the network;
// a negative result of the stand-in is a transfer that failed (kStandInFailed).
struct StandInRequest {
  bool post = false;
  std::string url;
  std::vector<std::string> headers;  // the header lines, without line ends
  std::string body;
};
struct StandInReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // response headers, name and value
};
using HttpStandIn = std::function<int(const StandInRequest&, StandInReply&)>;
// An empty function puts the network back.
void SetHttpStandIn(HttpStandIn standIn);

}  // namespace vakhost
