// The reference server's request router and services, fed over a loopback connection: the
// first byte picks a service (the rest is its body or query) or sends the rest as raw HTTP.
// Every request gets an HTTP answer, never an internal error, and the server keeps serving.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_target.h"
#include "server/sample.h"
#include "server/services.h"

namespace {

struct Route {
  const char* method;
  const char* path;
};
constexpr Route kRoutes[] = {
    {"POST", "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots"},
    {"GET", "/resources/FilterBIAPI/Filter/getFilterFromId?filterId="},
    {"GET", "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec?filterId="},
    {"POST", "/resources/FilterBIAPI/Filter/getFilterForExpand"},
    {"POST", "/resources/FilterBIAPI/Filter/getVDRPExpandSpec"},
    {"POST", "/cvservlet/progressiveexpand/v2?output_format=cvjson"},
    {"POST", "/resources/platform/objects/resolve"},
};
constexpr std::size_t kRouteCount = sizeof(kRoutes) / sizeof(kRoutes[0]);

refserver::ReferenceServer& Server() {
  static refserver::ReferenceServer* server = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "advfilter-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) advfilter_fuzz::Broken("a temporary folder");
    const std::string db = pattern + "/sample.sqlite";
    refserver::CreateSampleDatabase(db);
    refserver::ServerOptions options;
    options.database = db;
    auto* s = new refserver::ReferenceServer(options);  // serves until the process ends
    s->Start();
    return s;
  }();
  return *server;
}

// Percent-encodes a query value.
std::string Encoded(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Sends `request` and reads the whole answer; `closeSending` closes the sending side first,
// so that a request cut short ends there.
std::string Exchange(int port, const std::string& request, bool closeSending) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) advfilter_fuzz::Broken("a socket");
  timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int connected = 0;
  do {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0 && errno != EISCONN) {
    advfilter_fuzz::Broken("the server accepts a connection");
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close early on a request it refuses
    sent += static_cast<std::size_t>(n);
  }
  if (closeSending) shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;  // the fuzzer's timer
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

}  // namespace

ADVFILTER_FUZZ_TARGET(router) {
  if (size == 0) return 0;
  const int port = Server().Port();
  const std::string_view rest = advfilter_fuzz::Text(data + 1, size - 1);
  std::string request;
  const std::size_t pick = data[0];
  if (pick >= kRouteCount) {
    request.assign(rest);
  } else {
    const Route& route = kRoutes[pick];
    const bool post = route.method[0] == 'P';
    request = std::string(route.method) + " " + route.path;
    if (!post) request += Encoded(rest);
    request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (post) {
      request +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(rest.size()) +
          "\r\n\r\n";
      request.append(rest);
    } else {
      request += "\r\n";
    }
  }
  const std::string answer = Exchange(port, request, pick >= kRouteCount);
  if (pick < kRouteCount) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0) std::fprintf(stderr, "answer: [%s]\n", answer.c_str());
    ADVFILTER_FUZZ_CHECK(answer.rfind("HTTP/1.1 ", 0) == 0);
    ADVFILTER_FUZZ_CHECK(answer.compare(9, 3, "500") != 0);
  }
  // Whatever came before, a plain request is served.
  static const std::string probe =
      "GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=none HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ADVFILTER_FUZZ_CHECK(Exchange(port, probe, false).rfind("HTTP/1.1 404", 0) == 0);
  return 0;
}
