#include "platform/transport/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/data/result.h"
#include "platform/host/test_seams.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

struct Answer {
  int rc = 0;
  int status = 0;
  char* buffer = nullptr;
  std::string Text() const { return buffer ? std::string(buffer) : "<null>"; }
  ~Answer() { std::free(buffer); }
};

class HttpClientTest : public ::testing::Test {
 protected:
  void TearDown() override { vakhost::SetHttpSettings({}); }
  FixtureServer server;
};

TEST_F(HttpClientTest, AnswersOnlyForCompleteSuccess) {
  server.Answer("GET", "/ok", Reply{200, "hello"});
  server.Answer("GET", "/created", Reply{201, "made"});
  server.Answer("GET", "/missing", Reply{404, R"({"error":"no"})"});
  server.Answer("GET", "/broken", Reply{500, "oops"});
  struct Case {
    const char* path;
    bool answered;
    int status;
  };
  for (const Case& c : {Case{"/ok", true, 200}, Case{"/created", true, 201},
                        Case{"/missing", false, 404}, Case{"/broken", false, 500}}) {
    VakHttpClient client(nullptr, 1, 1);
    Answer a;
    int length = -1;
    a.rc = client.Get((server.Url() + c.path).c_str(), 1, &a.buffer, &length, &a.status);
    EXPECT_EQ(a.buffer != nullptr, c.answered) << c.path;
    EXPECT_EQ(a.rc >= 0, c.answered) << c.path;
    EXPECT_EQ(a.status, c.status) << c.path;
    if (a.buffer) {
      EXPECT_EQ(static_cast<int>(std::strlen(a.buffer)), length);
    }
  }
}

TEST_F(HttpClientTest, PostSendsHeadersAndBodyOverOneConnection) {
  server.Answer("POST", "/echo", [](const advfilter_test::RecordedRequest& r) {
    return Reply{200, r.body};
  });
  VakHttpClient client(nullptr, 1, 1);
  EXPECT_GE(client.AddRequestHeaders("Accept: application/json\r\n", 0x40000000u), 0);
  EXPECT_GE(client.AddRequestHeaders("tenant:T1\r\n", 0x40000000u), 0);
  const std::string url = server.Url() + "/echo";
  const char body[] = "{\"a\":1}TRAILING";
  for (int i = 0; i < 2; ++i) {
    Answer a;
    int length = 0;
    a.rc = client.Post(url.c_str(), 1, body, 7, 7, &length, &a.buffer, &a.status);
    EXPECT_EQ(a.Text(), "{\"a\":1}");
  }
  const auto requests = server.Requests("/echo");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("tenant"), "T1");
  EXPECT_FALSE(requests[0].HasHeader("Expect"));
  EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);  // the connection was reused
}

// The clients of a thread share their connections while one of them lives, each sending its own
// headers; once the last one is gone, the next request opens a connection of its own. Answers
// are asked for uncompressed.
TEST_F(HttpClientTest, ClientsOfAThreadShareTheirConnection) {
  server.Answer("GET", "/who", [](const advfilter_test::RecordedRequest& r) {
    return Reply{200, r.Header("X-Client")};
  });
  const std::string url = server.Url() + "/who";
  auto get = [&url](VakHttpClient& client) {
    Answer a;
    a.rc = client.Get(url.c_str(), 1, &a.buffer, nullptr, &a.status);
    return a.Text();
  };
  {
    VakHttpClient first(nullptr, 1, 1);
    first.AddRequestHeaders("X-Client: 1\r\n", 0x40000000u);
    EXPECT_EQ(get(first), "1");
    VakHttpClient second(nullptr, 1, 1);
    second.AddRequestHeaders("X-Client: 2\r\n", 0x40000000u);
    EXPECT_EQ(get(second), "2");
  }
  VakHttpClient third(nullptr, 1, 1);
  EXPECT_EQ(get(third), "");
  const auto requests = server.Requests("/who");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
  EXPECT_NE(requests[1].remotePort, requests[2].remotePort);
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "identity");
}

TEST_F(HttpClientTest, RefusesHeaderInjection) {
  struct Case {
    const char* line;
    bool accepted;
  };
  const Case cases[] = {{"X-Ok: 1\r\n", true},
                        {"X-Ok: no line end", true},
                        {"X-Bad: 1\r\nInjected: 2\r\n", false},
                        {"X-Bad: 1\nInjected: 2", false},
                        {"X-Bad: 1\r", false},
                        {"\r\n", false}};
  for (const auto& c : cases) {
    VakHttpClient client(nullptr, 1, 1);
    EXPECT_EQ(client.AddRequestHeaders(c.line, 0x40000000u) >= 0, c.accepted) << c.line;
  }
}

TEST_F(HttpClientTest, InjectedFaultFailsTheNthCall) {
  server.Answer("GET", "/ok", Reply{200, "fine"});
  const std::string url = server.Url() + "/ok";
  vakhost::FailNthCall(vakhost::Operation::kHttpGet, 2);
  VakHttpClient client(nullptr, 1, 1);
  Answer first, second, third;
  first.rc = client.Get(url.c_str(), 1, &first.buffer, nullptr, nullptr);
  second.rc = client.Get(url.c_str(), 1, &second.buffer, nullptr, nullptr);
  third.rc = client.Get(url.c_str(), 1, &third.buffer, nullptr, nullptr);
  EXPECT_EQ(first.Text(), "fine");
  EXPECT_EQ(second.rc, VAK_E_INJECTED);
  EXPECT_EQ(second.buffer, nullptr);
  EXPECT_EQ(third.Text(), "fine");
  EXPECT_EQ(server.Requests("/ok").size(), 2u);
}

}  // namespace
