/*
 * Checks how a table of physical identifiers gets its values: objects the session knows are
 * answered from there, and the rest are asked of a server by POST, in one body or in several
 * bounded ones. The table is filled in place, and a null value means that nothing was found. A
 * local fixture server plays the service and logs the requests, so the tests can compare what was
 * asked, what was answered and what the table took. Batch size, attributes to ask and exchange
 * recording are host settings that outlast a call, so the tests that change them put them back.
 */
#include "platform/transport/resolution.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/test_seams.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

constexpr char kResolve[] = "/resources/platform/objects/resolve";

// Each key starts with a null value, so a value that is still null after a query was not resolved.
VakPLMIDTable Table(std::initializer_list<const char*> ids) {
  VakPLMIDTable table;
  for (const char* id : ids) {
    VakPLMID_Any key;
    key.FromString(id);
    table.Insert(key, VakPLMID_Null);
  }
  return table;
}

// Gives null both for a key that is not in the table and for one that has no value, so a check for
// null cannot tell the two apart.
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
    // A and B are the two identifiers the server can resolve unless a test gives it other answers.
    server.ServeResolution({{"A", {"VPMReference", "Engine"}}, {"B", {"VPMInstance", "Bolt"}}});
  }
  void TearDown() override {
    vakhost::RemoveSessionArgument("Url");
    // Objects left in the session would be resolved without a request in a later test and upset
    // its count of requests.
    vakhost::ClearSessionObjects();
  }
  FixtureServer server;
};

TEST_F(ResolutionTest, OneRequestForTheWholeTable) {
  VakPLMIDTable table = Table({"A", "B", "UNKNOWN"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  EXPECT_EQ(ValueOf(table, "A").Name(), "Engine");
  EXPECT_EQ(ValueOf(table, "B").Type(), "VPMInstance");
  // An identifier the server does not know is no error: the query succeeds and the value stays
  // null.
  EXPECT_TRUE(ValueOf(table, "UNKNOWN") == VakPLMID_Null);

  const auto requests = server.Requests(kResolve);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Comparing parsed JSON checks the identifiers and their order but not the spacing of the body.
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
  // An empty table succeeds and sends nothing.
  VakPLMIDTable empty;
  EXPECT_GE(VakAdpQueryPLMIDByPhysicalId(3, empty), 0);
  EXPECT_TRUE(server.Requests(kResolve).empty());

  // The log was empty up to here, so the one request found next belongs to this query. It names A
  // alone, as S is answered by the session.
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
    // The even numbers go into the session, 20 of the 40. The odd ones are known neither there nor
    // to the server.
    if (i % 2 == 0) vakhost::AddSessionObject(VakPLMID::FromPhysicalId(ids.back(), "T", "old"));
  }
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S2", "T", "new"));
  // Adding S2 again replaced its entry, so the count stays at 20.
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
  // The 20 asked are the odd-numbered identifiers: the session answered the even ones, and the key
  // that names no object is not sent.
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
  // The session could answer S by itself. That S stays null below shows that values are not
  // written when the request for the other keys fails.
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
  // With no server address in the session, an identifier that has to be asked for makes the query
  // fail.
  EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
}

// However many identifiers, no request body passes the bound: they go in batches over a few
// connections, each an exchange of its own, and the table ends as one request would leave it.
TEST_F(ResolutionTest, BatchesOfBoundedBodiesOverAFewConnections) {
  std::map<std::string, std::pair<std::string, std::string>> known;
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    ids.push_back("ID" + std::to_string(i));
    // Every third identifier is left unknown: 100 of the 300, which leaves the 200 counted as
    // resolved below.
    if (i % 3 != 0) known[ids.back()] = {"VPMReference", "n" + std::to_string(i)};
  }
  server.ServeResolution(known);
  auto fill = [&ids] {
    VakPLMIDTable table;
    for (const std::string& id : ids) {
      VakPLMID_Any key;
      key.FromString(VakUnicodeString(id));
      table.Insert(key, VakPLMID_Null);
    }
    return table;
  };
  // With the default settings the table fits in one request. Its result is the reference for the
  // batched run.
  VakPLMIDTable whole = fill();
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, whole), 0);
  ASSERT_EQ(server.Requests(kResolve).size(), 1u);
  server.ClearRequests();

  vakhost::HttpSettings settings;
  // A body opens with 16 bytes and closes with 2, and an identifier such as "ID123" takes 7 with
  // its quotes, plus a comma between two. Thus 22 of them make 18 + 154 + 21 = 193 bytes, while a
  // 23rd would make 201 and pass the bound.
  settings.resolutionBatchBytes = 200;
  vakhost::SetHttpSettings(settings);
  vakhost::RecordHttpExchanges(true);
  VakPLMIDTable batched = fill();
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, batched), 0);
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  vakhost::SetHttpSettings({});

  const auto requests = server.Requests(kResolve);
  ASSERT_GT(requests.size(), 10u);
  ASSERT_EQ(log.size(), requests.size());
  std::multiset<std::string> sent;
  std::set<int> ports;  // a few connections at once, each reused
  std::multiset<long long> sizes;
  long long asked = 0;
  long long resolved = 0;
  // Batches run at the same time, so request i and record i need not be the same exchange. The
  // loop therefore gathers totals and multisets and does not compare the two entries with each
  // other.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_LE(requests[i].body.size(), 200u);
    ports.insert(requests[i].remotePort);
    const boost::json::value body = boost::json::parse(requests[i].body);
    for (const auto& id : body.at("physicalids").as_array()) {
      sent.insert(std::string(id.as_string()));
    }
    sizes.insert(static_cast<long long>(body.at("physicalids").as_array().size()));
    EXPECT_TRUE(log[i].resolution);
    asked += log[i].asked;
    resolved += log[i].resolved;
  }
  // The bound on connections was left at its default when the batch size was changed, so a
  // default-made settings object gives the limit.
  EXPECT_LE(ports.size(), vakhost::HttpSettings{}.resolutionsAtOnce);
  EXPECT_LT(ports.size(), requests.size());
  // Each record counts the identifiers of one request.
  std::multiset<long long> recorded;
  for (const vakhost::HttpExchange& e : log) recorded.insert(e.asked);
  EXPECT_EQ(recorded, sizes);
  // A multiset also catches an identifier sent twice, which a set would hide.
  EXPECT_EQ(sent, std::multiset<std::string>(ids.begin(), ids.end()));
  EXPECT_EQ(asked, 300);
  EXPECT_EQ(resolved, 200);
  for (const std::string& id : ids) {
    EXPECT_EQ(ValueOf(batched, id.c_str()).ToString(0).str(),
              ValueOf(whole, id.c_str()).ToString(0).str());
    EXPECT_EQ(ValueOf(batched, id.c_str()).Name(), ValueOf(whole, id.c_str()).Name());
  }

  // A batch that fails leaves the whole table as it was.
  settings.resolutionBatchBytes = 200;
  vakhost::SetHttpSettings(settings);
  // Two queued answers, a good one without objects and then an error. Later requests get the usual
  // answers, so other batches may succeed, yet none of their values may reach the table.
  server.Queue("POST", kResolve, Reply{200, R"({"objects":[]})"});
  server.Queue("POST", kResolve, Reply{500, "{}"});
  VakPLMIDTable failing = fill();
  EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, failing), 0);
  vakhost::SetHttpSettings({});
  for (const std::string& id : ids) EXPECT_TRUE(ValueOf(failing, id.c_str()) == VakPLMID_Null);
}

// A batch's answer gives values only to what its own request asked for: an identifier that
// another batch asked for, or that the session knows, is not taken from it, whatever it says.
TEST_F(ResolutionTest, ABatchTakesOnlyWhatItAskedFor) {
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S", "Session", "from the session"));
  std::vector<std::string> ids{"S"};
  for (int i = 0; i < 100; ++i) ids.push_back("ID" + std::to_string(i));
  // The batch that asks for ID7 answers every identifier of the table, typed Evil beyond its
  // own; the others answer nothing.
  const auto asks = [](const std::string& body, const std::string& id) {
    const boost::json::value request = boost::json::parse(body);
    for (const auto& asked : request.at("physicalids").as_array()) {
      if (asked.as_string() == id) return true;
    }
    return false;
  };
  // The request body decides the answer, since batches run at the same time and their order of
  // arrival is not fixed.
  server.Answer("POST", kResolve, [&](const advfilter_test::RecordedRequest& request) {
    if (!asks(request.body, "ID7")) return Reply{200, R"({"objects":[]})"};
    boost::json::array objects;
    for (const std::string& id : ids) {
      objects.push_back(boost::json::object{{"physicalid", id},
                                            {"type", asks(request.body, id) ? "Good" : "Evil"},
                                            {"name", "n-" + id}});
    }
    return Reply{200, boost::json::serialize(boost::json::object{{"objects", objects}})};
  });
  vakhost::HttpSettings settings;
  settings.resolutionBatchBytes = 200;
  vakhost::SetHttpSettings(settings);
  vakhost::RecordHttpExchanges(true);
  VakPLMIDTable table;
  for (const std::string& id : ids) {
    VakPLMID_Any key;
    key.FromString(VakUnicodeString(id));
    table.Insert(key, VakPLMID_Null);
  }
  // The result is kept and checked after the settings are put back, so a failed query does not
  // leave the small batch size to the tests that follow.
  const int rc = VakAdpQueryPLMIDByPhysicalId(3, table);
  const std::vector<vakhost::HttpExchange> log = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  vakhost::SetHttpSettings({});
  ASSERT_GE(rc, 0);

  const auto requests = server.Requests(kResolve);
  ASSERT_GT(requests.size(), 2u);
  ASSERT_EQ(log.size(), requests.size());
  // Holds the identifiers of the batch that asked for ID7, the ones whose answer is rightly
  // "Good". The others must stay null.
  std::set<std::string> evil;
  for (const auto& request : requests) {
    if (!asks(request.body, "ID7")) continue;
    const boost::json::value body = boost::json::parse(request.body);
    for (const auto& id : body.at("physicalids").as_array()) {
      evil.insert(std::string(id.as_string()));
    }
  }
  long long resolved = 0;
  for (const vakhost::HttpExchange& e : log) {
    if (e.resolved > 0) {
      // The answer to ID7's batch lists all 101 identifiers, but the record may count no more than
      // that batch asked for. The other batches count 0.
      EXPECT_EQ(e.resolved, e.asked);
    }
    resolved += e.resolved;
  }
  EXPECT_EQ(resolved, static_cast<long long>(evil.size()));
  // The same answer also names S, whose value must still be the session's.
  EXPECT_EQ(ValueOf(table, "S").Name(), "from the session");
  for (const std::string& id : ids) {
    if (id == "S") continue;
    const VakPLMID value = ValueOf(table, id.c_str());
    if (evil.count(id)) {
      EXPECT_EQ(value.Type(), "Good") << id;
    } else {
      EXPECT_TRUE(value == VakPLMID_Null) << id << " " << value.Type();
    }
  }
}

// The answer is read by its length: bytes after a NUL make it unusable.
TEST_F(ResolutionTest, AnswerWithANulIsUnusable) {
  // The length is given because a plain literal would end at the NUL: 54 bytes of valid JSON, the
  // NUL, then 8 more bytes make 63. The first 54 alone would resolve A, so a reader that stopped
  // at the NUL would wrongly succeed.
  server.Answer("POST", kResolve,
                Reply{200, std::string(R"({"objects":[{"physicalid":"A","type":"T","name":"N"}]})"
                                       "\0{garbage",
                                       63)});
  VakPLMIDTable table = Table({"A"});
  EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  EXPECT_TRUE(ValueOf(table, "A") == VakPLMID_Null);
}

// The attributes asked go after the identifiers of every batch (within its bound), and each
// identifier keeps those of them that its answer gives, in the order asked: none for an object
// without "attributes", and no set at all when none were asked.
TEST_F(ResolutionTest, AttributesAskedInEveryBatchAndKeptAsAnswered) {
  server.Answer("POST", kResolve, [](const advfilter_test::RecordedRequest& request) {
    const boost::json::object body = boost::json::parse(request.body).as_object();
    boost::json::array objects;
    for (const boost::json::value& id : body.at("physicalids").as_array()) {
      boost::json::object o{{"physicalid", id}, {"type", "Part"}, {"name", id}};
      if (id == "A") {
        // The answer has its own order, one attribute that was not asked for (colour) and lacks
        // one that was (weight). A should thus end up with material and then revision, the order
        // asked.
        o["attributes"] = {{"revision", "B"}, {"colour", "red"}, {"material", "Steel, \"cast\""}};
      }
      // B has an empty attributes object and C has none at all. Both must end with an empty set.
      if (id == "B") o["attributes"] = boost::json::object();
      objects.push_back(std::move(o));
    }
    return Reply{200, boost::json::serialize(boost::json::object{{"objects", objects}})};
  });
  vakhost::HttpSettings settings;
  // Written compactly with the three attribute names, a body with one identifier takes 67 bytes
  // and each further one adds 4. Four fit in 80 (79 bytes), so the six need more than one request.
  settings.resolutionBatchBytes = 80;
  vakhost::SetHttpSettings(settings);
  vakhost::SetResolutionAttributes({"material", "revision", "weight"});
  VakPLMIDTable table = Table({"A", "B", "C", "D", "E", "F"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, table), 0);
  // The attributes stay set until replaced, and the last query of this test needs them gone.
  vakhost::SetResolutionAttributes({});
  vakhost::SetHttpSettings({});

  const auto requests = server.Requests(kResolve);
  ASSERT_GT(requests.size(), 1u);
  for (const auto& r : requests) {
    EXPECT_LE(r.body.size(), 80u);
    EXPECT_EQ(boost::json::parse(r.body).at("attributes"),
              boost::json::parse(R"(["material","revision","weight"])"));
  }
  // Keeps "no set" (an empty optional) apart from "a set with nothing in it" (an empty list), a
  // difference the checks below depend on.
  const auto attributesOf = [&table](const char* id) {
    std::vector<std::pair<std::string, std::string>> out;
    const VakPLMIDAttributes* a = ValueOf(table, id).Attributes();
    if (!a) return std::optional<decltype(out)>();
    a->ForEach([&out](std::string_view n, std::string_view v) { out.emplace_back(n, v); });
    return std::optional(out);
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(attributesOf("A"), (Pairs{{"material", "Steel, \"cast\""}, {"revision", "B"}}));
  EXPECT_EQ(attributesOf("B"), Pairs{});
  EXPECT_EQ(attributesOf("C"), Pairs{});

  server.ClearRequests();
  VakPLMIDTable plain = Table({"A"});
  ASSERT_GE(VakAdpQueryPLMIDByPhysicalId(3, plain), 0);
  // With no attributes to ask for, the member is left out of the body altogether rather than sent
  // as an empty array.
  EXPECT_FALSE(
      boost::json::parse(server.Requests(kResolve).at(0).body).as_object().contains("attributes"));
  EXPECT_EQ(ValueOf(plain, "A").Attributes(), nullptr);
}

}  // namespace
