/*
 * Plays scripted HTTP answers on a background thread and keeps a copy of what was asked, so that a
 * test can compare both sides. A request is copied into a plain record, stored, and matched by
 * method and path to a queued reply, then to a standing handler, then to a 404. The scripts and
 * the record are shared between the test's thread and the server's threads under one mutex.
 * Separately, standard output can be diverted into a temporary file by swapping file descriptor 1,
 * and must be restored before that text is read back.
 */
#include "tests/support/fixture_server.h"

#include <httplib.h>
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

namespace advfilter_test {

// The lookup compares names exactly, including letter case, so ask for a header as the client
// spelled it.
std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  return headers.find(name) != headers.end();
}

// The mutex guards the requests and both answer tables; the server's threads and the test touch
// them concurrently.
struct FixtureServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::map<std::string, Handler> standing;          // "METHOD path"
  std::map<std::string, std::deque<Reply>> queued;  // "METHOD path"
};

FixtureServer::FixtureServer() : impl_(std::make_unique<Impl>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    r.remotePort = req.remote_port;
    // The request is recorded here, before any delay, so a test can see it while the client is
    // still waiting.
    const Reply reply = Dispatch(r);
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    res.status = reply.status;
    if (reply.pauseMidBodyMs > 0 && reply.body.size() > 1) {
      // The content provider runs after this handler has returned, so it shares ownership of the
      // body instead of referring to the local reply.
      auto body = std::make_shared<const std::string>(reply.body);
      const int pause = reply.pauseMidBodyMs;
      res.set_content_provider(
          body->size(), reply.contentType,
          [body, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The first call stops at the half and the next one starts there, which triggers the
            // pause. A 5-byte body goes out as 2 bytes, the wait, then 3 bytes.
            const std::size_t half = body->size() / 2;
            if (offset == half) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            const std::size_t end = offset < half ? half : body->size();
            return sink.write(body->data() + offset, end - offset);
          });
    } else {
      res.set_content(reply.body, reply.contentType.c_str());
    }
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  };
  // Without it every answer on a kept-alive connection waits about 40 ms for the client's
  // delayed acknowledgement of its headers before the body goes out.
  impl_->server.set_tcp_nodelay(true);
  impl_->server.Get(".*", handle);
  impl_->server.Post(".*", handle);
  // Binding happens before the thread starts, so the port is known and a bind failure is thrown to
  // the test. The constructor then waits until the server runs, so a client can connect as soon as
  // it returns.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fixture server: cannot bind");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer() {
  // Stopping makes the listening call return; the thread must be joined before the state it uses
  // is destroyed.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FixtureServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FixtureServer::Answer(const std::string& method, const std::string& path, Reply reply) {
  Answer(method, path, [reply](const RecordedRequest&) { return reply; });
}

// A later call for the same route replaces the earlier handler; replies already queued there still
// go first.
void FixtureServer::Answer(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->standing[method + " " + path] = std::move(handler);
}

void FixtureServer::Queue(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[method + " " + path].push_back(std::move(reply));
}

// Identifiers that are unknown or not strings are left out of the answer. A body that isn't the
// expected JSON gives status 200 with an empty list. Asking for A and B when only A is known
// returns just A's entry.
void FixtureServer::ServeResolution(
    std::map<std::string, std::pair<std::string, std::string>> known) {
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

// Picks the answer for a request after recording it, so requests that end in a 404 are recorded
// too. A queued reply is consumed by use; once the queue is empty, the standing handler takes over
// again.
Reply FixtureServer::Dispatch(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.push_back(request);
    const std::string route = request.method + " " + request.path;
    auto q = impl_->queued.find(route);
    if (q != impl_->queued.end() && !q->second.empty()) {
      Reply reply = q->second.front();
      q->second.pop_front();
      return reply;
    }
    auto it = impl_->standing.find(route);
    if (it == impl_->standing.end()) return Reply{404, R"({"error":"no such route"})"};
    // The handler is copied out so that it runs without the lock. It may then call back into this
    // server, for example to queue a reply, without deadlocking on the non-recursive mutex.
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
  // Takes no lock itself: the overload called here locks and returns a copy, and locking twice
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
  // Text still buffered from before the capture must go to the real output, not into the file.
  std::fflush(stdout);
  char name[] = "/tmp/advfilter-stdout-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot capture standard output");
  path_ = name;
  // Keeps the original output open under another descriptor, so that it can be put back later.
  saved_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

StdoutCapture::~StdoutCapture() { Finish(); }

// Restores the output and returns the captured text once; later calls, including the destructor's,
// return an empty string and change nothing.
std::string StdoutCapture::Finish() {
  if (done_) return {};
  done_ = true;
  // Flushing must come before the descriptor is switched back, or buffered text would miss the
  // file and appear on the real output.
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
