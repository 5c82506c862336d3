// The record of HTTP exchanges that hosts show: what each request of a recording thread did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/host.h"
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

}  // namespace
