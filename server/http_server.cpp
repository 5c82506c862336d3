#include "server/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace refserver::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

bool SameText(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; in a query, '+' is a blank too.
std::string Decoded(std::string_view text, bool query) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (c == '+' && query) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

void ParseTarget(IncomingRequest& req) {
  const std::string_view target = req.target;
  const std::size_t question = target.find('?');
  req.path = Decoded(target.substr(0, question), false);
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      req.params.emplace_back(
          Decoded(item.substr(0, eq), true),
          eq == std::string_view::npos ? std::string() : Decoded(item.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

std::string ErrorText(std::string_view message) {
  return boost::json::serialize(boost::json::object{{"error", message}});
}

}  // namespace

std::string IncomingRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return {};
}

bool IncomingRequest::HasParam(std::string_view name) const {
  for (const auto& p : params) {
    if (p.first == name) return true;
  }
  return false;
}

std::string IncomingRequest::Param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.first == name) return p.second;
  }
  return {};
}

void Reply::SetHeader(std::string name, std::string value) {
  for (auto& h : headers) {
    if (SameText(h.first, name)) {
      h.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// The method and target of a request line that could not be parsed, for the log: its first two
// words, without the protocol version after them; a line of one word is the target alone.
std::pair<std::string, std::string> LoggedRequestLine(std::string_view line) {
  const std::size_t last = line.rfind(' ');
  if (last != std::string_view::npos && line.substr(last + 1).rfind("HTTP/", 0) == 0) {
    line = line.substr(0, last);
  }
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {std::string(), std::string(line)};
  return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

using Clock = std::chrono::steady_clock;

// The heavy requests: a queue per peer, and threads of their own that take the peers' requests
// in turn, the oldest of each first.
class HeavyLane {
 public:
  explicit HeavyLane(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~HeavyLane() { Stop(); }
  HeavyLane(const HeavyLane&) = delete;
  HeavyLane& operator=(const HeavyLane&) = delete;

  void Post(const asio::ip::address& peer, std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      std::deque<std::function<void()>>& queue = queues_[peer];
      if (queue.empty()) turns_.push_back(peer);
      queue.push_back(std::move(task));
    }
    ready_.notify_one();
  }
  // Lets the requests being served finish and drops those that wait.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::map<asio::ip::address, std::deque<std::function<void()>>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(queues_);
    turns_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
        if (stopping_) return;
        const asio::ip::address peer = turns_.front();
        turns_.pop_front();
        const auto queue = queues_.find(peer);
        task = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty()) {
          queues_.erase(queue);
        } else {
          turns_.push_back(peer);  // its next one after the other peers' next ones
        }
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<asio::ip::address, std::deque<std::function<void()>>> queues_;
  std::deque<asio::ip::address> turns_;  // the peers with requests waiting, in turn
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

class Connection;

struct Server::Impl {
  Impl(ServerSettings s, Handler h) : settings(std::move(s)), handler(std::move(h)) {}

  void Accept();
  // Whether a connection from `peer` may be opened, after closing the slowest one that stands in
  // its way; false when every connection in its way is being served.
  bool MakeRoom(const asio::ip::address& peer);
  // Closes the connection that has sent the least of its request for the longest, among all or
  // those of `peer`; false when none can be closed.
  bool EvictSlowest(const asio::ip::address* peer);
  // The open connections; the references are taken under the lock and dropped outside it.
  std::vector<std::shared_ptr<Connection>> Snapshot();

  ServerSettings settings;
  Handler handler;
  // The open connections, oldest first; each adds itself when made and removes itself when
  // destroyed. Declared before the I/O context, which may hold the last references to them.
  // `open` and `perPeer` count those not yet chosen for closing.
  std::mutex mutex;
  std::list<Connection*> connections;
  std::size_t open = 0;
  std::map<asio::ip::address, std::size_t> perPeer;
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(io);
  tcp::acceptor acceptor{acceptStrand};
  asio::steady_timer retry{acceptStrand};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Declared after the I/O context: requests it still holds go before the sockets they use.
  std::unique_ptr<asio::thread_pool> workers;
  std::unique_ptr<HeavyLane> heavy;
  std::vector<std::thread> threads;
  int port = 0;
  bool running = false;
  std::atomic<bool> stopping{false};
};

// One client connection: its requests read, served and answered in turn.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { kIdle, kReading, kServing };

  Connection(Server::Impl& server, tcp::socket socket, asio::ip::address peer)
      : server_(server), stream_(std::move(socket)), peer_(std::move(peer)) {
    beast::error_code ignored;
    remotePort_ = stream_.socket().remote_endpoint(ignored).port();
    fd_ = stream_.socket().native_handle();
    since_ = Clock::now().time_since_epoch().count();
    std::lock_guard lock(server_.mutex);
    slot_ = server_.connections.insert(server_.connections.end(), this);
    ++server_.open;
    ++server_.perPeer[peer_];
  }
  ~Connection() {
    std::lock_guard lock(server_.mutex);
    Uncount();
    server_.connections.erase(slot_);
  }

  void Start() { ReadRequest(); }

  // Under the server's lock: takes the connection out of the counts of open connections, once.
  void Uncount() {
    if (!counted_) return;
    counted_ = false;
    --server_.open;
    auto it = server_.perPeer.find(peer_);
    if (it != server_.perPeer.end() && --it->second == 0) server_.perPeer.erase(it);
  }
  bool Counted() const { return counted_; }
  const asio::ip::address& Peer() const { return peer_; }
  // What the eviction looks at: the phase, the bytes of the request received so far, and when
  // the request (or the wait for it) began.
  Phase CurrentPhase() const { return phase_.load(); }
  std::size_t Received() const { return received_.load(); }
  Clock::time_point Since() const { return Clock::time_point(Clock::duration(since_.load())); }
  // The bytes that have arrived on the socket and wait to be read.
  std::size_t Waiting() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  void CloseSoon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

 private:
  // --- reading ---------------------------------------------------------------------------

  void Mark(Phase phase) {
    phase_ = phase;
    since_ = Clock::now().time_since_epoch().count();
  }

  void ReadRequest() {
    if (closed_) return;
    parser_.emplace();
    parser_->body_limit(server_.settings.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_.settings.maxHeaderBytes));
    headerSeen_ = false;
    received_ = 0;
    if (buffer_.size() > 0) return BeginRequest();  // a pipelined request is there already
    Mark(Phase::kIdle);
    stream_.expires_after(server_.settings.idleTimeout);
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->BeginRequest();
                            });
  }

  // The request has begun: its headers must come within their deadline, the whole request
  // within its own.
  void BeginRequest() {
    Mark(Phase::kReading);
    received_ = buffer_.size();
    const auto& s = server_.settings;
    requestDue_ = Clock::now() + s.requestDeadline;
    stream_.expires_at(Clock::now() + std::min(s.headersDeadline, s.requestDeadline));
    Parse();
  }

  // Feeds the parser what has arrived; reads more while the request is not complete.
  void Parse() {
    while (buffer_.size() > 0) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      if (ec && ec != bhttp::error::need_more) return ReadFailed(ec);  // kept for the log
      buffer_.consume(used);
      if (ec) break;
      if (parser_->is_header_done() && !headerSeen_) {
        headerSeen_ = true;
        stream_.expires_at(requestDue_);
        if (beast::iequals(parser_->get()[bhttp::field::expect], "100-continue") &&
            !parser_->is_done()) {
          return Continue();
        }
      }
      if (parser_->is_done()) return Dispatch();
      if (used == 0) break;
    }
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->Close();  // the client went away
                              self->buffer_.commit(n);
                              self->received_ += n;
                              self->Parse();
                            });
  }

  void Continue() {
    answer_.emplace(bhttp::status::continue_, 11);
    serializer_.emplace(*answer_);
    SetBody(piece_, false);
    if (!Serialize()) return Close();
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->serializer_.reset();
                        self->answer_.reset();
                        if (ec) return self->Close();
                        self->Parse();
                      });
  }

  void ReadFailed(beast::error_code ec) {
    const auto& s = server_.settings;
    if (ec == bhttp::error::body_limit) {
      return Refuse(413, "the body exceeds " + std::to_string(s.maxBodyBytes) + " bytes");
    }
    if (ec == bhttp::error::header_limit) {
      return Refuse(431,
                    "the request header exceeds " + std::to_string(s.maxHeaderBytes) + " bytes");
    }
    Refuse(400, "bad request");
  }

  // --- serving -----------------------------------------------------------------------------

  void Dispatch() {
    Mark(Phase::kServing);
    stream_.expires_never();
    bhttp::request<bhttp::string_body> message = parser_->release();
    parser_.reset();
    request_ = IncomingRequest();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    request_.remotePort = remotePort_;
    ParseTarget(request_);
    for (const auto& field : message) {
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request_.body = std::move(message.body());
    // Chunked answers need HTTP/1.1; an HTTP/1.0 client gets its answer and the end of the
    // connection.
    keepAlive_ = message.keep_alive() && message.version() >= 11;
    http11_ = message.version() >= 11;
    request_.clientGone = [this] { return ClientGone(); };  // while served, `this` is held
    Queue();
  }

  // Hands the request to a worker: one of the heavy requests' when the settings name it heavy.
  void Queue() {
    if (server_.settings.heavy && server_.heavy && server_.settings.heavy(request_)) {
      server_.heavy->Post(peer_, [self = shared_from_this()] { self->Serve(); });
      return;
    }
    asio::post(*server_.workers, [self = shared_from_this()] { self->Serve(); });
  }

  // On the worker serving the request: whether the client has gone. A client that has closed
  // its side may still wait for the answer (a half-close): an HTTP/1.1 one is sent
  // "102 Processing" once, which a client that has closed its connection answers with a reset.
  bool ClientGone() {
    if (gone_ || server_.stopping) return true;  // a server that stops drops the work too
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    if (info.tcpi_state == TCP_CLOSE) {
      gone_ = true;
    } else if (info.tcpi_state == TCP_CLOSE_WAIT && http11_ && !probed_) {
      probed_ = true;
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Probe(); });
    }
    return gone_;
  }
  // On the connection's strand, before the answer's first write.
  void Probe() {
    static constexpr std::string_view kProcessing = "HTTP/1.1 102 Processing\r\n\r\n";
    if (closed_) return;
    const ssize_t n =
        ::send(fd_, kProcessing.data(), kProcessing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Sent only in part, the answer after it would not parse; not sent at all, nothing is lost.
    if (n >= 0 && static_cast<std::size_t>(n) != kProcessing.size()) gone_ = true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone_ = true;
  }

  // On a worker.
  void Serve() {
    reply_ = Reply();
    const bool probedBefore = probed_;
    if (ClientGone()) return Abandon();
    if (probed_ && !probedBefore) {
      // The client has closed its side: served once the probe has gone out, and only if the
      // client is still there then (its reset comes back at once).
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Queue(); });
      return;
    }
    try {
      server_.handler(request_, reply_);
    } catch (const std::exception& e) {
      reply_ = Reply();
      reply_.status = 500;
      reply_.body = ErrorText(std::string("internal error: ") + e.what());
    } catch (...) {
      reply_ = Reply();
      reply_.status = 500;
      reply_.body = ErrorText("internal error");
    }
    request_.body = std::string();
    request_.clientGone = nullptr;
    if (reply_.abandoned || ClientGone()) return Abandon();
    PrepareHead();
    if (reply_.stream) {
      if (!NextPiece()) return Abandon();
    } else {
      SetBody(reply_.body, false);
    }
    if (!Serialize()) return Abandon();
    DropPiece();
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Send(); });
  }

  // The piece is in `out_` now: its own room goes, so that an answer waiting for a client that
  // does not read holds one copy of its next part, not two.
  void DropPiece() {
    if (reply_.stream) piece_ = std::string();
  }

  // The answer's status line and headers, for the serializer.
  void PrepareHead() {
    bodyBytes_ = 0;
    answer_.emplace();
    answer_->version(11);
    answer_->result(static_cast<unsigned>(reply_.status));
    answer_->set(bhttp::field::content_type, reply_.contentType);
    for (const auto& [name, value] : reply_.headers) answer_->insert(name, value);
    if (!reply_.stream) {
      answer_->content_length(reply_.body.size());
    } else if (reply_.streamLength) {
      answer_->content_length(*reply_.streamLength);
    } else {
      answer_->chunked(true);
    }
    answer_->keep_alive(keepAlive_);
    serializer_.emplace(*answer_);
  }

  void SetBody(std::string& text, bool more) {
    answer_->body().data = text.empty() ? nullptr : text.data();
    answer_->body().size = text.size();
    answer_->body().more = more;
    bodyBytes_ += text.size();
  }

  // What the serializer writes of the answer so far, into `out_`: the headers, the chunk
  // framing and the body given; false when it fails.
  bool Serialize() {
    out_.clear();
    beast::error_code ec;
    while (!serializer_->is_done()) {
      serializer_->next(ec, [this](beast::error_code&, const auto& buffers) {
        std::size_t n = 0;
        for (const auto buffer : beast::buffers_range_ref(buffers)) {
          out_.append(static_cast<const char*>(buffer.data()), buffer.size());
          n += buffer.size();
        }
        serializer_->consume(n);
      });
      if (ec == bhttp::error::need_buffer) return true;  // the next piece is wanted
      if (ec) return false;
    }
    return true;
  }

  // The next piece of a streamed answer: the serializer sends the headers with the first one
  // and the last chunk with the last, so a small answer goes out in one write. On a worker;
  // false when the answer cannot go on.
  bool NextPiece() {
    bool more = false;
    try {
      do {
        piece_.clear();
        more = reply_.stream(piece_);
      } while (more && piece_.empty());
    } catch (...) {
      return false;
    }
    SetBody(piece_, more);
    return true;
  }

  // An answer that cannot be completed: the connection ends so that the client sees it cut.
  void Abandon() {
    Release();
    CloseSoon();
  }

  // Gives up the answer's state on a worker.
  void Release() {
    auto release = [stream = std::move(reply_.stream),
                    done = std::move(reply_.finished)]() mutable {
      stream = nullptr;
      if (done) done();
    };
    reply_ = Reply();
    release();
  }

  // --- writing -----------------------------------------------------------------------------

  void Send() {
    if (closed_) {
      asio::post(*server_.workers, [self = shared_from_this()] { self->Release(); });
      return;
    }
    stream_.expires_after(server_.settings.writeTimeout);
    asio::async_write(
        stream_, asio::buffer(out_),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnSent(ec); });
  }

  void OnSent(beast::error_code ec) {
    stream_.expires_never();
    if (ec) {
      Close();
      asio::post(*server_.workers, [self = shared_from_this()] { self->Release(); });
      return;
    }
    if (!serializer_->is_done()) {
      asio::post(*server_.workers, [self = shared_from_this()] {
        if (!self->NextPiece() || !self->Serialize()) return self->Abandon();
        self->DropPiece();
        asio::post(self->stream_.get_executor(), [self] { self->Send(); });
      });
      return;
    }
    Log(reply_.status);
    if (reply_.stream || reply_.finished) {
      // The next request may be read meanwhile: it uses its own answer.
      auto release = [stream = std::move(reply_.stream),
                      done = std::move(reply_.finished)]() mutable {
        stream = nullptr;
        if (done) done();
      };
      asio::post(*server_.workers, std::move(release));
    }
    serializer_.reset();
    answer_.reset();
    reply_ = Reply();
    piece_ = std::string();
    out_ = std::string();
    if (!keepAlive_) return Linger();
    ReadRequest();
  }

  // Answers a request that cannot be served and ends the connection.
  void Refuse(int status, const std::string& message) {
    Mark(Phase::kServing);
    request_ = IncomingRequest();
    if (parser_ && parser_->is_header_done()) {
      request_.method = std::string(parser_->get().method_string());
      request_.target = std::string(parser_->get().target());
    } else {
      // The log shows the start of what came instead of a request line.
      const std::string_view received(static_cast<const char*>(buffer_.data().data()),
                                      std::min<std::size_t>(buffer_.size(), 200));
      std::tie(request_.method, request_.target) =
          LoggedRequestLine(received.substr(0, received.find("\r\n")));
    }
    parser_.reset();
    keepAlive_ = false;
    reply_ = Reply();
    reply_.status = status;
    reply_.body = ErrorText(message);
    PrepareHead();
    SetBody(reply_.body, false);
    if (!Serialize()) return Close();
    Send();
  }

  // Ends the connection after its last answer: what the client still sends is read and
  // dropped for a moment, so that closing with unread data does not reset the connection
  // before the client has read the answer.
  void Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    stream_.expires_after(std::chrono::seconds(1));
    Drain();
  }

  void Drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(64 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  // What the client sent goes into the log escaped: it cannot write to the terminal.
  void Log(int status) const {
    if (!server_.settings.log) return;
    const std::string request = request_.method.empty()
                                    ? Escaped(request_.target)
                                    : Escaped(request_.method) + " " + Escaped(request_.target);
    std::fprintf(stderr, "refserver: %s -> %d (%zu bytes)\n", request.c_str(), status, bodyBytes_);
  }

  Server::Impl& server_;
  std::list<Connection*>::iterator slot_;
  beast::tcp_stream stream_;
  const asio::ip::address peer_;
  int remotePort_ = 0;
  int fd_ = -1;  // read by Waiting() on other threads: the descriptor, not the socket object
  bool counted_ = true;  // under the server's lock
  std::atomic<Phase> phase_{Phase::kIdle};
  std::atomic<std::size_t> received_{0};
  std::atomic<Clock::rep> since_{0};
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool headerSeen_ = false;
  Clock::time_point requestDue_;
  bool closed_ = false;
  bool keepAlive_ = true;
  bool http11_ = true;
  bool probed_ = false;            // on the worker serving
  std::atomic<bool> gone_{false};  // the client has gone: set on the worker or the strand
  IncomingRequest request_;
  Reply reply_;
  std::optional<bhttp::response<bhttp::buffer_body>> answer_;
  std::optional<bhttp::response_serializer<bhttp::buffer_body>> serializer_;
  std::string piece_, out_;
  std::size_t bodyBytes_ = 0;
};

std::vector<std::shared_ptr<Connection>> Server::Impl::Snapshot() {
  std::vector<std::shared_ptr<Connection>> alive;
  std::lock_guard lock(mutex);
  alive.reserve(connections.size());
  for (Connection* c : connections) {
    if (std::shared_ptr<Connection> a = c->weak_from_this().lock()) alive.push_back(std::move(a));
  }
  return alive;
}

// Which connection makes room: first those that have waited for their request, or been in the
// middle of it, for at least this long, the fewest bytes a second first (an idle one has sent
// none); then the younger ones that have sent nothing, then the younger half-sent ones, oldest
// first. A newcomer that has not yet sent its request is thus not closed for the sake of a
// connection that has been stalling for longer.
constexpr std::chrono::seconds kSettled{1};

namespace {

struct EvictionRank {
  int tier = 0;  // 0 settled, 1 young and silent, 2 young and half-sent
  double rate = 0;
  Clock::time_point since;

  bool Before(const EvictionRank& other) const {
    if (tier != other.tier) return tier < other.tier;
    if (tier == 0 && rate != other.rate) return rate < other.rate;
    return since < other.since;
  }
};

}  // namespace

bool Server::Impl::EvictSlowest(const asio::ip::address* peer) {
  std::shared_ptr<Connection> victim;
  {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    EvictionRank best;
    for (Connection* c : connections) {
      if (!c->Counted() || c->CurrentPhase() == Connection::Phase::kServing) continue;
      if (peer && c->Peer() != *peer) continue;
      EvictionRank rank;
      rank.since = c->Since();
      const std::size_t received = c->Received();
      if (now - rank.since >= kSettled) {
        rank.rate =
            static_cast<double>(received) / std::chrono::duration<double>(now - rank.since).count();
      } else {
        // Bytes that have arrived but are not read yet count too: a newcomer's request is
        // often there before the server reads it.
        rank.tier = received == 0 && c->Waiting() == 0 ? 1 : 2;
      }
      if (victim && !rank.Before(best)) continue;
      if (std::shared_ptr<Connection> alive = c->weak_from_this().lock()) {
        best = rank;
        victim = std::move(alive);
      }
    }
    if (!victim) return false;
    victim->Uncount();
  }
  victim->CloseSoon();
  return true;
}

bool Server::Impl::MakeRoom(const asio::ip::address& peer) {
  std::size_t total = 0, fromPeer = 0;
  {
    std::lock_guard lock(mutex);
    total = open;
    const auto it = perPeer.find(peer);
    fromPeer = it == perPeer.end() ? 0 : it->second;
  }
  // One of the peer's own connections makes room under both bounds.
  if (fromPeer >= settings.maxConnectionsPerPeer) return EvictSlowest(&peer);
  if (total >= settings.maxConnections) return EvictSlowest(nullptr);
  return true;
}

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, for instance: the slowest connection gives its own back.
      EvictSlowest(nullptr);
      retry.expires_after(std::chrono::milliseconds(10));
      retry.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const asio::ip::address peer = socket.remote_endpoint(ignored).address();
    if (MakeRoom(peer)) {
      std::make_shared<Connection>(*this, std::move(socket), peer)->Start();
    } else {
      socket.close(ignored);  // every connection in its way is being served
    }
    Accept();
  });
}

Server::Server(ServerSettings settings, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(handler))) {}

Server::~Server() { Stop(); }

void Server::Start() {
  Impl& m = *impl_;
  if (m.running) return;
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(m.settings.address, ec);
  const std::string where = m.settings.address + " port " + std::to_string(m.settings.port) + ": ";
  if (ec) throw std::runtime_error("cannot listen on " + where + "not an IP address");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(m.settings.port));
  auto fail = [&](const beast::error_code& e) {
    beast::error_code ignored;
    m.acceptor.close(ignored);
    std::string reason = e.message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    throw std::runtime_error("cannot listen on " + where + reason);
  };
  if (m.acceptor.open(endpoint.protocol(), ec)) fail(ec);
  // Address reuse for quick restarts, but no port sharing: a second server on a busy port must
  // fail rather than take half of the first one's requests.
  if (m.acceptor.set_option(tcp::acceptor::reuse_address(true), ec)) fail(ec);
  if (m.acceptor.bind(endpoint, ec)) fail(ec);
  if (m.acceptor.listen(asio::socket_base::max_listen_connections, ec)) fail(ec);
  m.port = m.acceptor.local_endpoint().port();
  m.workers = std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, m.settings.workers));
  if (m.settings.heavy) {
    const std::size_t heavy = m.settings.heavyWorkers > 0
                                  ? m.settings.heavyWorkers
                                  : std::max<unsigned>(2, std::thread::hardware_concurrency());
    m.heavy = std::make_unique<HeavyLane>(heavy);
  }
  m.io.restart();  // after a Stop
  m.stopping = false;
  m.work.emplace(m.io.get_executor());
  m.running = true;
  asio::post(m.acceptStrand, [&m] { m.Accept(); });
  for (std::size_t i = 0; i < std::max<std::size_t>(1, m.settings.ioThreads); ++i) {
    m.threads.emplace_back([&m] { m.io.run(); });
  }
}

void Server::Stop() {
  Impl& m = *impl_;
  if (!m.running) return;
  m.running = false;
  m.stopping = true;
  asio::post(m.acceptStrand, [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
    m.retry.cancel();
  });
  for (const std::shared_ptr<Connection>& c : m.Snapshot()) c->CloseSoon();
  // Requests being served finish; those waiting for a worker are dropped.
  m.workers->stop();
  if (m.heavy) m.heavy->Stop();
  m.workers->join();
  m.work.reset();
  m.io.stop();
  for (std::thread& t : m.threads) t.join();
  m.threads.clear();
}

int Server::Port() const { return impl_->port; }

}  // namespace refserver::http
