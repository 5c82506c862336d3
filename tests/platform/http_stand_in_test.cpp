// The network stand-in of the host seams: its answers go through the rules of a transfer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/data/result.h"
#include "platform/host/test_seams.h"
#include "platform/transport/http_client.h"

namespace {

struct Answer {
  int rc = 0;
  int status = 0;
  bool buffer = false;
  std::string body;
};

Answer Get(VakHttpClient& client) {
  Answer a;
  char* response = nullptr;
  int length = -1;
  a.rc = client.Get("http://stand-in.invalid/x?y=1", 1, &response, &length, &a.status);
  a.buffer = response != nullptr;
  if (response) a.body.assign(response, static_cast<std::size_t>(length));
  std::free(response);
  return a;
}

class HttpStandInTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vakhost::SetHttpStandIn({});
    vakhost::SetHttpSettings({});
    vakhost::ResetCallCounts();
  }
};

TEST_F(HttpStandInTest, AnswersInPlaceOfTheNetworkAndSeesTheRequest) {
  vakhost::StandInRequest seen;
  vakhost::SetHttpStandIn([&seen](const vakhost::StandInRequest& e, vakhost::StandInReply& reply) {
    seen = e;
    reply.body = "answer";
    return 0;
  });
  VakHttpClient client(nullptr, 1, 1);
  ASSERT_GE(client.AddRequestHeaders("tenant:T1\r\n", 0), 0);
  const Answer a = Get(client);
  EXPECT_EQ(a.rc, VAK_S_OK);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "answer");
  EXPECT_FALSE(seen.post);
  EXPECT_EQ(seen.url, "http://stand-in.invalid/x?y=1");
  ASSERT_EQ(seen.headers.size(), 1u);
  EXPECT_EQ(seen.headers[0], "tenant:T1");

  // A post hands over exactly the bytes asked for.
  char* response = nullptr;
  int length = 0;
  int status = 0;
  EXPECT_EQ(client.Post("http://stand-in.invalid/p", 1, "{\"a\":1}tail", 7, 7, &length, &response,
                        &status),
            VAK_S_OK);
  std::free(response);
  EXPECT_TRUE(seen.post);
  EXPECT_EQ(seen.body, "{\"a\":1}");
}

// What is not a whole 2xx answer gives no buffer and a negative status, as from the network;
// and an injected fault comes first, without asking the stand-in.
TEST_F(HttpStandInTest, FailuresFollowTheRulesOfATransfer) {
  int asked = 0;
  int status = 200;
  int result = 0;
  std::string body = "0123456789";
  vakhost::SetHttpStandIn([&](const vakhost::StandInRequest&, vakhost::StandInReply& reply) {
    ++asked;
    reply.status = status;
    reply.body = body;
    return result;
  });
  VakHttpClient client(nullptr, 1, 1);

  status = 404;
  Answer a = Get(client);
  EXPECT_LT(a.rc, 0);
  EXPECT_FALSE(a.buffer);
  EXPECT_EQ(a.status, 404);

  status = 200;
  result = -1;
  a = Get(client);
  EXPECT_EQ(a.rc, VAK_E_HTTP);
  EXPECT_FALSE(a.buffer);

  result = 0;
  vakhost::HttpSettings settings;
  settings.maxBodyBytes = 9;
  vakhost::SetHttpSettings(settings);
  a = Get(client);
  EXPECT_LT(a.rc, 0);
  EXPECT_FALSE(a.buffer);
  settings.maxBodyBytes = 10;
  vakhost::SetHttpSettings(settings);
  a = Get(client);
  EXPECT_EQ(a.rc, VAK_S_OK);
  EXPECT_EQ(a.body, body);

  const int before = asked;
  vakhost::ResetCallCounts();
  vakhost::FailNthCall(vakhost::Operation::kHttpGet, 1);
  a = Get(client);
  EXPECT_EQ(a.rc, VAK_E_INJECTED);
  EXPECT_EQ(asked, before);
}

}  // namespace
