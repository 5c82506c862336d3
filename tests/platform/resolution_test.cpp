#include "platform/transport/resolution.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

constexpr char kResolve[] = "/resources/platform/objects/resolve";

VakPLMIDTable Table(std::initializer_list<const char*> ids) {
  VakPLMIDTable table;
  for (const char* id : ids) {
    VakPLMID_Any key;
    key.FromString(id);
    table.Insert(key, VakPLMID_Null);
  }
  return table;
}

VakPLMID ValueOf(VakPLMIDTable& table, const char* id) {
  VakPLMID_Any key;
  key.FromString(id);
  const VakPLMID* v = table.Locate(key);
  return v ? *v : VakPLMID_Null;
}

class ResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server.Url());
    server.ServeResolution({{"A", {"VPMReference", "Engine"}}, {"B", {"VPMInstance", "Bolt"}}});
  }
  void TearDown() override {
    vakhost::RemoveSessionArgument("Url");
    vakhost::ClearSessionObjects();
  }
  FixtureServer server;
};

TEST_F(ResolutionTest, OneRequestForTheWholeTable) {
  VakPLMIDTable table = Table({"A", "B", "UNKNOWN"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  EXPECT_EQ(ValueOf(table, "A").Name(), "Engine");
  EXPECT_EQ(ValueOf(table, "B").Type(), "VPMInstance");
  EXPECT_TRUE(ValueOf(table, "UNKNOWN") == VakPLMID_Null);

  const auto requests = server.Requests(kResolve);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(boost::json::parse(requests[0].body),
            boost::json::parse(R"({"physicalids":["A","B","UNKNOWN"]})"));
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("SecurityContext"), "preferred");
}

TEST_F(ResolutionTest, SessionObjectsResolveWithoutRequest) {
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S", "Type", "In session"));
  VakPLMIDTable table = Table({"S"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  EXPECT_EQ(ValueOf(table, "S").Name(), "In session");
  VakPLMIDTable empty;
  EXPECT_GE(VakAdpQueryPLMIDByPhysicalId(3, empty), 0);
  EXPECT_TRUE(server.Requests(kResolve).empty());

  table = Table({"S", "A"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  const auto requests = server.Requests(kResolve);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(boost::json::parse(requests[0].body), boost::json::parse(R"({"physicalids":["A"]})"));
}

// More keys than the session looks up at once, a session object added twice (the later one
// counts), and a key that names no object.
TEST_F(ResolutionTest, ManySessionObjects) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back("S" + std::to_string(i));
    if (i % 2 == 0) vakhost::AddSessionObject(VakPLMID::FromPhysicalId(ids.back(), "T", "old"));
  }
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S2", "T", "new"));
  EXPECT_EQ(vakhost::SessionObjectCount(), 20u);
  EXPECT_EQ(vakhost::FindSessionObject("S2").Name(), "new");
  EXPECT_TRUE(vakhost::FindSessionObject("S1").IsNull());

  VakPLMIDTable table;
  VakPLMID_Any key;
  for (const std::string& id : ids) {
    key.FromString(VakUnicodeString(id));
    table.Insert(key, VakPLMID_Null);
  }
  key.FromString(VakUnicodeString(""));
  table.Insert(key, VakPLMID_Null);
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  for (int i = 0; i < 40; ++i) {
    const VakPLMID value = ValueOf(table, ids[static_cast<std::size_t>(i)].c_str());
    EXPECT_EQ(value.IsNull(), i % 2 == 1) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(value.Name(), i == 2 ? "new" : "old") << i;
    }
  }
  EXPECT_TRUE(ValueOf(table, "") == VakPLMID_Null);
  const auto requests = server.Requests(kResolve);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(boost::json::parse(requests[0].body).at("physicalids").as_array().size(), 20u);
}

TEST_F(ResolutionTest, FailuresChangeNoValue) {
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"non-2xx", Reply{503, R"({"objects":[]})"}},
      {"not JSON", Reply{200, "<html>"}},
      {"no objects array", Reply{200, R"({"objects":{}})"}},
      {"element without physicalid", Reply{200, R"({"objects":[{"type":"T"}]})"}}};
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S"));
  for (const auto& c : cases) {
    server.Queue("POST", kResolve, c.reply);
    VakPLMIDTable table = Table({"S", "A"});
    EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, table), 0) << c.name;
    EXPECT_TRUE(ValueOf(table, "S") == VakPLMID_Null) << c.name;
    EXPECT_TRUE(ValueOf(table, "A") == VakPLMID_Null) << c.name;
  }
  vakhost::RemoveSessionArgument("Url");
  VakPLMIDTable table = Table({"A"});
  EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
}

}  // namespace
