// The resolution's batches on threads of their own, against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"
#include "platform/transport/resolution.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

constexpr char kResolve[] = "/resources/platform/objects/resolve";

class ResolutionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { vakhost::SetSessionArgument("Url", server.Url()); }
  void TearDown() override { vakhost::RemoveSessionArgument("Url"); }
  FixtureServer server;
};

// The batches are under way at the same time: each answer waits, up to a few seconds, for
// another request to come. Their records follow the order in which the identifiers were cut,
// as one connection would have sent them, whichever answer came first.
TEST_F(ResolutionThreadsTest, BatchesAreAskedAtOnceAndRecordedInTheirOrder) {
  constexpr std::size_t kBound = 120;
  VakPLMIDTable table;
  for (int i = 0; i < 60; ++i) {  // identifiers of different lengths, so batches differ
    VakPLMID_Any key;
    key.FromString(VakUnicodeString("ID" + std::string(i % 5 * 3, 'x') + std::to_string(i)));
    table.Insert(key, VakPLMID_Null);
  }
  // The table's order cut into bodies of at most kBound bytes: the size of each batch.
  std::vector<long long> cut;
  std::size_t body = 0;
  for (const auto& [key, value] : table) {
    const std::size_t quoted = key.PhysicalId().size() + 2;
    if (!cut.empty() && body + 1 + quoted + 2 <= kBound) {
      body += 1 + quoted;
      ++cut.back();
    } else {
      body = std::string_view(R"({"physicalids":[)").size() + quoted;
      cut.push_back(1);
    }
  }
  ASSERT_GT(cut.size(), 3u);

  std::mutex mutex;
  std::condition_variable arrived;
  int requests = 0;
  int overlapped = 0;  // answers during which another request came
  server.Answer("POST", kResolve, [&](const advfilter_test::RecordedRequest& request) {
    const boost::json::array asked = boost::json::parse(request.body).at("physicalids").as_array();
    {
      std::unique_lock lock(mutex);
      const int me = ++requests;
      arrived.notify_all();
      arrived.wait_for(lock, std::chrono::seconds(5),
                       [&] { return requests > me || requests == static_cast<int>(cut.size()); });
      if (requests > me) ++overlapped;
    }
    boost::json::array objects;
    for (const auto& id : asked) {
      objects.push_back(boost::json::object{{"physicalid", id}, {"type", "T"}, {"name", "n"}});
    }
    return Reply{200, boost::json::serialize(boost::json::object{{"objects", objects}})};
  });
  vakhost::HttpSettings settings;
  settings.resolutionBatchBytes = kBound;
  vakhost::SetHttpSettings(settings);
  vakhost::RecordHttpExchanges(true);
  const int rc = VakAdpQueryPLMIDByPhysicalId(3, table);
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  vakhost::SetHttpSettings({});
  ASSERT_GE(rc, 0);
  for (const auto& [key, value] : table) EXPECT_EQ(value.Type(), "T") << key.PhysicalId();

  std::lock_guard lock(mutex);
  EXPECT_EQ(requests, static_cast<int>(cut.size()));
  EXPECT_GT(overlapped, 0);  // one after another, no answer would see the next request come
  std::vector<long long> recorded;
  for (const vakhost::HttpExchange& e : log) recorded.push_back(e.asked);
  EXPECT_EQ(recorded, cut);
}

}  // namespace
