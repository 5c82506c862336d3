/*
 * Runs RetrieveFiltersForRoot against a fixture server that plays both the filter service and the
 * resolution service, and checks the requests sent as well as the result. The fixture passes the
 * server's address through the session argument "Url", which the operation reads. Runs go through
 * one helper that puts a stale entry into the output list first, so an empty list afterwards
 * proves that the operation cleared it. Failures are provoked by a missing address, by bad replies
 * and by making the nth platform call fail.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "platform/data/result.h"
#include "platform/host/test_seams.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/catalogue/filters_of_root_fixtures.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;

class FiltersOfRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server.Url());
    // F3 is left out on purpose, so its resolution finds no object. FX can be resolved, so a
    // filter taken from the other root by mistake would show up in the result instead of being
    // dropped at this stage.
    server.ServeResolution({{"F1", {"OruAdvFilter", "Filter one"}},
                            {"F2", {"OruAdvFilter", "Filter two"}},
                            {"FX", {"OruAdvFilter", "Other root's"}}});
  }
  // The argument is set through a free function and outlives the fixture; left in place, it would
  // point later code at a server that is gone.
  void TearDown() override { vakhost::RemoveSessionArgument("Url"); }

  struct Outcome {
    int rc = 0;
    VakListValVakPLMID filters;
    std::string out;
    std::vector<VakAdpError> errors;
  };
  Outcome Run(const VakPLMID& root, bool withMonitor = true) {
    Outcome o;
    o.filters.Append(VakPLMID::FromPhysicalId("STALE"));
    VakIAdpErrorMonitor monitor;
    // Starts just before the call and is finished right after it, so the output of the assertions
    // is not swallowed.
    StdoutCapture capture;
    o.rc = OruNextGenFilterServices::RetrieveFiltersForRoot(root, o.filters,
                                                            withMonitor ? &monitor : nullptr);
    o.out = capture.Finish();
    // Without a monitor passed to the call this list is empty even when the call failed.
    o.errors = monitor.Errors();
    return o;
  }

  FixtureServer server;
};

TEST_F(FiltersOfRootTest, ReturnsTheResolvedFiltersOfTheRoot) {
  server.Answer("POST", fixtures::kPath, Reply{200, fixtures::ok_mixed});
  const Outcome o = Run(VakPLMID::FromPhysicalId(fixtures::kRoot));

  EXPECT_EQ(o.rc, 0);
  // The platform list counts from 1: with a size of 2 the entries are [1] and [2].
  ASSERT_EQ(o.filters.Size(), 2);
  EXPECT_EQ(o.filters[1].PhysicalId(), "F1");
  EXPECT_EQ(o.filters[1].Name(), "Filter one");
  EXPECT_EQ(o.filters[2].PhysicalId(), "F2");
  EXPECT_EQ(o.out, "");  // nothing printed at debug level 0
  EXPECT_TRUE(o.errors.empty());

  const auto posts = server.Requests(fixtures::kPath);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].target, fixtures::kPath);
  EXPECT_EQ(boost::json::parse(posts[0].body),
            boost::json::parse(R"(["ROOT0000000000000000000000000001"])"));
  for (const char* header : {"tenant", "SecurityContext", "Content-Type"}) {
    EXPECT_FALSE(posts[0].HasHeader(header)) << header;
  }
  // All filters resolved together, duplicates merged.
  const auto resolves = server.Requests(fixtures::kResolve);
  ASSERT_EQ(resolves.size(), 1u);
  // The service listed F1, F2, F1, F3. The second F1 is merged before the request, while F3 is
  // still asked for and drops out because the answer has no object for it.
  EXPECT_EQ(boost::json::parse(resolves[0].body),
            boost::json::parse(R"({"physicalids":["F1","F2","F3"]})"));
}

TEST_F(FiltersOfRootTest, AnswersWithoutFiltersSucceedEmpty) {
  for (const char* answer : {R"({"success":[]})", R"({"success":[7,{"OTHERROOT":7}]})",
                             R"({"success":[{"OTHERROOT":[{"filterId":"FX"}]}]})"}) {
    server.Queue("POST", fixtures::kPath, Reply{200, answer});
    const Outcome o = Run(VakPLMID::FromPhysicalId(fixtures::kRoot));
    EXPECT_EQ(o.rc, 0) << answer;
    EXPECT_EQ(o.filters.Size(), 0) << answer;
    EXPECT_EQ(o.out, "") << answer;
  }
  // With no identifier left to resolve, the second request is skipped altogether.
  EXPECT_TRUE(server.Requests(fixtures::kResolve).empty());
}

// A composite identifier has no single physical identifier to send. The text sent in its place is
// also the key looked up in the answer, so the filters under that key are returned.
TEST_F(FiltersOfRootTest, NonSimpleRootSendsTheEmptyText) {
  server.Answer("POST", fixtures::kPath, Reply{200, R"({"success":[{"":[{"filterId":"F2"}]}]})"});
  const Outcome o = Run(VakPLMID::Composite({"A", "B"}));
  EXPECT_EQ(o.rc, 0);
  ASSERT_EQ(o.filters.Size(), 1);
  EXPECT_EQ(o.filters[1].PhysicalId(), "F2");
  EXPECT_EQ(server.Requests(fixtures::kPath).at(0).body, R"([""])");
}

TEST_F(FiltersOfRootTest, EachFailingStepPrintsAndReports) {
  // `url` false removes the session argument; a null `urlValue` stands for the fixture server's
  // own address. `step` is the number expected as the parameter of the report.
  struct Case {
    const char* name;
    bool url;
    const char* urlValue;
    Reply answer;
    Reply resolve;
    int step;
    const char* text;
    int rc;
  };
  const Reply ok{200, fixtures::ok_mixed};
  const Reply resolves{200, R"({"objects":[]})"};
  // Step 1 is the address, step 2 the request, and step 3 both the reading of the answer and the
  // resolution. Step 3 therefore prints one text for two codes: VAK_E_PARSE for a malformed
  // answer, VAK_E_FAIL when the resolution gets a 503.
  const Case cases[] = {
      {"no Url", false, "", ok, resolves, 1, "Retrieve URL services failed !", VAK_E_FAIL},
      {"empty Url", true, "", ok, resolves, 1, "Retrieve URL services failed !", VAK_E_FAIL},
      {"server error", true, nullptr, Reply{500, "{}"}, resolves, 2,
       "Retrieve Filters for Root failed !", VAK_E_FAIL},
      {"not JSON", true, nullptr, Reply{200, "<html>"}, resolves, 3, "Parsing results failed !",
       VAK_E_PARSE},
      {"truncated", true, nullptr, Reply{200, R"({"success":[{"ROOT)"}, resolves, 3,
       "Parsing results failed !", VAK_E_PARSE},
      // Answers that are not of the service's shape: no "success" array is no list of filters.
      {"empty object", true, nullptr, Reply{200, "{}"}, resolves, 3, "Parsing results failed !",
       VAK_E_PARSE},
      {"no success", true, nullptr, Reply{200, R"({"other":1})"}, resolves, 3,
       "Parsing results failed !", VAK_E_PARSE},
      {"success not an array", true, nullptr, Reply{200, R"({"success":{}})"}, resolves, 3,
       "Parsing results failed !", VAK_E_PARSE},
      {"an array", true, nullptr, Reply{200, R"([{"success":[]}])"}, resolves, 3,
       "Parsing results failed !", VAK_E_PARSE},
      {"resolution fails", true, nullptr, ok, Reply{503, ""}, 3, "Parsing results failed !",
       VAK_E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that fails early leaves its queued replies unused; without the clearing, the next
    // case would be given them.
    server.ClearRequests();
    server.ClearQueued();
    if (!c.url) {
      vakhost::RemoveSessionArgument("Url");
    } else {
      vakhost::SetSessionArgument("Url", c.urlValue ? c.urlValue : server.Url());
    }
    server.Queue("POST", fixtures::kPath, c.answer);
    server.Queue("POST", fixtures::kResolve, c.resolve);
    const Outcome o = Run(VakPLMID::FromPhysicalId(fixtures::kRoot));
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.filters.Size(), 0);
    EXPECT_EQ(o.out, std::string(" ==> RetrieveFiltersForRoot / ") + c.text + "\n");
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0].key, "RetrieveFiltersForRootFailed");
    EXPECT_EQ(o.errors[0].catalog, "OruStrRefinementServices");
    EXPECT_EQ(o.errors[0].parameter, VakUnicodeString(std::to_string(c.step)));
    EXPECT_EQ(o.errors[0].severity, 2);
    if (c.step == 1) {
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

// Each platform call on the way fails in turn: every run ends in success or in a reported
// failure with an empty list, never anything in between.
TEST_F(FiltersOfRootTest, FailingEachPlatformCallInTurn) {
  server.Answer("POST", fixtures::kPath, Reply{200, fixtures::ok_mixed});
  for (auto op : {vakhost::Operation::kHttpPost, vakhost::Operation::kResolve}) {
    // Raises n until a run makes fewer than n calls of this kind. With one call per run, n = 1
    // fails that call, and n = 2 is not reached, so that run has to succeed and ends the loop.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      vakhost::ResetCallCounts();
      vakhost::FailNthCall(op, n);
      const Outcome o = Run(VakPLMID::FromPhysicalId(fixtures::kRoot));
      const bool hit = vakhost::CallCount(op) >= n;
      // Disarms the failure before the assertions, so that it cannot strike in a later run.
      vakhost::FailNthCall(op, 0);
      if (!hit) {
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.filters.Size(), 2);
        break;
      }
      EXPECT_LT(o.rc, 0);
      EXPECT_EQ(o.filters.Size(), 0);
      ASSERT_EQ(o.errors.size(), 1u);
      EXPECT_EQ(o.errors[0].key, "RetrieveFiltersForRootFailed");
    }
  }
}

// The printed line and the result code do not depend on the caller passing a monitor.
TEST_F(FiltersOfRootTest, WithoutMonitorTheLineIsStillPrinted) {
  vakhost::RemoveSessionArgument("Url");
  const Outcome o = Run(VakPLMID::FromPhysicalId(fixtures::kRoot), false);
  EXPECT_EQ(o.rc, VAK_E_FAIL);
  EXPECT_EQ(o.out, " ==> RetrieveFiltersForRoot / Retrieve URL services failed !\n");
}

}  // namespace
