// The HTTP client's owned form against real sockets: how each request ends, the answer with the
// length that arrived, answers compressed without being asked, the body handed piece by piece,
// and the record of every attempt.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/transport/http_client.h"
#include "tests/support/fixture_server.h"
#include "tests/support/gzip_text.h"
#include "tests/support/socket_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::GzipText;
using advfilter_test::Reply;
using advfilter_test::SocketServer;

const char kPlain[] = R"({"results":[]})";

// kPlain compressed by brotli and by zstd.
const std::string kBrotli("\x8b\x06\x80{\"results\":[]}\x03", 18);
const std::string kZstd("\x28\xb5\x2f\xfd\x24\x0e\x71\x00\x00{\"results\":[]}\xa6\xce\x7b\xbc", 27);

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { vakhost::RecordHttpExchanges(true); }
  void TearDown() override {
    vakhost::SetHttpSettings({});
    vakhost::RecordHttpExchanges(false);
  }
  static VakHttpReply Get(const std::string& url) {
    VakHttpClient client(nullptr, 1, 1);
    return client.Get(url);
  }
  FixtureServer server;
};

TEST_F(HttpTransportTest, EachEndHasItsOutcome) {
  server.Answer("GET", "/ok", Reply{200, "hello"});
  server.Answer("GET", "/missing", Reply{404, R"({"error":"no"})"});
  server.Answer("GET", "/slow", Reply{200, "late", "application/json", 2000});
  server.Answer("GET", "/big", Reply{200, std::string(5000, 'x')});
  // An answer that announces more than it sends, and a connection closed without an answer.
  SocketServer raw([](SocketServer&, int fd, int connection) {
    std::string request;
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1) {
      request += byte;
      if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    if (request.find("/cut") != std::string::npos) {
      SocketServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    }
    (void)connection;
  });
  vakhost::HttpSettings settings;
  settings.totalTimeoutMs = 600;
  settings.maxBodyBytes = 4096;
  vakhost::SetHttpSettings(settings);

  struct Case {
    std::string url;
    VakHttpEnd end;
    long status;
  };
  const std::vector<Case> cases = {
      {server.Url() + "/ok", VakHttpEnd::kCompleted, 200},
      {server.Url() + "/missing", VakHttpEnd::kCompleted, 404},
      {server.Url() + "/slow", VakHttpEnd::kTimedOut, 0},
      {server.Url() + "/big", VakHttpEnd::kTooLarge, 0},
      {"http://127.0.0.1:1/refused", VakHttpEnd::kRefused, 0},
      {"file:///etc/hostname", VakHttpEnd::kSchemeRefused, 0},
      {raw.Url() + "/cut", VakHttpEnd::kCutShort, 0},
      {raw.Url() + "/nothing", VakHttpEnd::kNoAnswer, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const VakHttpReply reply = Get(c.url);
    EXPECT_EQ(VakHttpEndName(reply.outcome.end), std::string(VakHttpEndName(c.end)));
    EXPECT_EQ(reply.outcome.status, c.status);
    EXPECT_EQ(static_cast<bool>(reply.answer), c.end == VakHttpEnd::kCompleted && c.status == 200);
    if (c.end == VakHttpEnd::kTooLarge) {
      EXPECT_EQ(reply.outcome.limit, 4096u);
    }
  }
  // The record says the same, in the platform's words.
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(log[i].outcome.end, cases[i].end) << cases[i].url;
    EXPECT_EQ(log[i].transportError.empty(), cases[i].end == VakHttpEnd::kCompleted);
  }
  EXPECT_EQ(log[3].transportError,
            "the answer is larger than the answer limit of 4 KiB (4096 bytes)");

  // The platform's signature: an answer only for a complete success, a negative result for
  // every other end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    VakHttpClient client(nullptr, 1, 1);
    char* buffer = nullptr;
    const int rc = client.Get(c.url.c_str(), 1, &buffer, nullptr, nullptr);
    const bool answered = c.end == VakHttpEnd::kCompleted && c.status == 200;
    EXPECT_EQ(buffer != nullptr, answered);
    EXPECT_EQ(rc >= 0, answered);
    std::free(buffer);
  }
}

// The answer is the bytes that arrived, a NUL among them; the platform's signature gives the
// same bytes and their length.
TEST_F(HttpTransportTest, AnswerKeepsItsLength) {
  const std::string body("{\"results\":[]}\0{garbage", 23);
  server.Answer("GET", "/nul", Reply{200, body});
  const VakHttpReply reply = Get(server.Url() + "/nul");
  ASSERT_TRUE(reply.outcome.Answered());
  EXPECT_EQ(reply.answer.view(), body);

  VakHttpClient client(nullptr, 1, 1);
  char* buffer = nullptr;
  int length = 0;
  ASSERT_GE(client.Get((server.Url() + "/nul").c_str(), 1, &buffer, &length, nullptr), 0);
  VakHttpAnswer owned(buffer, static_cast<std::size_t>(length));
  EXPECT_EQ(owned.view(), body);
}

TEST_F(HttpTransportTest, CompressedAnswersNotAskedForFail) {
  struct Case {
    const char* encoding;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"gzip", GzipText(kPlain)}, {"br", kBrotli}, {"zstd", kZstd}, {"deflate", GzipText(kPlain)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    Reply reply{200, c.body};
    reply.headers = {{"Content-Encoding", c.encoding}};
    server.Answer("GET", "/packed", reply);
    server.ClearRequests();
    const VakHttpReply r = Get(server.Url() + "/packed");
    EXPECT_EQ(r.outcome.end, VakHttpEnd::kUnaskedEncoding);
    EXPECT_EQ(r.outcome.encoding, c.encoding);
    EXPECT_FALSE(r.answer);
    ASSERT_EQ(server.Requests("/packed").size(), 1u);
    EXPECT_EQ(server.Requests("/packed")[0].Header("Accept-Encoding"), "identity");
  }
  // "identity" is no encoding.
  Reply plain{200, kPlain};
  plain.headers = {{"Content-Encoding", "identity"}};
  server.Answer("GET", "/plain", plain);
  EXPECT_EQ(Get(server.Url() + "/plain").answer.view(), kPlain);
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].transportError,
            "the answer came compressed (Content-Encoding: gzip), which the client did not ask "
            "for");
}

// Asked for, a compressed answer is taken whole and in a coding asked for: a gzip followed by
// anything (a second member, other bytes) or cut before its trailer, a corrupt stream, a coding
// not asked for are refused with what is wrong; a zstd answer of two frames is whole.
TEST_F(HttpTransportTest, CompressedAnswersAskedForAreWholeAndOfACodingAsked) {
  const std::string gzip = GzipText(kPlain);
  std::string corrupt = gzip;
  corrupt[gzip.size() / 2] = static_cast<char>(corrupt[gzip.size() / 2] ^ 0x55);
  struct Case {
    const char* what;
    const char* encoding;
    std::string body;
    VakHttpEnd end;
    const char* detail;  // the start of what the outcome says, for a refusal
  };
  const std::vector<Case> cases = {
      {"gzip", "gzip", gzip, VakHttpEnd::kCompleted, ""},
      {"gzip in capitals", " GZIP ", gzip, VakHttpEnd::kCompleted, ""},
      {"zstd", "zstd", kZstd, VakHttpEnd::kCompleted, ""},
      {"two members", "gzip", gzip + gzip, VakHttpEnd::kFailed,
       "the answer's gzip stream is followed by "},
      {"bytes after it", "gzip", gzip + "junk", VakHttpEnd::kFailed,
       "the answer's gzip stream is followed by 4 bytes more (a second gzip member, or bytes "
       "after it)"},
      {"no trailer", "gzip", gzip.substr(0, gzip.size() - 8), VakHttpEnd::kCutShort,
       "the answer's gzip stream stops short of its end (its 8-byte trailer missing or cut)"},
      {"half of it", "gzip", gzip.substr(0, gzip.size() / 2), VakHttpEnd::kCutShort,
       "the answer's gzip stream stops short of its end"},
      {"corrupt", "gzip", corrupt, VakHttpEnd::kFailed, "the answer's gzip stream is corrupt"},
      {"zstd cut", "zstd", kZstd.substr(0, kZstd.size() - 4), VakHttpEnd::kCutShort,
       "the answer's zstd stream stops short of the end of its frame"},
      {"brotli", "br", kBrotli, VakHttpEnd::kUnaskedEncoding, ""},
      {"deflate", "deflate", gzip, VakHttpEnd::kUnaskedEncoding, ""},
      {"x-gzip", "x-gzip", gzip, VakHttpEnd::kUnaskedEncoding, ""},
      {"two codings", "gzip, gzip", GzipText(gzip), VakHttpEnd::kUnaskedEncoding, ""},
  };
  vakhost::HttpSettings settings;
  settings.acceptEncoding = "gzip, zstd";
  vakhost::SetHttpSettings(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply{200, c.body};
    reply.headers = {{"Content-Encoding", c.encoding}};
    server.Answer("GET", "/packed", reply);
    server.ClearRequests();
    const VakHttpReply r = Get(server.Url() + "/packed");
    ASSERT_EQ(server.Requests("/packed").size(), 1u);
    EXPECT_EQ(server.Requests("/packed")[0].Header("Accept-Encoding"), "gzip, zstd");
    EXPECT_EQ(r.outcome.end, c.end) << VakHttpOutcomeText(r.outcome);
    if (c.end == VakHttpEnd::kCompleted) {
      EXPECT_EQ(r.answer.view(), kPlain);
      continue;
    }
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.outcome.detail.rfind(c.detail, 0), 0u) << r.outcome.detail;
    if (c.end == VakHttpEnd::kUnaskedEncoding) {
      EXPECT_EQ(r.outcome.encoding, c.encoding);
    }
  }
  // Two zstd frames one after the other are one answer.
  Reply frames{200, kZstd + kZstd};
  frames.headers = {{"Content-Encoding", "zstd"}};
  server.Answer("GET", "/frames", frames);
  EXPECT_EQ(Get(server.Url() + "/frames").answer.view(), std::string(kPlain) + kPlain);
}

// Asked for, a compressed answer is inflated, but only so far: past the ratio to the bytes that
// came, or past the answer limit, it stops.
TEST_F(HttpTransportTest, InflationAskedForIsBounded) {
  const std::string modest = std::string(R"({"results":[)") + std::string(200000, ' ') + "]}";
  const std::string bomb(64u << 20, ' ');  // 64 MiB of blanks: about 64 KB of gzip
  Reply small{200, GzipText(modest)};
  small.headers = {{"Content-Encoding", "gzip"}};
  Reply large{200, GzipText(bomb)};
  large.headers = {{"Content-Encoding", "gzip"}};
  server.Answer("GET", "/modest", small);
  server.Answer("GET", "/bomb", large);
  vakhost::HttpSettings settings;
  settings.acceptEncoding = "gzip";
  vakhost::SetHttpSettings(settings);

  const VakHttpReply ok = Get(server.Url() + "/modest");
  ASSERT_TRUE(ok.outcome.Answered()) << VakHttpOutcomeText(ok.outcome);
  EXPECT_EQ(ok.answer.view(), modest);
  const VakHttpReply stopped = Get(server.Url() + "/bomb");
  EXPECT_EQ(stopped.outcome.end, VakHttpEnd::kInflatesTooMuch);
  EXPECT_LT(stopped.outcome.limit, bomb.size());

  settings.maxInflation = 1e9;
  settings.maxBodyBytes = 1u << 20;
  vakhost::SetHttpSettings(settings);
  const VakHttpReply limited = Get(server.Url() + "/bomb");
  EXPECT_EQ(limited.outcome.end, VakHttpEnd::kTooLarge);
  EXPECT_EQ(limited.outcome.limit, 1u << 20);
}

// A header past what the client takes is named as such, not as a lack of memory.
// A header line larger than an HTTP stack sends, so written as raw bytes.
TEST_F(HttpTransportTest, OversizedHeaderIsNamed) {
  SocketServer raw([](SocketServer& self, int fd, int) {
    if (!self.ReadRequest(fd)) return;
    SocketServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Huge: " +
                                std::string(200 * 1024, 'h') + "\r\nContent-Length: " +
                                std::to_string(sizeof kPlain - 1) + "\r\n\r\n" + kPlain);
  });
  const VakHttpReply r = Get(raw.Url() + "/huge");
  EXPECT_EQ(r.outcome.end, VakHttpEnd::kHeaderTooLarge) << VakHttpOutcomeText(r.outcome);
  EXPECT_GT(r.outcome.limit, 0u);
}

TEST_F(HttpTransportTest, BodySinkTakesTheAnswerPieceByPiece) {
  std::string body;
  for (int i = 0; body.size() < 3u << 20; ++i) body += std::to_string(i) + ",";
  server.Answer("POST", "/stream", Reply{200, body});
  server.Answer("POST", "/error", Reply{500, R"({"error":"broken"})"});

  std::string received;
  int pieces = 0;
  const VakHttpBodySink sink = [&](std::string_view piece, std::string&) {
    received.append(piece);
    ++pieces;
    return true;
  };
  VakHttpClient client(nullptr, 1, 1);
  const VakHttpReply r = client.Post(server.Url() + "/stream", "{}", &sink);
  ASSERT_TRUE(r.outcome.Answered());
  EXPECT_FALSE(r.answer);  // the sink had it
  EXPECT_EQ(received, body);
  EXPECT_GT(pieces, 1);

  // The limit counts what the sink was given; a sink that stops ends the transfer.
  vakhost::HttpSettings settings;
  settings.maxBodyBytes = 1u << 20;
  vakhost::SetHttpSettings(settings);
  received.clear();
  EXPECT_EQ(client.Post(server.Url() + "/stream", "{}", &sink).outcome.end, VakHttpEnd::kTooLarge);
  EXPECT_LE(received.size(), 1u << 20);
  vakhost::SetHttpSettings({});
  // What the sink says of its stop is the outcome's detail.
  const VakHttpBodySink refusing = [](std::string_view, std::string& why) {
    why = "it had enough";
    return false;
  };
  const VakHttpOutcome stopped = client.Post(server.Url() + "/stream", "{}", &refusing).outcome;
  EXPECT_EQ(stopped.end, VakHttpEnd::kStopped);
  EXPECT_EQ(VakHttpOutcomeText(stopped), "the consumer of the answer stopped it: it had enough");

  // A non-2xx answer is not the sink's: the record keeps its start.
  received.clear();
  const VakHttpReply failed = client.Post(server.Url() + "/error", "{}", &sink);
  EXPECT_EQ(failed.outcome.status, 500);
  EXPECT_EQ(received, "");
  EXPECT_EQ(vakhost::RecordedHttpExchanges().back().bodyStart, R"({"error":"broken"})");
}

// Asked compressed, an answer reaches the sink inflated, in order, while it arrives; a sink that
// stops ends the transfer as it does a plain one, and the limits count the inflated bytes.
TEST_F(HttpTransportTest, BodySinkTakesACompressedAnswerInflated) {
  std::string body;
  for (std::uint64_t i = 0; body.size() < 6u << 20; ++i) {
    body += "{\"n\":" + std::to_string(i * 2654435761u % 1000003u) + "},";  // compresses ~4x
  }
  Reply packed{200, GzipText(body)};
  packed.headers = {{"Content-Encoding", "gzip"}};
  server.Answer("POST", "/packed", packed);
  vakhost::HttpSettings settings;
  settings.acceptEncoding = "gzip";
  vakhost::SetHttpSettings(settings);

  std::string received;
  int pieces = 0;
  int stopAfter = -1;  // pieces; -1: never
  const VakHttpBodySink sink = [&](std::string_view piece, std::string& why) {
    received.append(piece);
    if (++pieces != stopAfter) return true;
    why = "no room for piece " + std::to_string(pieces);
    return false;
  };
  VakHttpClient client(nullptr, 1, 1);
  const VakHttpReply r = client.Post(server.Url() + "/packed", "{}", &sink);
  ASSERT_TRUE(r.outcome.Answered()) << VakHttpOutcomeText(r.outcome);
  EXPECT_FALSE(r.answer);
  EXPECT_EQ(received, body);
  EXPECT_GT(pieces, 1);

  received.clear();
  pieces = 0;
  stopAfter = 2;
  const VakHttpReply stopped = client.Post(server.Url() + "/packed", "{}", &sink);
  EXPECT_EQ(stopped.outcome.end, VakHttpEnd::kStopped);
  EXPECT_EQ(stopped.outcome.detail, "no room for piece 2");
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(received, body.substr(0, received.size()));

  settings.maxBodyBytes = 1u << 20;
  vakhost::SetHttpSettings(settings);
  received.clear();
  pieces = 0;
  stopAfter = -1;
  const VakHttpReply limited = client.Post(server.Url() + "/packed", "{}", &sink);
  EXPECT_EQ(limited.outcome.end, VakHttpEnd::kTooLarge);
  EXPECT_LE(received.size(), 1u << 20);
}

// When the server closes a reused connection without answering, the transport sends the
// request again on a new one: the record holds both attempts, as the server saw them.
TEST_F(HttpTransportTest, RequestSentAgainIsTwoExchanges) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  SocketServer raw([&ok](SocketServer& self, int fd, int connection) {
    if (connection == 0) {
      if (!self.ReadRequest(fd)) return;
      SocketServer::Write(fd, ok);
      self.ReadRequest(fd);  // the next request on this connection is left unanswered
      return;
    }
    while (self.ReadRequest(fd)) SocketServer::Write(fd, ok);
  });
  VakHttpClient client(nullptr, 1, 1);
  EXPECT_TRUE(client.Post(raw.Url() + "/first", R"({"n":1})").outcome.Answered());
  const VakHttpReply second = client.Post(raw.Url() + "/second", R"({"n":2})");
  EXPECT_TRUE(second.outcome.Answered()) << VakHttpOutcomeText(second.outcome);
  EXPECT_EQ(raw.Requests(), 3);
  EXPECT_EQ(raw.Connections(), 2);

  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[1].url, raw.Url() + "/second");
  EXPECT_EQ(log[1].outcome.end, VakHttpEnd::kNoAnswer);
  EXPECT_TRUE(log[1].sentAgain);
  EXPECT_EQ(log[1].status, 0);
  EXPECT_NE(log[1].transportError, "");
  EXPECT_EQ(log[1].bytesSent, 7);
  EXPECT_EQ(log[2].url, raw.Url() + "/second");
  EXPECT_EQ(log[2].status, 200);
  EXPECT_FALSE(log[2].sentAgain);
  EXPECT_EQ(log[2].bytesSent, 7);
}

}  // namespace
