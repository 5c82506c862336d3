/*
 * Plays scripted HTTP answers to the code under test and captures what it prints. The server's
 * handler turns each GET or POST into a record, and Dispatch stores it and picks the reply: the
 * route's next queued one, else its standing handler, else a 404. The routes and the record sit
 * behind one mutex, because the test changes and reads them while requests are being served. The
 * capture is independent of the server: it points descriptor 1 at a temporary file, then restores
 * it and reads the file back.
 */
#include "tests/support/fixture_server.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "server/http_server.h"

namespace advfilter_test {

std::string RecordedRequest::Header(const std::string& name) const {
  // The map compares names case by case, so `name` must be spelled as it was recorded.
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  return headers.find(name) != headers.end();
}

struct FixtureServer::Impl {
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::map<std::string, Handler> standing;          // "METHOD path"
  std::map<std::string, std::deque<Reply>> queued;  // "METHOD path"
  std::unique_ptr<refserver::http::Server> server;  // last: it serves with everything above
};

FixtureServer::FixtureServer() : impl_(std::make_unique<Impl>()) {
  auto handle = [this](refserver::http::IncomingRequest& req, refserver::http::Reply& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = std::move(req.body);
    r.remotePort = req.remotePort;
    // Other methods get their 404 here without reaching Dispatch, so they are neither recorded nor
    // answerable through Answer or Queue.
    const Reply reply = req.method == "GET" || req.method == "POST"
                            ? Dispatch(r)
                            : Reply{404, R"({"error":"no such route"})"};
    // Dispatch has released the mutex by now, so a delayed reply does not hold up the others.
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    res.status = reply.status;
    res.contentType = reply.contentType;
    // A body of 0 or 1 byte goes out whole, as its first half would be empty. One of 5 bytes is
    // sent as 2, then 3.
    if (reply.pauseMidBodyMs > 0 && reply.body.size() > 1) {
      // The first half, a pause, then the rest, under the length of the whole.
      auto body = std::make_shared<const std::string>(reply.body);
      // Held by shared pointer, like the body, so that both outlive this call and copies of the
      // stream share one flag.
      auto sent = std::make_shared<bool>(false);
      const int pause = reply.pauseMidBodyMs;
      res.streamLength = body->size();
      res.stream = [body, sent, pause](std::string& out) {
        const std::size_t half = body->size() / 2;
        if (!*sent) {
          *sent = true;
          out.assign(*body, 0, half);
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        out.assign(*body, half);
        return false;
      };
    } else {
      res.body = reply.body;
    }
    for (const auto& [name, value] : reply.headers) res.SetHeader(name, value);
  };
  refserver::http::ServerSettings settings;
  settings.workers = 32;
  impl_->server = std::make_unique<refserver::http::Server>(settings, handle);
  impl_->server->Start();
  port_ = impl_->server->Port();
}

// Stops serving while impl_ is still whole, since the handler reaches the routes through it.
FixtureServer::~FixtureServer() { impl_->server->Stop(); }

std::string FixtureServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FixtureServer::Answer(const std::string& method, const std::string& path, Reply reply) {
  // The handler returns a fresh copy each time, so one reply serves any number of requests.
  Answer(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FixtureServer::Answer(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A second Answer for the same route replaces the first.
  impl_->standing[method + " " + path] = std::move(handler);
}

void FixtureServer::Queue(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[method + " " + path].push_back(std::move(reply));
}

void FixtureServer::ServeResolution(
    std::map<std::string, std::pair<std::string, std::string>> known) {
  // Objects follow the order asked, repeats included: ["A","X","A"] with only A known gives A
  // twice. Identifiers that are unknown or not strings are skipped, and a body that does not parse
  // still gets a 200 with an empty list.
  Answer("POST", "/resources/platform/objects/resolve", [known](const RecordedRequest& r) {
    boost::system::error_code ec;
    const boost::json::value asked = boost::json::parse(r.body, ec);
    boost::json::array objects;
    if (!ec && asked.is_object()) {
      if (const auto* ids = asked.get_object().if_contains("physicalids")) {
        if (ids->is_array()) {
          for (const auto& id : ids->get_array()) {
            if (!id.is_string()) continue;
            auto it = known.find(std::string(id.get_string()));
            if (it == known.end()) continue;
            objects.push_back(boost::json::object{{"physicalid", it->first},
                                                  {"type", it->second.first},
                                                  {"name", it->second.second}});
          }
        }
      }
    }
    return Reply{200, boost::json::serialize(boost::json::object{{"objects", objects}})};
  });
}

Reply FixtureServer::Dispatch(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(impl_->mutex);
    // Recorded before the route is looked up, so requests that end in a 404 are listed too.
    impl_->requests.push_back(request);
    const std::string route = request.method + " " + request.path;
    auto q = impl_->queued.find(route);
    // A queue played to its end stays in the map empty, and the route falls back to its standing
    // answer.
    if (q != impl_->queued.end() && !q->second.empty()) {
      Reply reply = q->second.front();
      q->second.pop_front();
      return reply;
    }
    auto it = impl_->standing.find(route);
    if (it == impl_->standing.end()) return Reply{404, R"({"error":"no such route"})"};
    // Copied so that it can run after the lock is released: a handler may then be slow, or call
    // Queue or Requests itself, without a deadlock.
    handler = it->second;
  }
  return handler(request);
}

std::vector<RecordedRequest> FixtureServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FixtureServer::Requests(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // Works on the copy that the other overload takes under the lock; holding the mutex here as well
  // would deadlock.
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FixtureServer::ClearQueued() {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.clear();
}

void FixtureServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

StdoutCapture::StdoutCapture() {
  // Text buffered before the capture goes to the real output, not into the file.
  std::fflush(stdout);
  char name[] = "/tmp/advfilter-stdout-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot capture standard output");
  path_ = name;
  saved_ = dup(1);
  dup2(fd, 1);
  // Descriptor 1 keeps the file open from here on.
  close(fd);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // A second call, such as the destructor's after an explicit one, returns an empty text and
  // leaves the descriptors alone.
  if (done_) return {};
  done_ = true;
  // Must come before descriptor 1 is restored, or the buffered tail would miss the file.
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path_.c_str());
  return text.str();
}

}  // namespace advfilter_test
