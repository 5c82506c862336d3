// How the reference server holds up: streamed answers, limits, request bodies, slow and idle
// clients, and databases it must refuse. Everything goes through real sockets on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/database.h"
#include "server/generator.h"
#include "server/sample.h"
#include "server/services.h"
#include "server/types.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

namespace refserver {
namespace {

namespace json = boost::json;

// Checks the reference server from the client's side. Each ServingTest case calls Start, which
// makes sure there is a database in a temporary folder and runs a server on it, then sends
// requests through httplib::Client or, where the exact bytes and their timing matter, through
// RawConnection. StatusOf and ParseAnswers turn the raw bytes back into statuses and bodies. Where
// a helper thread trickles data, it must be told to stop and joined before any assertion that can
// leave the test. The last two tests never call Start: they check which files the server's
// constructor refuses and what a failed creation leaves behind.
const char kExpandPath[] = "/cvservlet/progressiveexpand/v2?output_format=cvjson";
const char kResolvePath[] = "/resources/platform/objects/resolve";

// A connection of our own, for requests that a client library would not send.
class RawConnection {
 public:
  // `waitSeconds` bounds each wait for the server; `receiveBuffer`, when given, is the size of
  // the socket's receive buffer (a client that reads nothing then holds little).
  explicit RawConnection(int port, int waitSeconds = 30, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{waitSeconds, 0};  // by default, only a hang reaches it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int yes = 1;  // as libcurl does
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything the server sends until it closes the connection (or the wait runs out).
  std::string ReadAll() {
    std::string text;
    while (ReadSome(text)) {
    }
    return text;
  }
  // Appends what arrives next to `text`; false once the connection is closed.
  bool ReadSome(std::string& text) {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  // True when the server has closed the connection (looked at after a moment, without waiting
  // for more).
  bool ClosedByServer() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Closed();
  }
  // True when the server has closed the connection by now.
  bool Closed() {
    char c = 0;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Gives -1 for text that does not start with an HTTP/1.1 status line, including the empty string
// that ReadAll returns after a timeout, so that a missing answer shows up as a wrong status. The
// prefix is 9 characters long, which puts the three digits at 9 to 11.
int StatusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(response.substr(9, 3));
}

struct ParsedAnswer {
  int status = -1;
  std::string body;
};

// The answers at the start of `text`, in order (bodies by Content-Length or chunked); stops at
// the first one that is not complete. `used` receives the bytes they took.
std::vector<ParsedAnswer> ParseAnswers(std::string_view text, std::size_t* used = nullptr) {
  std::vector<ParsedAnswer> answers;
  std::size_t at = 0;
  for (;;) {
    const std::size_t headEnd = text.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) break;
    std::string head(text.substr(at, headEnd - at));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ParsedAnswer a;
    a.status = StatusOf(std::string(text.substr(at, 12)));
    std::size_t next = headEnd + 4;
    if (a.status >= 100 && a.status < 200) {  // an interim answer: the final one follows
      at = next;
      continue;
    }
    const std::size_t length = head.find("\r\ncontent-length: ");
    if (length != std::string::npos) {
      const std::size_t n = std::stoul(head.substr(length + 18));
      if (next + n > text.size()) break;
      a.body = std::string(text.substr(next, n));
      next += n;
    } else {  // chunked
      bool complete = false;
      for (;;) {
        const std::size_t line = text.find("\r\n", next);
        if (line == std::string_view::npos) break;
        const std::size_t n = std::stoul(std::string(text.substr(next, line - next)), nullptr, 16);
        if (line + 2 + n + 2 > text.size()) break;
        a.body += text.substr(line + 2, n);
        next = line + 2 + n + 2;
        if (n == 0) {
          complete = true;
          break;
        }
      }
      if (!complete) break;
    }
    answers.push_back(std::move(a));
    at = next;
  }
  if (used) *used = at;
  return answers;
}

// With `close` the server ends the connection after its answer, which lets ReadAll return at once.
// Without it the connection stays open for further requests, and ReadAll would have to wait for a
// timeout.
std::string FilterRequest(const std::string& filterId, bool close = false) {
  return "GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=" + filterId +
         " HTTP/1.1\r\nHost: x\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

// Asks to keep the connection, so several of these can follow each other on one socket. The length
// is taken from the finished body, since a wrong one would make the server misread where the next
// request begins.
std::string ResolveRequest(const std::string& id) {
  const std::string body = R"({"physicalids":[")" + id + R"("]})";
  return "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ServingTest : public ::testing::Test {
 protected:
  void Start(ServerOptions options = {}) {
    const std::string db = folder_.File("sample.db");
    if (!std::filesystem::exists(db)) CreateSampleDatabase(db);
    options.database = db;
    server_ = std::make_unique<ReferenceServer>(options);
    server_->Start();
  }
  advfilter_test::TestClient Client() const { return advfilter_test::TestClient(server_->Port()); }
  std::string ExpandBody(const json::value& parameters, const json::value& outputs = {}) const {
    json::object expand{{"label", "L"}, {"root", {{"physical_id", sample::RootId()}}}};
    if (!parameters.is_null()) expand["parameters"] = parameters;
    json::object request{{"batch", {{"expands", json::array{expand}}}}};
    if (!outputs.is_null()) request["outputs"] = outputs;
    return json::serialize(request);
  }

  advfilter_test::TempDir folder_;
  std::unique_ptr<ReferenceServer> server_;
};

TEST_F(ServingTest, LimitsAreCheckedAndHugeOnesTakenAsTheMaximum) {
  Start();
  const json::object outputs{{"format", "entity_relation_occurrence"}};
  advfilter_test::TestClient client = Client();
  const auto whole = client.Post(kExpandPath, ExpandBody(nullptr, outputs), "application/json");
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);
  const json::value all = json::parse(whole->body);
  ASSERT_EQ(all.at("partial"), false);

  struct Case {
    const char* parameters;
    int status;
  };
  const Case cases[] = {
      {R"({"limit_timeout_in_ms":9223372036854775807})", 200},
      {R"({"limit_timeout_in_ms":18446744073709551615})", 200},
      {R"({"limit_max_path":9223372036854775807})", 200},
      {R"({"limit_max_path":18446744073709551615,"limit_timeout_in_ms":1000000000000000})", 200},
      {R"({"limit_timeout_in_ms":-1})", 400},
      {R"({"limit_timeout_in_ms":-9223372036854775808})", 400},
      {R"({"limit_max_path":-1})", 400},
      {R"({"limit_max_path":1.5})", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const auto res = client.Post(kExpandPath, ExpandBody(json::parse(c.parameters), outputs),
                                 "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status == 200) {
      EXPECT_EQ(json::parse(res->body), all);  // the whole walk, not cut short
      EXPECT_FALSE(res->HasHeader("X-Advfilter-Partial"));
    } else {
      EXPECT_TRUE(json::parse(res->body).at("error").is_string());
    }
  }
}

TEST_F(ServingTest, APartialAnswerSaysSoInAHeader) {
  Start();
  struct Case {
    const char* parameters;
    const char* header;  // empty: none
  };
  const Case cases[] = {
      {R"({"limit_max_path":1})", "limit_max_path"},
      {R"({"limit_timeout_in_ms":0})", "limit_timeout_in_ms"},
      {R"({"limit_max_path":1000})", ""},
  };
  advfilter_test::TestClient client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const auto res =
        client.Post(kExpandPath, ExpandBody(json::parse(c.parameters)), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->Header("X-Advfilter-Partial"), c.header);
    EXPECT_EQ(json::parse(res->body).at("partial"), *c.header != '\0');
  }
}

// Names with every character that JSON escapes, selections that name a member twice or a
// member the server writes itself: the streamed text is the one Boost.JSON writes.
TEST_F(ServingTest, StreamedAnswersAreTheTextOfTheirDocument) {
  {
    Database db(folder_.File("sample.db"));
    db.Begin();
    AddStandardTypes(db);
    const std::string odd = std::string("quote \" slash \\ tab \t line \n bell \x01 del \x7f ") +
                            "\xc3\xa9 / </script>";
    db.AddObject({"ROOT", "Assembly", odd, {{"kind", "odd"}, {"material", odd}}});
    db.AddObject({"PART", "Part", "a part", {{"discipline", "Electrical"}}});
    db.AddRelation({"REL", "VPMInstance", odd, "ROOT", "PART", {}});
    db.AddFilter({"F", "t", "n", "d", false, {"ROOT"}, ""});
    db.Commit();
  }
  Start();
  const json::array select{"physicalid", "kz4m:label",      "material", "kind",
                           "physicalid", "kz4m:globalType", "name",     "discipline"};
  const std::string request =
      R"({"batch":{"expands":[{"label":"\"","root":{"physical_id":"ROOT"}}]},"outputs":)" +
      json::serialize(json::object{{"select_object", select},
                                   {"select_relation", select},
                                   {"format", "entity_relation_occurrence"}}) +
      "}";
  advfilter_test::TestClient client = Client();
  // The client accepts Brotli and gzip: the server encodes neither unless told to.
  const advfilter_test::TestClient::Headers accepts{{"Accept-Encoding", "br, gzip, deflate"}};
  const auto expand = client.Post(kExpandPath, accepts, request, "application/json");
  ASSERT_TRUE(expand);
  ASSERT_EQ(expand->status, 200);
  EXPECT_EQ(expand->Header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(expand->HasHeader("Content-Encoding"));
  EXPECT_EQ(expand->Header("Content-Type"), "application/json");
  EXPECT_EQ(json::serialize(json::parse(expand->body)), expand->body);
  EXPECT_NE(expand->body.find(R"("kind":"object")"), std::string::npos) << expand->body;

  const auto resolve =
      client.Post(kResolvePath, accepts, R"({"physicalids":["ROOT","REL","NONE","F","PART"]})",
                  "application/json");
  ASSERT_TRUE(resolve);
  ASSERT_EQ(resolve->status, 200);
  EXPECT_EQ(json::serialize(json::parse(resolve->body)), resolve->body);
  EXPECT_EQ(json::parse(resolve->body).at("objects").as_array().size(), 4u);

  // Told to, it sends gzip, which decodes to the same text.
  const std::string identity = expand->body;
  server_.reset();
  ServerOptions gzip;
  gzip.gzip = true;
  Start(gzip);
  advfilter_test::TestClient zipped = Client();
  zipped.SetDecompress(false);
  const auto packed = zipped.Post(kExpandPath, accepts, request, "application/json");
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->Header("Content-Encoding"), "gzip");
  EXPECT_NE(packed->body, identity);
  advfilter_test::TestClient unzipping = Client();
  const auto unpacked = unzipping.Post(kExpandPath, accepts, request, "application/json");
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->body, identity);
  const auto refused = unzipping.Post(kExpandPath, {{"Accept-Encoding", "br, gzip;q=0"}}, request,
                                      "application/json");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->HasHeader("Content-Encoding"));
}

TEST_F(ServingTest, EveryBodyIsCappedHoweverItIsFramed) {
  ServerOptions options;
  options.maxBodyBytes = 64 * 1024;
  Start(options);
  const std::string ids = R"({"physicalids":[")" + sample::RootId() + R"("]})";
  // Twice the cap, 131072 bytes, all of them spaces. JSON allows spaces after a document, so `ids`
  // followed by `big` is still valid, and only its size can be the reason to refuse it.
  const std::string big(2 * options.maxBodyBytes, ' ');
  // Frames each string as one chunk with its size in hexadecimal, so `big` is announced as 20000,
  // and ends with the chunk of size zero. No total length is announced, so the server has to count
  // what arrives.
  auto chunked = [](const std::vector<std::string>& chunks) {
    std::string text =
        "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n";
    char size[32];
    for (const std::string& c : chunks) {
      std::snprintf(size, sizeof size, "%zx\r\n", c.size());
      text += size + c + "\r\n";
    }
    return text + "0\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The first case cuts the JSON after 10 characters, in the middle of a name, so it succeeds only
  // if the chunks are joined before parsing.
  const Case cases[] = {
      {"chunked, within the cap", chunked({ids.substr(0, 10), ids.substr(10)}), 200},
      {"chunked, beyond the cap", chunked({ids, big, big}), 413},
      {"one chunk beyond the cap", chunked({big}), 413},
      {"with a length beyond the cap",
       "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\nContent-Type: "
       "application/json\r\nConnection: close\r\nContent-Length: " +
           std::to_string(big.size()) + "\r\n\r\n" + big,
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(server_->Port());
    ASSERT_TRUE(connection.Connected());
    connection.Send(c.request);  // the server may stop reading early
    EXPECT_EQ(StatusOf(connection.ReadAll()), c.status);
  }
  // After the refusals the server must still answer an ordinary request.
  EXPECT_EQ(Client()
                .Get("/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" +
                     sample::AllPartsFilterId())
                ->status,
            200);
}

TEST_F(ServingTest, SlowClientsDoNotStarveOthers) {
  Start();
  std::atomic<bool> done{false};
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_->Port()));
    ASSERT_TRUE(slow.back()->Connected());
    // Only the request line: without the empty line that ends the headers, the server has to keep
    // waiting for the rest.
    slow.back()->Send("POST /resources/platform/objects/resolve HTTP/1.1\r\n");
  }
  // One header line a second on each, well within the request deadline, for as long as the test
  // runs.
  std::thread trickle([&] {
    // Ends after about two minutes even if `done` is never set. The second between lines is slept
    // in tenths, so the thread stops soon after it is told to.
    for (int line = 0; !done && line < 120; ++line) {
      for (auto& c : slow) c->Send("X-Slow: " + std::to_string(line) + "\r\n");
      for (int i = 0; i < 10 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto res = Client().Get("/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" +
                                sample::AllPartsFilterId());
  // Stopped and joined before the ASSERT, which returns on failure: destroying a thread that is
  // still joinable would terminate the program.
  done = true;
  trickle.join();
  ASSERT_TRUE(res) << "not served while 64 slow clients held connections";
  EXPECT_EQ(res->status, 200);
}

// The module keeps its connections open between calls, the one of the expand idle while the
// resolution runs on another. 64 such clients at once, holding their connections until all are
// done, must not wait for each other's idle connections.
TEST_F(ServingTest, IdleKeepAliveConnectionsDoNotHoldTheWorkers) {
  Start();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kClients = 64;
  std::atomic<int> served{0};
  std::latch allDone(kClients);
  std::vector<std::thread> clients;
  const std::string filter =
      "/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" + sample::AllPartsFilterId();
  const std::string ids = R"({"physicalids":[")" + sample::RootId() + R"("]})";
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      advfilter_test::TestClient expand = Client();
      advfilter_test::TestClient resolve = Client();
      for (int round = 0; round < 3; ++round) {
        const auto a = expand.Get(filter);
        const auto b = resolve.Post(kResolvePath, ids, "application/json");
        served += (a && a->status == 200) + (b && b->status == 200);
      }
      allDone.arrive_and_wait();
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served, kClients * 3 * 2);
  // Far more than it takes; what it catches is clients waiting out others' keep-alive.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A streamed answer goes out whole without waiting for the client's acknowledgement of its first
// part: on a reused connection, one that waits costs the client's delayed acknowledgement
// (about 40 ms) every time. The bound only catches that wait; it is not a speed target.
TEST_F(ServingTest, StreamedAnswersOnAReusedConnectionDoNotWaitForAcknowledgements) {
  Start();
  RawConnection connection(server_->Port());
  ASSERT_TRUE(connection.Connected());
  std::vector<double> ms;
  std::string text;
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection.Send(ResolveRequest(sample::RootId())));
    // The text is parsed from its start again after each piece, until one whole answer is there.
    // The time therefore covers the last chunk too, not just the first bytes.
    std::size_t used = 0;
    while (ParseAnswers(text, &used).empty()) ASSERT_TRUE(connection.ReadSome(text));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    ASSERT_EQ(ParseAnswers(text)[0].status, 200);
    // Drops the answer just measured. Left in place, it would satisfy the next round before the
    // server had replied.
    text.erase(0, used);
  }
  std::sort(ms.begin(), ms.end());
  // The median of 15 values is the one at index 7, so a few rounds delayed by a busy machine do
  // not matter, while a wait of 40 ms in each round does.
  EXPECT_LT(ms[ms.size() / 2], 20.0) << "median of " << ms.size() << " answers";
}

// Far more slow and idle connections than workers: headers a line a second, bodies a byte a
// second, connections idle after an answer. Another client is served at once all the same.
TEST_F(ServingTest, SlowAndIdleConnectionsBeyondTheWorkersDoNotDelayOthers) {
  ServerOptions options;
  options.workers = 4;
  Start(options);
  std::vector<std::unique_ptr<RawConnection>> headers, bodies, idle;
  for (int i = 0; i < 24; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server_->Port()));
    idle.back()->Send(FilterRequest(sample::AllPartsFilterId()));
    std::string answer;
    // Waits until the answer begins to arrive, so the server has taken up each of these
    // connections before the test goes on.
    ASSERT_TRUE(idle.back()->ReadSome(answer));
  }
  for (int i = 0; i < 24; ++i) {
    headers.push_back(std::make_unique<RawConnection>(server_->Port()));
    headers.back()->Send("GET /resources/FilterBIAPI/Filter/getFilterFromId HTTP/1.1\r\n");
    bodies.push_back(std::make_unique<RawConnection>(server_->Port()));
    // Announces 4096 bytes, of which at most 60 follow, so these requests stay unfinished for the
    // whole test.
    bodies.back()->Send(
        "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\n"
        "Content-Length: 4096\r\n\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int line = 0; !done && line < 60; ++line) {
      for (auto& c : headers) c->Send("X-Slow: " + std::to_string(line) + "\r\n");
      for (auto& c : bodies) c->Send(" ");
      for (int i = 0; i < 10 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Gives the server time to take in the slow connections before the first client is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    // The slow ones would hold every worker for far longer than this wait.
    RawConnection client(server_->Port(), 5);
    // If the server does not answer, ReadAll returns empty text after 5 seconds and StatusOf gives
    // -1. The check is an EXPECT so that the trickling thread is joined even then.
    client.Send(FilterRequest(sample::AllPartsFilterId(), true));
    EXPECT_EQ(StatusOf(client.ReadAll()), 200)
        << "not served while 72 slow or idle connections were open";
  }
  done = true;
  trickle.join();
}

// The deadline holds for the whole request, headers and body, however steadily it trickles.
TEST_F(ServingTest, ARequestMustArriveWholeWithinItsDeadline) {
  ServerOptions options;
  options.requestDeadline = std::chrono::milliseconds(600);
  options.idleTimeout = std::chrono::milliseconds(300);
  Start(options);
  struct Case {
    const char* what;
    std::string start, trickle;
  };
  // At a byte every 50 ms the body would take over an hour, and each pause is far below the idle
  // timeout, so only the deadline for the whole request can end the first two. The last case sends
  // nothing and must be closed as well.
  const Case cases[] = {
      {"headers", "GET /resources/FilterBIAPI/Filter/getFilterFromId HTTP/1.1\r\n", "X-A: b\r\n"},
      {"body",
       "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\n"
       "Content-Length: 100000\r\n\r\n",
       " "},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(server_->Port());
    ASSERT_TRUE(connection.Connected());
    connection.Send(c.start);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
      // The limit of 20 seconds ends the thread even if the connection is never closed. A failed
      // Send ends it sooner, since the server is then gone.
      while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        if (!c.trickle.empty() && !connection.Send(c.trickle)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    connection.ReadAll();  // until the server closes the connection
    closed = true;
    trickle.join();
    // Generous next to the 600 ms deadline, yet below the 30 seconds after which ReadAll gives up
    // by itself, so a server that never closes fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  EXPECT_EQ(Client().Get("/no/such/service")->status, 404);
}

// When the connections run short, an idle one gives its place to a newcomer; a connection in
// the middle of a request keeps its place.
TEST_F(ServingTest, IdleConnectionsAreTheFirstClosedWhenConnectionsRunShort) {
  ServerOptions options;
  // Exactly filled by the busy connection and the five idle ones, so the first newcomer needs a
  // place that someone else holds.
  options.connections = 6;
  Start(options);
  RawConnection busy(server_->Port());
  ASSERT_TRUE(busy.Connected());
  busy.Send("GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=" +
            sample::AllPartsFilterId() + " HTTP/1.1\r\n");
  // Lets the server read the request line first, so that this connection counts as being in the
  // middle of a request when places run short.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawConnection>(server_->Port()));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    RawConnection newcomer(server_->Port());
    ASSERT_TRUE(newcomer.Send(FilterRequest(sample::AllPartsFilterId(), true)));
    EXPECT_EQ(StatusOf(newcomer.ReadAll()), 200);
  }
  int closed = 0;
  for (auto& c : idle) closed += c->ClosedByServer();
  // Each newcomer asks to be closed after its answer and so gives its place back. One idle
  // connection may be all that has to go, however many newcomers follow.
  EXPECT_GE(closed, 1);
  EXPECT_FALSE(busy.ClosedByServer());
  // Completes the request begun at the start. A 200 shows that the server kept not only the
  // connection but also the part already received.
  busy.Send("Host: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(busy.ReadAll()), 200);
}

// A slowloris: one client holds thousands of half-sent requests from 127.0.0.1. A newcomer from
// the same address is served all the same, with the defaults (the attacker's slowest requests
// make room under the bound of one address), and so is one when the bound of all connections
// is the one reached.
TEST_F(ServingTest, HalfSentRequestsMakeRoomForNewcomers) {
  struct Case {
    const char* what;
    std::size_t connections;  // the server's bound
    int attack;               // the attacker's half-sent requests
  };
  const Case cases[] = {
      {"the defaults", ServerOptions().connections, 4100},
      {"the bound of all connections", 64, 100},
  };
  // Both ends of each connection are in this process.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 9000) GTEST_SKIP() << "too few file descriptors: " << limit.rlim_cur;
  const std::string filter =
      "/resources/FilterBIAPI/Filter/getFilterFromId?filterId=" + sample::AllPartsFilterId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.reset();
    ServerOptions options;
    options.connections = c.connections;
    Start(options);
    std::vector<std::unique_ptr<RawConnection>> attack;
    for (int i = 0; i < c.attack; ++i) {
      attack.push_back(std::make_unique<RawConnection>(server_->Port(), 5));
      attack.back()->Send("GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=");
    }
    // Long enough for the attacker's requests to count as stalled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const auto res = Client().Get(filter);
      ASSERT_TRUE(res) << "refused while half-sent requests held the connections";
      EXPECT_EQ(res->status, 200);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int closed = 0;
    for (auto& a : attack) closed += a->Closed();
    EXPECT_GE(closed, 3);
  }
}

// The headers must come within a deadline of their own, well below the whole request's; the
// body may take longer.
TEST_F(ServingTest, TheHeadersHaveADeadlineOfTheirOwn) {
  ServerOptions options;
  options.headersDeadline = std::chrono::milliseconds(400);
  Start(options);
  RawConnection trickled(server_->Port());
  ASSERT_TRUE(
      trickled.Send("GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=X HTTP/1.1\r\n"));
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> closed{false};
  std::thread trickle([&] {
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      if (!trickled.Send("X-A: b\r\n")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_EQ(trickled.ReadAll(), "");  // closed, unanswered
  closed = true;
  trickle.join();
  // Far below the request's 30 s; what it catches is the headers waiting for that one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  const std::string body = R"({"physicalids":[")" + sample::RootId() + R"("]})";
  RawConnection slowBody(server_->Port());
  ASSERT_TRUE(slowBody.Send(
      "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n"));
  for (const char ch : body.substr(0, 8)) {
    ASSERT_TRUE(slowBody.Send(std::string(1, ch)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(slowBody.Send(body.substr(8)));
  EXPECT_EQ(StatusOf(slowBody.ReadAll()), 200);
}

TEST_F(ServingTest, PipelinedRequestsAreAnsweredInOrder) {
  Start();
  const std::string filters[] = {sample::AllPartsFilterId(), sample::ElectricalFilterId(),
                                 sample::DriveLayoutFilterId()};
  const std::string ids[] = {sample::RootId(), sample::ExtPosRootId(), sample::AxisRootId()};
  std::string requests;
  std::vector<std::string> expected;  // an identifier that each answer names
  for (int i = 0; i < 10; ++i) {
    // The two kinds alternate, so neighbouring answers name different identifiers and a swap would
    // be noticed: i = 4 expects ids[1] and i = 5 expects filters[2].
    if (i % 2 == 0) {
      requests += ResolveRequest(ids[i % 3]);
      expected.push_back(ids[i % 3]);
    } else {
      requests += FilterRequest(filters[i % 3], i == 9);  // the last one ends the connection
      expected.push_back(filters[i % 3]);
    }
  }
  RawConnection connection(server_->Port());
  // All ten requests go out before anything is read, so the server may find several of them in one
  // read.
  ASSERT_TRUE(connection.Send(requests));
  const std::vector<ParsedAnswer> answers = ParseAnswers(connection.ReadAll());
  // An ASSERT, because the loop below uses the index of each answer for `expected` too.
  ASSERT_EQ(answers.size(), 10u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].status, 200);
    EXPECT_NE(answers[i].body.find(expected[i]), std::string::npos) << answers[i].body;
  }
}

TEST_F(ServingTest, ARequestFollowedByAHalfCloseIsAnswered) {
  Start();
  for (const std::string& request :
       {FilterRequest(sample::AllPartsFilterId()), ResolveRequest(sample::RootId())}) {
    RawConnection connection(server_->Port());
    ASSERT_TRUE(connection.Send(request));
    // Neither request asks for the connection to be closed. The end of input must not make the
    // server drop a request that has already arrived whole.
    connection.ShutdownWrite();
    const std::vector<ParsedAnswer> answers = ParseAnswers(connection.ReadAll());
    ASSERT_EQ(answers.size(), 1u) << request;
    EXPECT_EQ(answers[0].status, 200);
  }
}

// libcurl asks before it sends a large body: the server says to go on rather than let it wait.
TEST_F(ServingTest, AClientThatExpectsToContinueIsToldTo) {
  Start();
  const std::string body = R"({"physicalids":[")" + sample::RootId() + R"("]})";
  RawConnection connection(server_->Port(), 5);
  ASSERT_TRUE(connection.Send(
      "POST /resources/platform/objects/resolve HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n"));
  std::string text;
  while (text.find("\r\n\r\n") == std::string::npos && connection.ReadSome(text)) {
  }
  // Exactly the interim answer and nothing behind it: no final status may come before the body. As
  // it has been read here, the ReadAll below starts at the real status line.
  EXPECT_EQ(text, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.Send(body));
  EXPECT_EQ(StatusOf(connection.ReadAll()), 200);
}

TEST_F(ServingTest, TheExpandsOfOneRequestAreCapped) {
  Start();
  auto batch = [](std::size_t count) {
    json::array expands;
    for (std::size_t i = 0; i < count; ++i) {
      expands.push_back(json::object{{"root", {{"physical_id", sample::RootId()}}},
                                     {"parameters", {{"limit_max_path", 1}}}});
    }
    return json::serialize(json::object{{"batch", {{"expands", expands}}}});
  };
  advfilter_test::TestClient client = Client();
  const auto within = client.Post(kExpandPath, batch(100), "application/json");
  ASSERT_TRUE(within);
  EXPECT_EQ(within->status, 200);
  const auto beyond = client.Post(kExpandPath, batch(101), "application/json");
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 400);
  EXPECT_NE(json::parse(beyond->body).at("error").as_string().find("100"), std::string::npos);
}

// What a request holds that is not UTF-8 comes back as U+FFFD in the server's own answers, one
// for each longest start of a sequence that goes wrong.
TEST_F(ServingTest, AnswersAreUtf8WhateverTheRequestHeld) {
  Start();
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* query;  // percent-encoded
    std::string echoed;
  };
  const Case cases[] = {
      {"A%FFZ", "A" + r + "Z"},
      {"%C3%28", r + "("},
      {"%C3%A9", "\xC3\xA9"},           // a valid one stays
      {"%E0%80%AF", r + r + r},         // overlong
      {"%ED%A0%80", r + r + r},         // a surrogate
      {"%F4%90%80%80", r + r + r + r},  // above U+10FFFF
      {"x%E2%82", "x" + r},             // cut at the end
      {"%F0%9F%98%80%F0%9F", "\xF0\x9F\x98\x80" + r},
  };
  advfilter_test::TestClient client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto res = client.Get(
        std::string("/resources/FilterBIAPI/Filter/getFilterFromId?filterId=") + c.query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    boost::system::error_code ec;
    const json::value body = json::parse(res->body, ec);  // refuses what is not UTF-8
    ASSERT_FALSE(ec) << res->body;
    EXPECT_EQ(body.at("error").as_string(), "no filter \"" + c.echoed + "\"");
  }
}

// A generated product whose whole expand walks 100,000 objects and answers some 30 MB, made
// once for the tests that need long walks or large answers.
class GeneratedProductTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new advfilter_test::TempDir;
    made_ = new GeneratedDatabase(
        GenerateDatabase(folder_->File("product.db"), {100000, 10, 5, 0.1, {}}));
  }
  static void TearDownTestSuite() {
    delete made_;
    delete folder_;
  }
  void Start(ServerOptions options) {
    options.database = folder_->File("product.db");
    server_ = std::make_unique<ReferenceServer>(options);
    server_->Start();
  }
  // The expand of the whole product with its paths, `times` over in one request.
  static std::string ExpandRequest(int times = 1) {
    json::array expands;
    for (int i = 0; i < times; ++i) {
      expands.push_back(json::object{{"root", {{"physical_id", made_->rootId}}}});
    }
    const std::string body =
        json::serialize(json::object{{"batch", {{"expands", expands}}},
                                     {"outputs", {{"format", "entity_relation_occurrence"}}}});
    return std::string("POST ") + kExpandPath + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  // A request that must not wait behind the expands: the filters of the product's root.
  static std::string FiltersRequest() {
    const std::string body = "[\"" + made_->rootId + "\"]";
    return "POST /resources/FilterBIAPI/Filter/retrieveFiltersForRoots HTTP/1.1\r\nHost: x\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Whether `request` is answered 200 within a second, on a connection of its own.
  bool ServedWithinASecond(const std::string& request) const {
    RawConnection client(server_->Port(), 1);
    if (!client.Send(request)) return false;
    const std::vector<ParsedAnswer> answers = ParseAnswers(client.ReadAll());
    return answers.size() == 1 && answers[0].status == 200;
  }
  static std::size_t Threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
      ++n;
    }
    return n;
  }

  static advfilter_test::TempDir* folder_;
  static GeneratedDatabase* made_;
  std::unique_ptr<ReferenceServer> server_;
};
advfilter_test::TempDir* GeneratedProductTest::folder_ = nullptr;
GeneratedDatabase* GeneratedProductTest::made_ = nullptr;

// A thousand clients that send the expand and close at once, 50 at a time: their walks are
// dropped, so that another client's expand, and the filters of a root, are served at once while
// they come. (Each asks the product walked 20 times: walked all the same, they would keep every
// worker of the expands busy for seconds.)
TEST_F(GeneratedProductTest, TheWorkOfClientsThatLeftIsDropped) {
  ServerOptions options;
  options.workers = 4;
  Start(options);
  std::atomic<int> sent{0};
  std::thread abandon([&] {
    const std::string request = ExpandRequest(20);
    for (int wave = 0; wave < 20; ++wave) {
      std::vector<std::unique_ptr<RawConnection>> clients;
      for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server_->Port()));
        clients.back()->Send(request);
      }
      sent += 50;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The paths of one expand, limited so that its own walk is short.
  const std::string body = json::serialize(
      json::object{{"batch",
                    {{"expands", json::array{{{"root", {{"physical_id", made_->rootId}}},
                                              {"parameters", {{"limit_max_path", 10}}}}}}}},
                   {"outputs", {{"format", "entity_relation_occurrence"}}}});
  const std::string expand = std::string("POST ") + kExpandPath +
                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
  while (sent < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(ServedWithinASecond(expand)) << "an expand waited behind abandoned ones";
    EXPECT_TRUE(ServedWithinASecond(FiltersRequest())) << "filters waited behind expands";
  }
  abandon.join();
  EXPECT_TRUE(ServedWithinASecond(expand)) << "once they all came";
}

// Clients that send the whole expand and never read the answer: they hold their answers'
// pieces, not a thread each, and another client is served at once.
TEST_F(GeneratedProductTest, ClientsThatDoNotReadHoldNoThreadEach) {
  ServerOptions options;
  options.workers = 2;
  Start(options);
  const std::size_t before = Threads();
  // A quarter of the requests walk the product a hundred times before their answer begins.
  constexpr int kUnread = 80;
  std::vector<std::unique_ptr<RawConnection>> unread;
  for (int i = 0; i < kUnread; ++i) {
    unread.push_back(std::make_unique<RawConnection>(server_->Port(), 30, 4096));
    ASSERT_TRUE(unread.back()->Send(ExpandRequest(i % 4 == 0 ? 100 : 1)));
  }
  // While their walks run, and once their answers wait.
  EXPECT_TRUE(ServedWithinASecond(FiltersRequest())) << "filters waited behind expands";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(ServedWithinASecond(FiltersRequest()));
  // The workers of the heavy requests and the answers written ahead, each at most as many as
  // the machine runs threads at once; none per connection.
  const std::size_t hardware = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_LE(Threads(), before + 2 * hardware) << kUnread << " answers not read";
}

// When the connections run short, the one to close is never one being served, however long it
// has been served (a large answer to a client that reads slowly), and among the half-sent
// requests the one that sends the fewest bytes a second goes first.
TEST_F(GeneratedProductTest, EvictionSparesTheServedAndClosesTheSlowestFirst) {
  ServerOptions options;
  options.connections = 3;
  Start(options);
  RawConnection served(server_->Port(), 30, 4096);
  ASSERT_TRUE(served.Send(ExpandRequest()));  // its answer waits for it to read
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string start =
      "GET /resources/FilterBIAPI/Filter/getFilterFromId?filterId=" + made_->filterId +
      " HTTP/1.1\r\nHost: x\r\n";
  RawConnection stalled(server_->Port());
  ASSERT_TRUE(stalled.Send(start + "X-Pad: " + std::string(200, 'p') + "\r\n"));
  RawConnection trickling(server_->Port());
  ASSERT_TRUE(trickling.Send(start + "X-Pad: " + std::string(1000, 'p') + "\r\n"));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int line = 0; !done && line < 100; ++line) {
      trickling.Send("X-A: " + std::to_string(line) + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // All settled: the one served sends nothing now, the stalled one sent less than the other.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(ServedWithinASecond(FiltersRequest())) << "the newcomer was not let in";
  EXPECT_TRUE(stalled.ClosedByServer()) << "the slowest half-sent request was kept";
  EXPECT_FALSE(trickling.Closed()) << "a faster half-sent request was closed first";
  done = true;
  trickle.join();
  // The faster one is answered once it ends its request (well within its headers' deadline).
  trickling.Send("Connection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(trickling.ReadAll().substr(0, 12)), 200);
  // The answer being served went on whole.
  const std::vector<ParsedAnswer> answers = ParseAnswers(served.ReadAll());
  ASSERT_EQ(answers.size(), 1u) << "the answer being served was cut";
  EXPECT_EQ(answers[0].status, 200);
  boost::system::error_code ec;
  const json::value doc = json::parse(answers[0].body, ec);
  ASSERT_FALSE(ec) << answers[0].body.size() << " bytes";
  EXPECT_EQ(doc.at("partial"), false);
  EXPECT_GT(doc.at("expands").at(0).at("paths").to_number<std::size_t>(), made_->objects);
}

TEST(ReferenceServerDatabase, RefusesADatabaseWithoutSchemaOrContent) {
  advfilter_test::TempDir folder;
  // Turns the outcome into text: the message of the exception, or "accepted". The constructor
  // alone has to refuse, as Start is never called.
  auto refusal = [](const std::string& path) -> std::string {
    try {
      ReferenceServer server({path, "127.0.0.1", 0, false});
      return "accepted";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  { Database schemaOnly(folder.File("empty.db")); }
  // The file was closed at the end of its block. It has the tables but no rows, so the complaint
  // is about content, not about the schema.
  EXPECT_NE(refusal(folder.File("empty.db")).find("holds no objects"), std::string::npos);
  {
    Database noFilters(folder.File("nofilter.db"));
    noFilters.AddObject({"A", "Assembly", "A", {}});
  }
  EXPECT_NE(refusal(folder.File("nofilter.db")).find("holds no filters"), std::string::npos);
  {
    // Has a filled table called objects, so neither the name of that table nor its row is enough
    // to be accepted.
    sqlite3* other = nullptr;  // some other program's database
    ASSERT_EQ(sqlite3_open(folder.File("other.db").c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE objects (x); INSERT INTO objects VALUES (1)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_NE(refusal(folder.File("other.db")).find("has no table object_types"), std::string::npos);
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the server opens it.
  std::ofstream(folder.File("text.db")) << "not a database at all, but long enough to be read";
  EXPECT_NE(refusal(folder.File("text.db")).find("text.db"), std::string::npos);
  EXPECT_EQ(refusal(folder.File("text.db")).find("accepted"), std::string::npos);
  CreateSampleDatabase(folder.File("sample.db"));
  // The counterpart to the refusals: a complete database passes the same checks.
  EXPECT_EQ(refusal(folder.File("sample.db")), "accepted");
}

TEST(ReferenceServerDatabase, ACreationThatFailsLeavesNoDatabase) {
  advfilter_test::TempDir folder;
  const std::string path = folder.File("new.db");
  // Throws after a row has been added, so there is work to undo. The exception must also reach the
  // caller unchanged in type.
  EXPECT_THROW(CreateDatabaseFile(path,
                                  [](Database& db) {
                                    db.AddObject({"A", "Assembly", "A", {}});
                                    throw DatabaseError("stopped halfway");
                                  }),
               DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(path));
  std::size_t left = 0;
  // Counts everything in the folder, which also finds leftovers under another name, such as a
  // temporary or journal file.
  for (const auto& entry : std::filesystem::directory_iterator(folder.File(""))) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 0u);
  // The failed attempt does not block the path for a new one. Once the database exists, a second
  // creation throws.
  CreateSampleDatabase(path);
  EXPECT_THROW(CreateSampleDatabase(path), DatabaseError);
}

}  // namespace
}  // namespace refserver
