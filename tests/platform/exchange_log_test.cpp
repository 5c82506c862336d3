// The record of HTTP exchanges that hosts show: what each request of a recording thread did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/test_seams.h"
#include "platform/transport/http_client.h"
#include "platform/transport/resolution.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

void Get(const std::string& url) {
  VakHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  client.Get(url.c_str(), 1, &answer, nullptr, nullptr);
  std::free(answer);
}

void Post(const std::string& url, const std::string& body) {
  VakHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  int length = 0;
  client.Post(url.c_str(), 1, body.c_str(), static_cast<int>(body.size()), 7, &length, &answer,
              nullptr);
  std::free(answer);
}

class ExchangeLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vakhost::RecordHttpExchanges(false);
    vakhost::RemoveSessionArgument("Url");
  }
  FixtureServer server;
};

TEST_F(ExchangeLogTest, RecordsEachRequestOfTheRecordingThread) {
  server.Answer("GET", "/ok", Reply{200, "hello"});
  Reply partial{200, "{}"};
  partial.headers = {{"X-Advfilter-Partial", "limit_timeout"}};
  server.Answer("POST", "/partial", partial);
  server.Answer("GET", "/missing", Reply{404, R"({"error":"no such thing"})"});

  Get(server.Url() + "/ok");  // not recording yet
  vakhost::RecordHttpExchanges(true);
  const std::string credentials =
      "http://someone:secret@127.0.0.1:" + std::to_string(server.Port());
  Get(credentials + "/ok?x=1");
  Post(server.Url() + "/partial", "0123456789");
  Get(server.Url() + "/missing");
  Get("http://127.0.0.1:1/refused");
  // Another thread's requests are its own.
  std::thread([&] { Get(server.Url() + "/ok"); }).join();

  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_EQ(log.size(), 4u);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].url, base + "/ok?x=1");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_GT(log[0].bytesReceived, 0);  // as it came: the server may compress it
  EXPECT_EQ(log[0].bodyStart, "");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].bytesSent, 10);
  EXPECT_EQ(log[1].partial, "limit_timeout");
  EXPECT_EQ(log[2].status, 404);
  EXPECT_EQ(log[2].bodyStart, R"({"error":"no such thing"})");
  EXPECT_EQ(log[3].status, 0);
  EXPECT_EQ(log[3].outcome.end, VakHttpEnd::kRefused);
  EXPECT_NE(log[3].transportError, "");
  for (const auto& e : log) EXPECT_FALSE(e.resolution);

  vakhost::RecordHttpExchanges(false);
  Get(server.Url() + "/ok");
  EXPECT_TRUE(vakhost::RecordedHttpExchanges().empty());
}

TEST_F(ExchangeLogTest, ResolutionRequestsSayWhatTheyAsked) {
  server.ServeResolution({{"A", {"T", "a"}}});
  vakhost::RecordHttpExchanges(true);
  VakPLMIDTable table;
  VakPLMID_Any key;
  for (const char* id : {"A", "B"}) {
    key.FromString(VakUnicodeString(id));
    table.Insert(key, VakPLMID_Null);
  }
  // Without a "Url" nothing is sent, and the record says why.
  EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  vakhost::SetSessionArgument("Url", server.Url());
  EXPECT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);

  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].resolution);
  EXPECT_EQ(log[0].asked, 2);
  EXPECT_EQ(log[0].status, 0);
  EXPECT_NE(log[0].transportError, "");
  EXPECT_TRUE(log[1].resolution);
  EXPECT_EQ(log[1].asked, 2);
  EXPECT_EQ(log[1].resolved, 1);
  EXPECT_EQ(log[1].status, 200);
}

// URLs are shown without user name and password, as the URL parser reads them; a text that it
// cannot read and that may hold them is not shown at all.
TEST(UrlForDisplayTest, CredentialsNeverShow) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/a?b=1#c", "http://127.0.0.1:8080/a?b=1#c"},
      {"http://user:pw@127.0.0.1:8080/a?b=1", "http://127.0.0.1:8080/a?b=1"},
      {"https://user@example.com/x", "https://example.com/x"},
      {"http://user:p%40ss%2Fw@h:1/r", "http://h:1/r"},
      {"http://user:pw;auth=NTLM@h/r", "http://h/r"},
      {"http://admin:pa/ss@h/r", "(a URL that cannot be read)"},
      {"http://admin:pa?ss@h/r", "(a URL that cannot be read)"},
      {"http://admin:pa#ss@h/r", "(a URL that cannot be read)"},
      {"/resources/x?filterId=F", "/resources/x?filterId=F"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VakHttpUrlForDisplay(c.url), c.shown) << c.url;
}

// The start of an error body is valid UTF-8: cut before a character that does not fit, invalid
// bytes replaced by U+FFFD.
TEST_F(ExchangeLogTest, ErrorBodyStartIsUtf8) {
  const std::string a2047(2047, 'a');
  struct Case {
    std::string body;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {a2047 + "\xC3\xA9", a2047},  // a 2-byte character across the cut
      {std::string(2046, 'a') + "\xE2\x82\xAC", std::string(2046, 'a')},
      {std::string(2045, 'a') + "\xF0\x9F\x98\x80z", std::string(2045, 'a')},
      {"ok \xFF\xFE end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"\xC0\xAF \xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  vakhost::RecordHttpExchanges(true);
  for (const Case& c : cases) {
    server.Answer("GET", "/bad", Reply{500, c.body, "text/plain"});
    Get(server.Url() + "/bad");
  }
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(log[i].bodyStart, cases[i].kept) << i;
}

// The stand-in's answers are exchanges like the network's.
TEST(StandInExchangeTest, StandInAnswersAreRecorded) {
  vakhost::SetHttpStandIn([](const vakhost::StandInRequest& r, vakhost::StandInReply& reply) {
    if (r.url.find("/gone") != std::string::npos) return -1;
    reply.status = r.url.find("/missing") != std::string::npos ? 404 : 200;
    reply.body = reply.status == 200 ? "{}" : R"({"error":"no filter \"X\""})";
    if (r.post) reply.headers = {{"X-Advfilter-Partial", "limit_timeout"}};
    return 0;
  });
  vakhost::RecordHttpExchanges(true);
  Get("http://u:secret@stand-in.invalid/ok");
  Post("http://stand-in.invalid/post", "0123");
  Get("http://stand-in.invalid/missing");
  Get("http://stand-in.invalid/gone");
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  vakhost::SetHttpStandIn({});
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].url, "http://stand-in.invalid/ok");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[0].bytesReceived, 2);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].bytesSent, 4);
  EXPECT_EQ(log[1].partial, "limit_timeout");
  EXPECT_EQ(log[2].status, 404);
  EXPECT_EQ(log[2].bodyStart, R"({"error":"no filter \"X\""})");
  EXPECT_EQ(log[3].outcome.end, VakHttpEnd::kStandInFailed);
  EXPECT_EQ(log[3].status, 0);
  EXPECT_NE(log[3].transportError, "");
}

// The host's observer hears of every transfer, from the network or the stand-in, with the
// answer as it came and the URL without credentials.
TEST_F(ExchangeLogTest, ObserverHearsOfEveryTransfer) {
  server.Answer("POST", "/echo", [](const advfilter_test::RecordedRequest& r) {
    return Reply{200, "got " + r.body};
  });
  struct Heard {
    std::string method, url, request, answer;
    long status;
  };
  std::vector<Heard> heard;
  vakhost::TransferObserver observer;
  observer.done = [&heard](const vakhost::TransferDone& d) {
    heard.push_back({std::string(d.method), std::string(d.url), std::string(d.requestBody),
                     std::string(d.answer), d.status});
  };
  vakhost::SetTransferObserver(std::move(observer));
  Post("http://u:secret@127.0.0.1:" + std::to_string(server.Port()) + "/echo", "one");
  vakhost::SetHttpStandIn([](const vakhost::StandInRequest& r, vakhost::StandInReply& reply) {
    reply.body = "stood in for " + r.body;
    return 0;
  });
  Post("http://stand-in.invalid/x", "two");
  vakhost::SetHttpStandIn({});
  vakhost::SetTransferObserver({});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].url, server.Url() + "/echo");
  EXPECT_EQ(heard[0].request, "one");
  EXPECT_EQ(heard[0].answer, "got one");
  EXPECT_EQ(heard[0].status, 200);
  EXPECT_EQ(heard[1].method, "POST");
  EXPECT_EQ(heard[1].answer, "stood in for two");
}

}  // namespace
