/*
 * Checks the three GetFilterInfos forms against a local HTTP server whose answers each test sets.
 * The fixture points the session's "Url" at that server and registers three objects that can be
 * resolved; a test then sets the filter answer, makes the call, and looks at the result code, the
 * outputs, the requests received, the printed line and the monitor's errors. A successful call
 * sends a GET for the filter's description and then a POST that resolves its roots. Failures are
 * told apart by the step number in the error's parameter, and the tests also fix which outputs
 * survive them.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;
using S = OruNextGenFilterServices;

constexpr char kPath[] = "/resources/FilterBIAPI/Filter/getFilterFromId";
// Takes a POST whose body lists the wanted identifiers under "physicalids".
constexpr char kResolve[] = "/resources/platform/objects/resolve";

// Answers of the filter service.
constexpr char ok_single[] =
    R"({"status":"ok","OruStrSpecDesc":{"filterTitle":"Front axle","filterName":"F-001",)"
    R"("filterDescription":"Axle parts","rootPhysicalId":"R1"}})";
// There is no filterTitle, so the title has to come from filterName. rootPhysicalId is present on
// purpose: with the two other root members there, R1 must not turn up among the roots.
constexpr char ok_vdrp[] = R"({"OruStrSpecDesc":{"filterName":"V-001","rootExtPosPhysicalId":"E1",)"
                           R"("rootAxisSystemRefPhysicalId":"A1","rootPhysicalId":"R1"}})";

// Comparing the serialised text also fixes the order of the members, which a comparison of parsed
// values would not.
std::string Json(const VakOmxJsonObject& o) { return o.ToString().str(); }

std::vector<std::string> PhysicalIds(const VakListValVakPLMID& ids) {
  std::vector<std::string> out;
  for (const VakPLMID& id : ids) out.emplace_back(id.PhysicalId());
  return out;
}

class FilterInfosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's address is known only once it is running, so it is set for each test; the code
    // under test finds the server through this argument alone.
    vakhost::SetSessionArgument("Url", server_.Url());
    // Only these three identifiers resolve. Tests use R9 as an unknown root, so it must stay out
    // of this table.
    server_.ServeResolution({{"R1", {"VPMReference", "Axle"}},
                             {"E1", {"VPMReference", "Ext"}},
                             {"A1", {"VPMReference", "Axis"}}});
  }
  // The argument is set through a free function and not held by the fixture, so it would outlive
  // the test and point at a server that is gone.
  void TearDown() override { vakhost::RemoveSessionArgument("Url"); }

  void AnswerWith(int status, const std::string& body) {
    server_.Answer("GET", kPath, Reply{status, body});
  }

  // Runs the main form, capturing standard output.
  int Run(const VakPLMID& id, VakIAdpErrorMonitor* monitor = nullptr) {
    // Requests of earlier runs are dropped, so the counts a test checks belong to this call alone.
    server_.ClearRequests();
    StdoutCapture capture;
    // infos_ goes in as the last call left it. A test that calls Run again must first assign a new
    // object, or the call is rejected as having invalid arguments.
    const int rc = S::GetFilterInfos(id, roots_, infos_, monitor, VakOmxJsonObject());
    out_ = capture.Finish();
    return rc;
  }

  FixtureServer server_;
  VakListValVakPLMID roots_;
  VakOmxJsonObject infos_;
  std::string out_;
};

TEST_F(FilterInfosTest, MainFormReadsTheDescriptionAndResolvesTheRoot) {
  AnswerWith(200, ok_single);
  VakIAdpErrorMonitor monitor;
  ASSERT_EQ(Run(VakPLMID::FromPhysicalId("F1"), &monitor), 0);

  const auto gets = server_.Requests(kPath);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].target, std::string(kPath) + "?filterId=F1");
  // This service takes none of the standard headers.
  EXPECT_FALSE(gets[0].HasHeader("tenant"));
  // The request must also go out without these two, so adding common headers to every service call
  // would break this test.
  EXPECT_FALSE(gets[0].HasHeader("SecurityContext"));
  EXPECT_FALSE(gets[0].HasHeader("Content-Type"));

  EXPECT_EQ(Json(infos_), R"({"title":"Front axle","description":"Axle parts","VDRP":0,)"
                          R"("referencedObjects":["R1"]})");
  ASSERT_EQ(roots_.Size(), 1);
  // The platform list counts from 1, so this is the first and only root.
  EXPECT_EQ(roots_[1].PhysicalId(), "R1");
  EXPECT_EQ(roots_[1].Name(), "Axle");
  const auto resolves = server_.Requests(kResolve);
  ASSERT_EQ(resolves.size(), 1u);
  // Both sides are parsed, so spacing in the request body does not matter.
  EXPECT_EQ(boost::json::parse(resolves[0].body), boost::json::parse(R"({"physicalids":["R1"]})"));
  EXPECT_EQ(monitor.Count(), 0);
  EXPECT_EQ(out_, "");  // level 0
}

TEST_F(FilterInfosTest, TitleFallsBackToTheNameThenToAQuestionMark) {
  // An empty title counts as missing, and so does one of the wrong type, such as 12. The name is
  // treated differently: "?" appears only when the name is absent, while a name that is present
  // but empty gives an empty title.
  const struct {
    const char* members;
    const char* title;
  } cases[] = {
      {R"("filterTitle":"T","filterName":"N")", "T"},
      {R"("filterTitle":"","filterName":"N")", "N"},
      {R"("filterName":"N")", "N"},
      {R"("filterTitle":"")", "?"},
      {R"("filterTitle":12,"filterName":"N")", "N"},
      {R"("filterName":"")", ""},
  };
  for (const auto& c : cases) {
    AnswerWith(200,
               std::string(R"({"OruStrSpecDesc":{)") + c.members + R"(,"rootPhysicalId":"R1"}})");
    infos_ = VakOmxJsonObject();
    ASSERT_EQ(Run(VakPLMID::FromPhysicalId("F1")), 0) << c.members;
    EXPECT_EQ(infos_.OptString("title").str(), c.title) << c.members;
    EXPECT_EQ(infos_.OptString("description").str(), "") << c.members;
  }
}

TEST_F(FilterInfosTest, VdrpFilterTakesBothRootsInOrder) {
  AnswerWith(200, ok_vdrp);
  ASSERT_EQ(Run(VakPLMID::FromPhysicalId("V1")), 0);
  EXPECT_EQ(Json(infos_),
            R"({"title":"V-001","description":"","VDRP":1,"referencedObjects":["E1","A1"]})");
  EXPECT_EQ(PhysicalIds(roots_), (std::vector<std::string>{"E1", "A1"}));
  const auto resolves = server_.Requests(kResolve);
  ASSERT_EQ(resolves.size(), 1u);
  // Arrays compare in order, so E1 must be asked for before A1, as in referencedObjects.
  EXPECT_EQ(boost::json::parse(resolves[0].body),
            boost::json::parse(R"({"physicalids":["E1","A1"]})"));
}

TEST_F(FilterInfosTest, IdentifierIsEncodedAsOneQueryValue) {
  AnswerWith(200, ok_single);
  ASSERT_EQ(Run(VakPLMID::FromPhysicalId("F 1&x=#")), 0);
  ASSERT_EQ(server_.Requests(kPath).size(), 1u);
  // Left as they are, "&" would start a second parameter and "#" would end the query. Encoded, the
  // space becomes %20, "&" %26, "=" %3D and "#" %23, and the server sees one value.
  EXPECT_EQ(server_.Requests(kPath)[0].target, std::string(kPath) + "?filterId=F%201%26x%3D%23");
}

// Step 5 fails with the infos object filled: the roots that did resolve are kept.
TEST_F(FilterInfosTest, RootsThatDoNotAllResolveFailAtStepFive) {
  // Success needs as many resolved roots as the filter refers to. A VDRP filter refers to two, so
  // a missing second root, listed as "", or E1 given twice leaves one resolved root out of two and
  // fails.
  const struct {
    const char* name;
    std::string answer;
    const char* infos;
    std::vector<std::string> roots;
  } cases[] = {
      {"VDRP without its second root",
       R"({"OruStrSpecDesc":{"filterTitle":"V","rootExtPosPhysicalId":"E1"}})",
       R"({"title":"V","description":"","VDRP":1,"referencedObjects":["E1",""]})",
       {"E1"}},
      {"VDRP with one root given twice",
       R"({"OruStrSpecDesc":{"filterTitle":"V","rootExtPosPhysicalId":"E1",)"
       R"("rootAxisSystemRefPhysicalId":"E1"}})",
       R"({"title":"V","description":"","VDRP":1,"referencedObjects":["E1","E1"]})",
       {"E1"}},
      {"unknown root",
       R"({"OruStrSpecDesc":{"filterTitle":"S","rootPhysicalId":"R9"}})",
       R"({"title":"S","description":"","VDRP":0,"referencedObjects":["R9"]})",
       {}},
      {"no root member",
       R"({"OruStrSpecDesc":{"filterTitle":"S"}})",
       R"({"title":"S","description":"","VDRP":0,"referencedObjects":[""]})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerWith(200, c.answer);
    infos_ = VakOmxJsonObject();
    VakIAdpErrorMonitor monitor;
    EXPECT_EQ(Run(VakPLMID::FromPhysicalId("F1"), &monitor), static_cast<int>(0x80004005u));
    EXPECT_EQ(Json(infos_), c.infos);
    EXPECT_EQ(PhysicalIds(roots_), c.roots);
    // A root given twice makes one entry of the table: it is asked for once.
    const auto resolves = server_.Requests(kResolve);
    // A case may end without any resolve request, as when the only root is empty, and indexing the
    // empty list would be undefined behaviour.
    if (!resolves.empty()) {
      // Equal first and last positions mean E1 occurs at most once; in the R9 case both searches
      // give npos, which also compares equal.
      EXPECT_EQ(resolves[0].body.find("E1"), resolves[0].body.rfind("E1"));
    }
    EXPECT_EQ(out_, " ==> GetFilterInfos / Retrieve Filter Roots PLMIDs  failed !\n");
    const auto errors = monitor.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].key, "GetFilterInfosFailed");
    EXPECT_EQ(errors[0].catalog, "OruStrRefinementServices");
    EXPECT_EQ(errors[0].parameter, "5");
    EXPECT_EQ(errors[0].severity, 2);
  }
}

TEST_F(FilterInfosTest, EachFailingStepReportsItsNumberAndText) {
  int closedPort = 0;
  {
    FixtureServer gone;
    // The inner server is destroyed at the end of this block, which leaves a port number where
    // nothing listens, so a connection to it is refused.
    closedPort = gone.Port();
  }
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* step;
    const char* text;
    bool sent;
  } cases[] = {
      {"no Url", [] { vakhost::RemoveSessionArgument("Url"); }, "1",
       "Retrieve URL services failed !", false},
      {"empty Url", [] { vakhost::SetSessionArgument("Url", ""); }, "1",
       "Retrieve URL services failed !", false},
      {"server error", [this] { AnswerWith(500, ok_single); }, "2", "Retrieve Filter data failed !",
       true},
      {"connection refused",
       [closedPort] {
         vakhost::SetSessionArgument("Url", "http://127.0.0.1:" + std::to_string(closedPort));
       },
       "2", "Retrieve Filter data failed !", false},
      {"not JSON", [this] { AnswerWith(200, "<html/>"); }, "3", "Invalid Filter Specification !",
       true},
      {"an array", [this] { AnswerWith(200, R"([{"OruStrSpecDesc":{}}])"); }, "3",
       "Invalid Filter Specification !", true},
      {"two objects",
       [this] {
         // The first object is a complete, usable answer; the second one after it must still make
         // the whole text invalid.
         AnswerWith(200, R"({"OruStrSpecDesc":{"filterTitle":"T","rootPhysicalId":"R1"}} {})");
       },
       "3", "Invalid Filter Specification !", true},
      {"no description", [this] { AnswerWith(200, R"({"filterTitle":"T"})"); }, "3",
       "Invalid Filter Specification !", true},
      {"empty description", [this] { AnswerWith(200, R"({"OruStrSpecDesc":{}})"); }, "3",
       "Invalid Filter Specification !", true},
      {"description not an object", [this] { AnswerWith(200, R"({"OruStrSpecDesc":"T"})"); }, "3",
       "Invalid Filter Specification !", true},
      {"resolution fails",
       [this] {
         AnswerWith(200, ok_single);
         server_.Answer("POST", kResolve, Reply{503, ""});
       },
       "5", "Retrieve Filter Roots PLMIDs  failed !", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases remove or replace the Url and the resolve answer, so the working state is
    // restored first and `setup` then breaks one thing. In the other order the restoring calls
    // would undo the case.
    vakhost::SetSessionArgument("Url", server_.Url());
    server_.ServeResolution({{"R1", {"VPMReference", "Axle"}}});
    c.setup();
    infos_ = VakOmxJsonObject();
    // A leftover entry shows that the list is emptied even when the call fails at step 1.
    roots_.Append(VakPLMID::FromPhysicalId("stale"));
    VakIAdpErrorMonitor monitor;
    server_.ClearRequests();
    StdoutCapture capture;
    const int rc = S::GetFilterInfos(VakPLMID::FromPhysicalId("F1"), roots_, infos_, &monitor,
                                     VakOmxJsonObject());
    EXPECT_EQ(capture.Finish(), std::string(" ==> GetFilterInfos / ") + c.text + "\n");
    EXPECT_EQ(rc, static_cast<int>(0x80004005u));
    EXPECT_EQ(roots_.Size(), 0);
    // At step 5 the description has already been read into infos_, so emptiness is required of the
    // earlier steps only.
    if (std::string(c.step) != "5") {
      EXPECT_TRUE(infos_.IsEmpty());
    }
    // The refused connection counts as not sent, because it goes to the closed port and this
    // server never sees it.
    EXPECT_EQ(server_.Requests(kPath).size(), c.sent ? 1u : 0u);
    const auto errors = monitor.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].key, "GetFilterInfosFailed");
    EXPECT_EQ(errors[0].parameter, c.step);
  }
  // Without a monitor the line is still printed.
  vakhost::RemoveSessionArgument("Url");
  // The last case failed at step 5 and left infos_ filled. Without this reset the call would stop
  // at the argument check, which prints nothing here, and the expected line would be missing.
  infos_ = VakOmxJsonObject();
  StdoutCapture capture;
  EXPECT_LT(S::GetFilterInfos(VakPLMID::FromPhysicalId("F1"), roots_, infos_, nullptr,
                              VakOmxJsonObject()),
            0);
  EXPECT_EQ(capture.Finish(), " ==> GetFilterInfos / Retrieve URL services failed !\n");
}

TEST_F(FilterInfosTest, InvalidArgumentsAreRejectedBeforeAnyRequest) {
  AnswerWith(200, ok_single);
  VakOmxJsonObject filled;
  filled.PutString("title", "kept");
  const struct {
    const char* name;
    VakPLMID id;
    VakOmxJsonObject infos;
  } cases[] = {
      {"null identifier", VakPLMID_Null, VakOmxJsonObject()},
      {"infos not empty", VakPLMID::FromPhysicalId("F1"), filled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    infos_ = c.infos;
    roots_.Append(VakPLMID::FromPhysicalId("stale"));
    VakIAdpErrorMonitor monitor;
    EXPECT_EQ(Run(c.id, &monitor), static_cast<int>(0x80004005u));
    EXPECT_EQ(roots_.Size(), 0);
    // A rejected object comes back untouched: the filled one still holds "kept".
    EXPECT_EQ(Json(infos_), Json(c.infos));
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(out_, "");  // the line needs level 1
    const auto errors = monitor.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Rejected arguments have their own key and an empty parameter, since no numbered step was
    // reached.
    EXPECT_EQ(errors[0].key, "InvalidArguments");
    EXPECT_EQ(errors[0].catalog, "OruStrRefinementServices");
    EXPECT_EQ(errors[0].parameter, "");
    EXPECT_EQ(errors[0].severity, 2);
  }
}

TEST_F(FilterInfosTest, ThinFormsGiveTitleDescriptionAndRoots) {
  AnswerWith(200, ok_vdrp);
  VakPLMID root;
  // Both texts start with old values, so the empty description expected below proves that success
  // overwrites even with an empty string.
  VakUnicodeString title = "old";
  VakUnicodeString description = "old";
  ASSERT_EQ(S::GetFilterInfos(VakPLMID::FromPhysicalId("V1"), root, title, description, nullptr,
                              VakOmxJsonObject()),
            0);
  EXPECT_EQ(root.PhysicalId(), "E1");  // the first of the table
  EXPECT_EQ(title, "V-001");
  EXPECT_EQ(description, "");

  // Replaces the VDRP answer on the same path. `title` and `description` are reused from the first
  // call, so the second form must overwrite them too.
  AnswerWith(200, ok_single);
  VakListValVakPLMID roots;
  ASSERT_EQ(S::GetFilterInfos(VakPLMID::FromPhysicalId("F1"), roots, title, description, nullptr,
                              VakOmxJsonObject()),
            0);
  EXPECT_EQ(PhysicalIds(roots), std::vector<std::string>{"R1"});
  EXPECT_EQ(title, "Front axle");
  EXPECT_EQ(description, "Axle parts");
}

TEST_F(FilterInfosTest, ThinFormsLeaveTheirOutputsOnFailure) {
  // R9 does not resolve, so the call fails after the title "S" has been read. That is the case
  // where a form writing its outputs too early would be caught.
  AnswerWith(200, R"({"OruStrSpecDesc":{"filterTitle":"S","rootPhysicalId":"R9"}})");
  const VakPLMID previous = VakPLMID::FromPhysicalId("P0");
  VakPLMID root = previous;
  VakUnicodeString title = "old title";
  VakUnicodeString description = "old description";
  // One capture covers both calls; its text is not checked, only kept out of the test's own
  // output.
  StdoutCapture capture;
  EXPECT_LT(S::GetFilterInfos(VakPLMID::FromPhysicalId("F1"), root, title, description, nullptr,
                              VakOmxJsonObject()),
            0);
  VakListValVakPLMID roots;
  roots.Append(previous);
  EXPECT_LT(S::GetFilterInfos(VakPLMID::FromPhysicalId("F1"), roots, title, description, nullptr,
                              VakOmxJsonObject()),
            0);
  capture.Finish();
  EXPECT_EQ(root, previous);
  EXPECT_EQ(title, "old title");
  EXPECT_EQ(description, "old description");
  EXPECT_EQ(roots.Size(), 0);  // handed to the main form, which empties it
}

}  // namespace
