/*
 * Answers each connection with bytes fixed in advance, on one thread that handles connections
 * strictly one after another. A connection is accepted, its request read to the end, its head
 * stored under the mutex, and the bytes for its path written before closing. The route table is
 * not changed after construction, so it is read without the lock.
 */
#include "tests/support/raw_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace advfilter_test {

RawServer::RawServer(std::map<std::string, std::string> routes) : routes_(std::move(routes)) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks a free one, which getsockname then reports.
  bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd_, 8);
  socklen_t length = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      Serve(client);
      close(client);
    }
  });
}

RawServer::~RawServer() {
  // Shutting the listener down wakes the blocked accept with an error, which ends the loop. The
  // descriptor is closed only after the join, while no thread uses it.
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

std::string RawServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawServer::Heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::string RawServer::Framed(const std::string& body, const char* status) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A client that closes before its request is complete gets no answer and leaves no head behind.
void RawServer::Serve(int client) {
  std::string request;
  char buffer[4096];
  std::size_t end = std::string::npos;
  while ((end = request.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t at = request.find("Content-Length: ");
  // A match beyond the head belongs to the body and counts as no length. The 16 skips the name,
  // colon and space.
  const std::size_t body =
      at == std::string::npos || at > end ? 0 : std::stoul(request.substr(at + 16));
  while (request.size() < end + 4 + body) {
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(request.substr(0, end + 4));
  }
  const std::size_t start = request.find(' ') + 1;
  // For "GET /a?x=1 HTTP/1.1" the path starts at 4 and the question mark is at 6, giving "/a".
  const std::string path = request.substr(start, request.find_first_of(" ?", start) - start);
  const auto route = routes_.find(path);
  const std::string answer = route == routes_.end() ? Framed("{}", "404 Not Found") : route->second;
  (void)!write(client, answer.data(), answer.size());
}

}  // namespace advfilter_test
