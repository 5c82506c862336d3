/*
 * Accepts loopback connections one at a time and hands each socket to the test's script, which
 * decides what to read, what to send and when to return. The helpers here do the reading and
 * writing for it. The counters and the stop flag are atomic because the test's thread uses them
 * while the server's thread runs.
 */
#include "tests/support/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace advfilter_test {

SocketServer::SocketServer(Script script) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket server: no socket");
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener_, 16) < 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    ::close(listener_);
    throw std::runtime_error("socket server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, script = std::move(script)] {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The wait is limited to 50 ms so that the loop notices the stop flag even when no client
      // connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // The number passed is the count before this connection, while the counter already includes
      // it when the script starts.
      script(*this, fd, connections_++);
      ::close(fd);
    }
  });
}

SocketServer::~SocketServer() {
  stop_ = true;
  // The join waits for a running script, so a script that never returns would hang the destructor.
  thread_.join();
  ::close(listener_);
}

std::string SocketServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Only a complete request is counted and handed over; on false, the caller's string is left
// unchanged.
bool SocketServer::ReadRequest(int fd, std::string* request) {
  std::string data;
  char buffer[4096];
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t body = 0;
  // Walks the head line by line, matching the name in any letter case. If the header is repeated,
  // the last value wins; without it the body length is 0.
  for (std::size_t at = 0; at < end;) {
    const std::size_t next = data.find("\r\n", at);
    if (strncasecmp(data.c_str() + at, "Content-Length:", 15) == 0) {
      body = std::strtoul(data.c_str() + at + 15, nullptr, 10);
    }
    at = next + 2;
  }
  while (data.size() < end + 4 + body) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ++requests_;
  if (request) *request = std::move(data);
  return true;
}

void SocketServer::Write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A send may accept only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace advfilter_test
