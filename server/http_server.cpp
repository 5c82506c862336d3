#include "server/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cctype>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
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

void ParseTarget(Request& req) {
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

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return {};
}

bool Request::has_param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.first == name) return true;
  }
  return false;
}

std::string Request::get_param_value(std::string_view name) const {
  for (const auto& p : params) {
    if (p.first == name) return p.second;
  }
  return {};
}

void Response::set_header(std::string name, std::string value) {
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

class Connection;

struct Server::Impl {
  Impl(ServerSettings s, Handler h) : settings(std::move(s)), handler(std::move(h)) {}

  void Accept();
  // The open connections; the references are taken under the lock and dropped outside it.
  std::vector<std::shared_ptr<Connection>> Snapshot();
  bool CloseAnIdleConnection();  // false when none is idle

  ServerSettings settings;
  Handler handler;
  // The open connections, oldest first; each adds itself when made and removes itself when
  // destroyed. Declared before the I/O context, which may hold the last references to them.
  std::mutex mutex;
  std::list<Connection*> connections;
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(io);
  tcp::acceptor acceptor{acceptStrand};
  asio::steady_timer retry{acceptStrand};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Declared after the I/O context: requests it still holds go before the sockets they use.
  std::unique_ptr<asio::thread_pool> workers;
  std::vector<std::thread> threads;
  int port = 0;
  bool running = false;
};

// One client connection: its requests read, served and answered in turn.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    std::lock_guard lock(server_.mutex);
    slot_ = server_.connections.insert(server_.connections.end(), this);
  }
  ~Connection() {
    std::lock_guard lock(server_.mutex);
    server_.connections.erase(slot_);
  }

  void Start() { ReadRequest(); }

  // Takes the mark of an idle connection, so that it is closed once only.
  bool TakeIdle() { return idle_.exchange(false); }

  void CloseSoon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

 private:
  // --- reading ---------------------------------------------------------------------------

  void ReadRequest() {
    if (closed_) return;
    parser_.emplace();
    parser_->body_limit(server_.settings.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_.settings.maxHeaderBytes));
    if (buffer_.size() > 0) return BeginRequest();  // a pipelined request is there already
    idle_ = true;
    stream_.expires_after(server_.settings.idleTimeout);
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->idle_ = false;
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->BeginRequest();
                            });
  }

  // The request has begun: the rest of it, headers and body, must come within the deadline.
  void BeginRequest() {
    stream_.expires_after(server_.settings.requestDeadline);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return ReadFailed(ec);
    if (SameText(parser_->get()[bhttp::field::expect], "100-continue") && !parser_->is_done()) {
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(out_),
                        [self = shared_from_this()](beast::error_code e, std::size_t) {
                          if (e) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return Dispatch();
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->ReadFailed(ec);
                        self->Dispatch();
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
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
        ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
      return Refuse(400, "bad request");
    }
    Close();  // the client went away
  }

  // --- serving -----------------------------------------------------------------------------

  void Dispatch() {
    stream_.expires_never();
    bhttp::request<bhttp::string_body> message = parser_->release();
    parser_.reset();
    req_ = Request();
    req_.method = std::string(message.method_string());
    req_.target = std::string(message.target());
    ParseTarget(req_);
    for (const auto& field : message) {
      req_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    req_.body = std::move(message.body());
    // Chunked answers need HTTP/1.1; an HTTP/1.0 client gets its answer and the end of the
    // connection.
    keepAlive_ = message.keep_alive() && message.version() >= 11;
    asio::post(*server_.workers, [self = shared_from_this()] { self->Serve(); });
  }

  // On a worker.
  void Serve() {
    res_ = Response();
    try {
      server_.handler(req_, res_);
    } catch (const std::exception& e) {
      res_ = Response();
      res_.status = 500;
      res_.body = ErrorText(std::string("internal error: ") + e.what());
    } catch (...) {
      res_ = Response();
      res_.status = 500;
      res_.body = ErrorText("internal error");
    }
    req_.body = std::string();
    out_.clear();
    bodyBytes_ = 0;
    streaming_ = static_cast<bool>(res_.stream);
    AppendHead();
    if (streaming_) {
      if (!AppendPiece()) return Abandon();
    } else {
      out_ += res_.body;
      bodyBytes_ = res_.body.size();
    }
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Send(); });
  }

  void AppendHead() {
    const auto status = bhttp::int_to_status(static_cast<unsigned>(res_.status));
    out_ += "HTTP/1.1 " + std::to_string(res_.status) + " " +
            std::string(bhttp::obsolete_reason(status)) + "\r\n";
    out_ += "Content-Type: " + res_.contentType + "\r\n";
    for (const auto& [name, value] : res_.headers) out_ += name + ": " + value + "\r\n";
    if (streaming_) {
      out_ += "Transfer-Encoding: chunked\r\n";
    } else {
      out_ += "Content-Length: " + std::to_string(res_.body.size()) + "\r\n";
    }
    if (!keepAlive_) out_ += "Connection: close\r\n";
    out_ += "\r\n";
  }

  // The next piece of a streamed answer as a chunk, and the last chunk after the last piece:
  // a small answer goes out in one write. On a worker; false when the answer cannot go on.
  bool AppendPiece() {
    piece_.clear();
    bool more = false;
    try {
      more = res_.stream(piece_);
    } catch (...) {
      return false;
    }
    if (!piece_.empty()) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", piece_.size());
      out_ += size;
      out_ += piece_;
      out_ += "\r\n";
      bodyBytes_ += piece_.size();
    }
    if (!more) {
      out_ += "0\r\n\r\n";
      streaming_ = false;
    }
    return true;
  }

  // An answer that cannot be completed: the connection ends so that the client sees it cut.
  void Abandon() {
    Release();
    CloseSoon();
  }

  // Gives up the answer's state on a worker.
  void Release() {
    auto release = [stream = std::move(res_.stream), done = std::move(res_.finished)]() mutable {
      stream = nullptr;
      if (done) done();
    };
    res_ = Response();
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
    if (streaming_) {
      asio::post(*server_.workers, [self = shared_from_this()] {
        self->out_.clear();
        if (!self->AppendPiece()) return self->Abandon();
        asio::post(self->stream_.get_executor(), [self] { self->Send(); });
      });
      return;
    }
    Log(res_.status);
    if (res_.stream || res_.finished) {
      // The next request may be read meanwhile: it uses its own answer.
      auto release = [stream = std::move(res_.stream), done = std::move(res_.finished)]() mutable {
        stream = nullptr;
        if (done) done();
      };
      asio::post(*server_.workers, std::move(release));
    }
    res_ = Response();
    out_ = std::string();
    if (!keepAlive_) return Linger();
    ReadRequest();
  }

  // Answers a request that cannot be served and ends the connection.
  void Refuse(int status, const std::string& message) {
    req_ = Request();
    if (parser_ && parser_->is_header_done()) {
      req_.method = std::string(parser_->get().method_string());
      req_.target = std::string(parser_->get().target());
    } else {
      // The log shows the start of what came instead of a request line.
      const std::string_view received(static_cast<const char*>(buffer_.data().data()),
                                      std::min<std::size_t>(buffer_.size(), 200));
      req_.target = std::string(received.substr(0, received.find("\r\n")));
    }
    parser_.reset();
    keepAlive_ = false;
    res_ = Response();
    res_.status = status;
    res_.body = ErrorText(message);
    out_.clear();
    streaming_ = false;
    AppendHead();
    out_ += res_.body;
    bodyBytes_ = res_.body.size();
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
    idle_ = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  // What the client sent goes into the log escaped: it cannot write to the terminal.
  void Log(int status) const {
    if (!server_.settings.log) return;
    const std::string request = req_.method.empty()
                                    ? Escaped(req_.target)
                                    : Escaped(req_.method) + " " + Escaped(req_.target);
    std::fprintf(stderr, "refserver: %s -> %d (%zu bytes)\n", request.c_str(), status, bodyBytes_);
  }

  Server::Impl& server_;
  std::list<Connection*>::iterator slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::atomic<bool> idle_{false};  // waiting for the first byte of a request
  bool closed_ = false;
  bool keepAlive_ = true;
  bool streaming_ = false;  // a streamed answer has pieces left
  Request req_;
  Response res_;
  std::string out_, piece_;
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

bool Server::Impl::CloseAnIdleConnection() {
  for (const std::shared_ptr<Connection>& c : Snapshot()) {
    if (c->TakeIdle()) {
      c->CloseSoon();
      return true;
    }
  }
  return false;
}

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, for instance: an idle connection gives its own back.
      CloseAnIdleConnection();
      retry.expires_after(std::chrono::milliseconds(10));
      retry.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::size_t open = 0;
    {
      std::lock_guard lock(mutex);
      open = connections.size();
    }
    const bool admitted = open < settings.maxConnections || CloseAnIdleConnection();
    if (admitted) {
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    } else {
      socket.close(ignored);  // every connection is busy with a request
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
  m.io.restart();  // after a Stop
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
  asio::post(m.acceptStrand, [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
    m.retry.cancel();
  });
  for (const std::shared_ptr<Connection>& c : m.Snapshot()) c->CloseSoon();
  // Requests being served finish; those waiting for a worker are dropped.
  m.workers->stop();
  m.workers->join();
  m.work.reset();
  m.io.stop();
  for (std::thread& t : m.threads) t.join();
  m.threads.clear();
}

int Server::Port() const { return impl_->port; }

}  // namespace refserver::http
