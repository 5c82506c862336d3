/*
 * Runs the filter execution forms from end to end against a local HTTP server and checks what is
 * sent, what is returned and what is printed or reported. A run passes five numbered steps: the
 * specification is checked, the server's Url is looked up, a template or VDRP specification is
 * fetched, the completed expand is posted, and the identifiers are resolved. A failure stops the
 * run, and its step number is the parameter of the one error reported. The fixture starts a server
 * for each test and points the session at it. Session arguments, HTTP settings and exchange
 * recording live outside the fixture object, so a test that changes them relies on TearDown or
 * resets them itself.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "platform/data/result.h"
#include "platform/host/host.h"
#include "platform/transport/resolution.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/fixture_server.h"
#include "tests/support/raw_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::RawServer;
using advfilter_test::RecordedRequest;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;
namespace json = boost::json;

// A text that does not load marks the test as failed and names the text, but the object is still
// returned, so the caller goes on with whatever was loaded.
VakOmxJsonObject Json(const std::string& text) {
  VakOmxJsonObject o;
  EXPECT_GE(o.LoadFromString(VakOmxUTF8String(text.c_str())), 0) << text;
  return o;
}

// Turns a list into plain strings in list order, so that one comparison checks content, order and
// length. A null identifier becomes "null" and keeps its place instead of dropping out unseen.
std::vector<std::string> Ids(const VakListValVakPLMID& list) {
  std::vector<std::string> out;
  for (const auto& id : list) out.push_back(id.IsNull() ? "null" : std::string(id.PhysicalId()));
  return out;
}

// GoogleTest builds a new fixture object for each test, so requests and prepared answers start
// fresh between tests. Inside a test that loops over cases they pile up, which is why the loops
// clear them.
class ExecuteFilterTest : public ::testing::Test {
 protected:
  // The Url is set again before each test because some tests remove it or point it at another
  // server.
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server.Url());
    fixtures::ServeFilterServices(server);
  }
  // Both settings outlive the fixture object. Without the reset, the 600 ms time-out that some
  // tests set would also apply to the tests that run after them.
  void TearDown() override {
    vakhost::RemoveSessionArgument("Url");
    vakhost::SetHttpSettings({});
  }
  // Checks that the path was requested exactly once and hands back that request. With no request
  // it returns an empty record, so a caller that reads fields fails on its own checks and not on
  // an index out of range. Some tests call it for the count alone.
  RecordedRequest Only(const std::string& path) {
    const auto r = server.Requests(path);
    EXPECT_EQ(r.size(), 1u) << path;
    return r.empty() ? RecordedRequest{} : r[0];
  }
  // Form 1 on `spec`, expected to fail at `step` with its failure line and one report.
  void ExpectFailureAt(const char* spec, int step, const char* text) {
    VakListValVakPLMID roots, objects;
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(spec), roots, objects, &monitor,
                                                      VakOmxJsonObject()),
              VAK_E_FAIL);
    // The whole captured output is compared, so a second line or a missing line end fails too.
    EXPECT_EQ(capture.Finish(), std::string(" ==> ExecuteFilter / ") + text + "\n");
    // ASSERT guards the index below. It leaves only this helper, so the calling test continues
    // after a failure here.
    ASSERT_EQ(monitor.Count(), 1);
    EXPECT_EQ(monitor.Errors()[0].parameter, VakUnicodeString(std::to_string(step)));
  }
  FixtureServer server;
};

TEST_F(ExecuteFilterTest, SingleRootFilterEndToEnd) {
  VakListValVakPLMID roots, objects;
  // The list is filled beforehand to show that a successful run replaces the caller's roots: the
  // result must be "R" alone, not "STALE" followed by "R".
  roots.Append(VakPLMID::FromPhysicalId("STALE"));
  VakIAdpErrorMonitor monitor;
  StdoutCapture capture;
  const int rc = OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                         objects, &monitor, VakOmxJsonObject());
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Ids(roots), (std::vector<std::string>{"R"}));
  // The platform's lists count from 1, so this is the first and only root. The name shows that the
  // identifier was resolved and not merely copied from the specification.
  EXPECT_EQ(roots[1].Name(), "Root");
  EXPECT_EQ(Ids(objects), (std::vector<std::string>{"R", "A", "B"}));
  EXPECT_EQ(monitor.Count(), 0);

  // Exchange 1: the specification with the usage value, with the four standard headers.
  const RecordedRequest first = Only(fixtures::kForExpand);
  EXPECT_EQ(first.method, "POST");
  // The expected body is built from the same specification text and compared as parsed JSON, so
  // spacing and the order of members do not matter.
  json::value body = json::parse(fixtures::ok_single_spec);
  body.as_object()["usage"] = "internal";
  EXPECT_EQ(json::parse(first.body), body);
  EXPECT_EQ(first.Header("Accept"), "application/json");
  EXPECT_EQ(first.Header("Content-Type"), "application/json");
  EXPECT_EQ(first.Header("SecurityContext"), "preferred");
  EXPECT_EQ(first.Header("tenant"), "OnPremise");

  // Exchange 2: the request document built from the template, same headers.
  const RecordedRequest second = Only(fixtures::kExpand);
  // The target includes the query, whereas requests are looked up by path alone.
  EXPECT_EQ(second.target, "/cvservlet/progressiveexpand/v2?output_format=cvjson");
  EXPECT_EQ(second.Header("tenant"), "OnPremise");
  const json::value doc = json::parse(second.body);
  // The specification has one root, so the first entry of "expands" holds all that is checked
  // here: the label ends in the root's identifier and "root" names the same one.
  const auto& expand = doc.at("batch").at("expands").at(0).as_object();
  EXPECT_EQ(expand.at("label"), "OpenAdvFilter_Root_R");
  EXPECT_EQ(expand.at("server_condition"), "kept");
  EXPECT_EQ(expand.at("root"), json::parse(R"({"physical_id":"R"})"));
  EXPECT_EQ(doc.at("outputs").at("format"), "entity_relation");
}

TEST_F(ExecuteFilterTest, PathsFormReturnsThePaths) {
  VakListValVakPLMID roots;
  VakPathsArray paths;
  // The monitor may be null. The call needs it only as a place to report to.
  const int rc = OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                         paths, nullptr, VakOmxJsonObject());
  EXPECT_EQ(rc, 0);
  // ASSERT protects the two reads below, which count from 1 as the lists do.
  ASSERT_EQ(paths.Size(), 2);
  EXPECT_EQ(Ids(paths[1]), (std::vector<std::string>{"R", "A", "B"}));
  EXPECT_EQ(Ids(paths[2]), (std::vector<std::string>{"R", "A"}));
  // The kind of result list decides the format asked for: paths need the occurrence format, while
  // the list of objects in the test above is served by "entity_relation".
  EXPECT_EQ(json::parse(Only(fixtures::kExpand).body).at("outputs").at("format"),
            "entity_relation_occurrence");
}

TEST_F(ExecuteFilterTest, UsageValueOfExchangeOne) {
  struct Case {
    const char* options;
    const char* spec;
    const char* usage;
  };
  // The options' value is taken only when it is text that matches a known value exactly.
  // "External" differs in case and 7 is no text, so both give "internal", the same as having no
  // option. The last case has a "usage" in the specification as well, and there the options win
  // over "old".
  const Case cases[] = {
      {"{}", fixtures::ok_single_spec, "internal"},
      {R"({"usage":"external"})", fixtures::ok_single_spec, "external"},
      {R"({"usage":"binaryOnly"})", fixtures::ok_single_spec, "binaryOnly"},
      {R"({"usage":"External"})", fixtures::ok_single_spec, "internal"},
      {R"({"usage":7})", fixtures::ok_single_spec, "internal"},
      {R"({"usage":"external"})",
       R"({"usage":"old","filter":1,"referencedObject":{"identifier":"R"}})", "external"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Without this the second case would find two requests on the path and the count in Only would
    // fail.
    server.ClearRequests();
    VakListValVakPLMID roots, objects;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(c.spec), roots, objects, nullptr,
                                                      Json(c.options)),
              0);
    // The parsed object keeps its members in the order they were sent. In the last case "usage"
    // comes first in the specification and must still be first here; removing it and adding it
    // again would leave another member in front.
    const json::object sent = json::parse(Only(fixtures::kForExpand).body).as_object();
    EXPECT_EQ(sent.at("usage"), c.usage);
    // A "usage" already in the specification is replaced in its place.
    EXPECT_EQ(sent.begin()->key(), json::parse(c.spec).as_object().begin()->key());
  }
}

// Both specifications must give the same outcome: the fixture's, and one that has a
// "referencedObject" beside its "referencedObjects". The roots come from the array, since R does
// not appear among them.
TEST_F(ExecuteFilterTest, VdrpFilterCompletesTheServersExpands) {
  for (const char* spec :
       {fixtures::ok_vdrp_spec,
        R"({"filter":{},"referencedObject":{"identifier":"R"},"referencedObjects":[
             {"identifier":"R1","type":"VPMReference"},
             {"identifier":"R2","type":"XLyxReferenceExtPosY"}]})"}) {
    server.ClearRequests();
    VakListValVakPLMID roots;
    VakPathsArray paths;
    // The options add a condition on objects. Its escaped quotes are read as plain ones, so the
    // text searched for below is kz4m:type:"Part".
    const VakOmxJsonObject options =
        Json(R"({"graph":{"descending_condition_object":{"uql":"kz4m:type:\"Part\""}}})");
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(spec), roots, paths, nullptr, options),
              0);
    // A VDRP filter gets its expands from its own service, so the template service of single-root
    // filters must stay unused.
    EXPECT_TRUE(server.Requests(fixtures::kForExpand).empty());
    Only(fixtures::kVdrpSpec);

    const json::object doc = json::parse(Only(fixtures::kExpand).body).as_object();
    // The document is made anew from these two members; anything else beside "batch" in the
    // server's answer must not be sent on.
    EXPECT_EQ(doc.size(), 2u);  // only "batch" and "outputs"
    EXPECT_EQ(doc.at("batch").at("mode"), "server");
    const auto& expands = doc.at("batch").at("expands").as_array();
    ASSERT_EQ(expands.size(), 3u);
    // Labels count from 1 although the array counts from 0, so index 0 is "Expand_Root_1" and
    // index 2 is "Expand_Root_3". Comparing each graph with the first shows that the options reach
    // every expand and not just one.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(expands[i].at("label"), json::value("Expand_Root_" + std::to_string(i + 1)));
      EXPECT_EQ(expands[i].at("graph"), expands[0].at("graph"));
    }
    EXPECT_EQ(expands[0].at("parameters"), json::parse(R"({"p":1})"));
    const std::string objectCondition(
        expands[0].at("graph").at("descending_condition_object").at("uql").as_string());
    // The added condition is put in parentheses and joined with AND. Finding the AND shows that it
    // narrows a condition already there instead of replacing it, and the parentheses keep an OR
    // inside it from reaching beyond it.
    EXPECT_NE(objectCondition.find(" AND (kz4m:type:\"Part\")"), std::string::npos);
    EXPECT_EQ(doc.at("outputs"), json::parse(R"({"select_object":["physicalid"],
        "select_relation":["physicalid"],"format":"entity_relation_occurrence"})"));
    // The root of the external-position type, given second, comes first.
    EXPECT_EQ(Ids(roots), (std::vector<std::string>{"R2", "R1"}));
  }
}

TEST_F(ExecuteFilterTest, EachFailingStepPrintsAndReports) {
  // One way to fail. An empty failingPath means that no answer is spoiled, because the run is to
  // stop before anything is sent. The sent list holds the paths in order, which proves that
  // nothing follows the failing step.
  struct Case {
    const char* name;
    std::string spec;
    bool url;
    const char* failingPath;
    Reply failure;
    int step;
    const char* text;
    std::vector<std::string> sent;  // paths requested
  };
  const std::string spec = fixtures::ok_single_spec;
  const Case cases[] = {
      {"no filter",
       R"({"referencedObject":{"identifier":"R"}})",
       true,
       "",
       {},
       1,
       "Invalid Filter Specification !",
       {}},
      {"no root", R"({"filter":{}})", true, "", {}, 1, "Invalid Filter Specification !", {}},
      {"empty", "{}", true, "", {}, 1, "Invalid Filter Specification !", {}},
      {"no Url", spec, false, "", {}, 2, "Retrieve URL services failed !", {}},
      {"exchange 1 refused",
       spec,
       true,
       fixtures::kForExpand,
       Reply{503, "{}"},
       3,
       "Retieve Query for Expand failed !",
       {fixtures::kForExpand}},
      {"exchange 2 refused",
       spec,
       true,
       fixtures::kExpand,
       Reply{404, "{}"},
       4,
       "Expand Filter failed !",
       {fixtures::kForExpand, fixtures::kExpand}},
      // The roots' resolution failing fails the step; the answer is then not read.
      {"resolution fails",
       spec,
       true,
       fixtures::kResolve,
       Reply{500, ""},
       5,
       "Retrieve PLMIDs of Filter objects failed !",
       {fixtures::kForExpand, fixtures::kExpand, fixtures::kResolve}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two failures are queued for a path that is asked only once, so one is left over. Without
    // clearing the queue, the spare 503 of "exchange 1 refused" would also answer the first
    // exchange of "exchange 2 refused" and stop it at step 3 instead of 4.
    server.ClearRequests();
    server.ClearQueued();
    // Both branches are needed: the case without a Url removes it, and the cases after it need it
    // back.
    if (c.url) {
      vakhost::SetSessionArgument("Url", server.Url());
    } else {
      vakhost::RemoveSessionArgument("Url");
    }
    // Queued twice so that a second request to the same path would fail too and could not rescue
    // the run with the server's normal answer.
    if (*c.failingPath) {
      server.Queue("POST", c.failingPath, c.failure);
      server.Queue("POST", c.failingPath, c.failure);
    }
    VakListValVakPLMID roots, objects;
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    const int rc = OruNextGenFilterServices::ExecuteFilter(Json(c.spec), roots, objects, &monitor,
                                                           VakOmxJsonObject());
    EXPECT_EQ(capture.Finish(), std::string(" ==> ExecuteFilter / ") + c.text + "\n");
    EXPECT_LT(rc, 0);
    const auto errors = monitor.Errors();
    // Exactly one report is expected whatever the step, so a failure is not reported again on its
    // way out. ASSERT also guards the index below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].key, "ExecuteFilterFailed");
    EXPECT_EQ(errors[0].parameter, VakUnicodeString(std::to_string(c.step)));
    std::vector<std::string> sent;
    // Requests without a path returns those of every path, in the order they came.
    for (const auto& r : server.Requests()) sent.push_back(r.path);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(objects.Size(), 0);
  }
}

// An expand answer that is not whole or has no content fails at step 5, never as an empty result;
// the record marks that answer, not the roots' resolution, as the one that could not be used.
TEST_F(ExecuteFilterTest, ExpandAnswerCutShortOrEmptyFails) {
  // Neither the whole nor the half answer carries a length, so the end of the connection is the
  // only mark of the end. At HTTP level the half looks complete, and only reading its content
  // shows that it was cut.
  const std::string whole = fixtures::ok_results;
  struct Case {
    const char* name;
    std::string answer;
    bool succeeds;
  };
  // A readable answer needs an object with a "results" array, but the array may be empty. So
  // {"results":[]} succeeds, while {"results":{}} and the misspelt {"result":[]} fail.
  const Case cases[] = {
      {"whole, ended by the connection's end",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + whole, true},
      {"half, ended by the connection's end",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + whole.substr(0, whole.size() / 2), false},
      {"no content", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", false},
      {"empty", RawServer::Framed(""), false},
      {"not JSON", RawServer::Framed("<html>"), false},
      {"no results", RawServer::Framed(R"({"result":[]})"), false},
      {"results not an array", RawServer::Framed(R"({"results":{}})"), false},
      {"an empty result", RawServer::Framed(R"({"results":[]})"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are written out byte for byte here, since the point is how they are framed and
    // ended. The other two paths get good answers, so only the expand's answer can make a case
    // fail.
    RawServer raw(
        {{fixtures::kForExpand, RawServer::Framed(fixtures::ok_template)},
         {fixtures::kExpand, c.answer},
         {fixtures::kResolve, RawServer::Framed(R"({"objects":[{"physicalid":"R"},)"
                                                R"({"physicalid":"A"},{"physicalid":"B"}]})")}});
    // Replaces the fixture server's Url for this case. The raw server lives for one pass of the
    // loop, so each pass must set the Url again.
    vakhost::SetSessionArgument("Url", raw.Url());
    VakListValVakPLMID roots, objects;
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    vakhost::RecordHttpExchanges(true);
    const int rc = OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                           objects, &monitor, VakOmxJsonObject());
    const std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
    vakhost::RecordHttpExchanges(false);
    const std::string printed = capture.Finish();
    // Three exchanges happen even when the expand's answer is bad: the template, the expand and
    // the roots' resolution, which comes before the answer is read.
    ASSERT_GE(exchanges.size(), 3u);
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
      // The recorded url also holds the server's address and the query, so the path is searched
      // for and not compared.
      const bool expand = exchanges[i].url.find(fixtures::kExpand) != std::string::npos;
      EXPECT_EQ(exchanges[i].unusable,
                expand && !c.succeeds ? "not a progressive-expand result (one JSON object with a "
                                        "\"results\" array)"
                                      : "")
          << exchanges[i].url;
      if (expand && std::string_view(c.name) == "not JSON") {
        EXPECT_EQ(exchanges[i].bodyStart, "<html>");  // what came, though the parser had it
      }
    }
    // The objects must not be empty on success, and this holds for the empty "results" array too.
    if (c.succeeds) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(printed, "");
      EXPECT_FALSE(objects.Size() == 0);
    } else {
      EXPECT_LT(rc, 0);
      EXPECT_EQ(printed, " ==> ExecuteFilter / Retrieve PLMIDs of Filter objects failed !\n");
      ASSERT_EQ(monitor.Errors().size(), 1u);
      EXPECT_EQ(monitor.Errors()[0].parameter, VakUnicodeString("5"));
      EXPECT_EQ(objects.Size(), 0);
    }
  }
}

// Expand answers that are no expand at all count as no answer, so nothing is posted for the
// expand; the exchange's record says what the answer is not.
TEST_F(ExecuteFilterTest, UnusableExpandAnswersFailStepThree) {
  // A template must be an object, or an array whose element for the root is an object; "[]" has
  // none and "[5,{}]" has a number there. A VDRP specification must be one object whose "batch" is
  // an object with a non-empty "expands" array of objects only, so [{},7] fails although its first
  // entry is good.
  const struct {
    bool vdrp;
    Reply answer;
  } cases[] = {
      {false, Reply{200, "<html>"}},
      {false, Reply{200, R"({"server_condition":"ke)"}},  // cut short
      {false, Reply{200, "[1,2]"}},
      {false, Reply{200, "[]"}},
      {false, Reply{200, R"("x")"}},
      {false, Reply{204, ""}},
      {false, Reply{200, "[5,{}]"}},
      {true, Reply{200, "garbage"}},
      {true, Reply{200, R"({"expands":[{}]})"}},
      {true, Reply{200, R"({"batch":[{"expands":[{}]}]})"}},
      {true, Reply{200, R"({"batch":{"expands":[]}})"}},
      {true, Reply{200, R"({"batch":{"expands":{}}})"}},
      {true, Reply{200, R"({"batch":{"expands":[{},7]}})"}},
      {true, Reply{200, R"([{"batch":{"expands":[{}]}}])"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    server.ClearRequests();
    const char* path = c.vdrp ? fixtures::kVdrpSpec : fixtures::kForExpand;
    server.Queue("POST", path, c.answer);
    vakhost::RecordHttpExchanges(true);
    // Recording surrounds the whole helper, so the exchanges read afterwards are those of this one
    // run.
    ExpectFailureAt(c.vdrp ? fixtures::ok_vdrp_spec : fixtures::ok_single_spec, 3,
                    "Retieve Query for Expand failed !");
    const std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
    vakhost::RecordHttpExchanges(false);
    // One request in all: the run ended after the unusable answer and neither posted an expand nor
    // resolved a root.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, path);
    ASSERT_EQ(exchanges.size(), 1u);
    // rfind with position 0 tests the start of the text only. The record may go on to say why the
    // answer is not JSON, which differs from case to case.
    EXPECT_EQ(exchanges[0].unusable.rfind(
                  c.vdrp ? "not a VDRP expand specification" : "not an expand template", 0),
              0u)
        << exchanges[0].unusable;
    EXPECT_EQ(exchanges[0].bodyStart, c.answer.body);
  }

  // A template array needs an object only where a root uses it.
  server.Queue("POST", fixtures::kForExpand,
               Reply{200, R"([{"server_condition":"kept","filter_condition":{}},7])"});
  // The specification has one root, which uses the first element, so the 7 in second place is not
  // looked at. The case "[5,{}]" above fails because the number stands first.
  VakListValVakPLMID roots, objects;
  EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots, objects,
                                                    nullptr, VakOmxJsonObject()),
            0);
  EXPECT_EQ(Ids(objects), (std::vector<std::string>{"R", "A", "B"}));
}

TEST_F(ExecuteFilterTest, NoAnswerFromAnUnreachableOrSlowServer) {
  // Refused connection: exchange 1 gets no answer.
  vakhost::SetSessionArgument("Url", "http://127.0.0.1:1");
  VakListValVakPLMID roots, objects;
  VakIAdpErrorMonitor monitor;
  {
    // The block ends the first capture before the second one starts. The printed line is not
    // checked here, only kept out of the test's output.
    StdoutCapture capture;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                      objects, &monitor, VakOmxJsonObject()),
              VAK_E_FAIL);
  }
  EXPECT_EQ(monitor.Errors().at(0).parameter, VakUnicodeString("3"));

  // Time-out of exchange 2.
  vakhost::SetSessionArgument("Url", server.Url());
  // The queued answer is a good one but is held back for 2000 ms against a limit of 600 ms, so the
  // expand counts as unanswered and step 4 fails. Exchange 1 is answered without delay and stays
  // within the limit.
  vakhost::HttpSettings settings;
  settings.totalTimeoutMs = 600;
  vakhost::SetHttpSettings(settings);
  server.Queue("POST", fixtures::kExpand,
               Reply{200, fixtures::ok_results, "application/json", 2000});
  // A new monitor is needed because the first already holds the report of step 3, which would
  // still be the first entry.
  VakIAdpErrorMonitor second;
  {
    StdoutCapture capture;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                      objects, &second, VakOmxJsonObject()),
              VAK_E_FAIL);
  }
  EXPECT_EQ(second.Errors().at(0).parameter, VakUnicodeString("4"));
}

TEST_F(ExecuteFilterTest, UnresolvableRootsAreLeftOut) {
  // Only A can be resolved. A resolution that answers but does not know an identifier is no
  // failure: R and B are dropped, the roots end up empty and the call still returns 0.
  server.ServeResolution({{"A", {"VPMReference", "Part A"}}});
  VakListValVakPLMID roots, objects;
  EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots, objects,
                                                    nullptr, VakOmxJsonObject()),
            0);
  EXPECT_EQ(roots.Size(), 0);
  EXPECT_EQ(Ids(objects), (std::vector<std::string>{"A"}));
}

// The roots' resolution failing is the execution failing at step 5, whatever way it fails; the
// answer of exchange 2 is then not read, and a single-root form keeps its root.
TEST_F(ExecuteFilterTest, AFailedResolutionOfTheRootsFailsStepFive) {
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"answered 500", Reply{500, R"({"error":"down"})"}},
      {"not JSON", Reply{200, "<html>"}},
      {"not the answer's shape", Reply{200, R"({"objects":7})"}},
      {"too slow", Reply{200, R"({"objects":[]})", "application/json", 2000}},
  };
  // Set for all cases, though only "too slow" needs it: its answer takes 2000 ms.
  vakhost::HttpSettings settings;
  settings.totalTimeoutMs = 600;
  vakhost::SetHttpSettings(settings);
  VakOmxJsonObject options;
  // With the specification in the options, the identifier "F" is never looked up on the server, so
  // the resolution is the only thing that can fail.
  options.PutJsonObject("pfs", Json(fixtures::ok_single_spec));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    // Each case uses up its one queued answer, so nothing is left for the next case.
    server.Queue("POST", fixtures::kResolve, c.reply);  // the roots' request; the next succeeds
    VakPLMID root = VakPLMID::FromPhysicalId("PREVIOUS");
    VakListValVakPLMID objects;
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    EXPECT_LT(OruNextGenFilterServices::ExecuteFilter(VakPLMID::FromPhysicalId("F"), root, objects,
                                                      &monitor, options),
              0);
    EXPECT_EQ(capture.Finish(),
              " ==> ExecuteFilter / Retrieve PLMIDs of Filter objects failed !\n");
    ASSERT_EQ(monitor.Count(), 1);
    EXPECT_EQ(monitor.Errors()[0].parameter, VakUnicodeString("5"));
    EXPECT_EQ(root.PhysicalId(), "PREVIOUS");
    EXPECT_EQ(objects.Size(), 0);
    // A single request shows that the run stopped at the roots and did not go on to resolve the
    // expand's objects.
    EXPECT_EQ(server.Requests(fixtures::kResolve).size(), 1u);
  }
}

// A template without a member of the server's own (a filter that keeps everything below its
// root) is completed and expanded like any other.
TEST_F(ExecuteFilterTest, TemplatesWithoutMembersOfTheServersAreExpanded) {
  // The label tells which shape the template had. An object gives "Root", an array gives "Root-1"
  // for its first element, counted from 1, and the root's identifier follows. In the third case
  // the server's own label "L" and root "X" must give way to the computed ones.
  const struct {
    const char* answer;
    std::string label;
  } cases[] = {
      {"{}", "OpenAdvFilter_Root_R"},
      {"[{}]", "OpenAdvFilter_Root-1_R"},
      {R"({"label":"L","root":{"physical_id":"X"},"parameters":{},"graph":{}})",
       "OpenAdvFilter_Root_R"},
      {R"([{},{"filter_condition":{}}])", "OpenAdvFilter_Root-1_R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    server.ClearRequests();
    server.Queue("POST", fixtures::kForExpand, Reply{200, c.answer});
    VakListValVakPLMID roots, objects;
    VakIAdpErrorMonitor monitor;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(fixtures::ok_single_spec), roots,
                                                      objects, &monitor, VakOmxJsonObject()),
              0);
    EXPECT_EQ(monitor.Count(), 0);
    EXPECT_EQ(Ids(objects), (std::vector<std::string>{"R", "A", "B"}));
    const json::object doc = json::parse(Only(fixtures::kExpand).body).as_object();
    const json::object& expand = doc.at("batch").at("expands").at(0).as_object();
    // The members are compared as an ordered list, so nothing may be missing or added. In the last
    // case this also shows that "filter_condition" from the second element does not leak into the
    // expand built from the first.
    std::vector<std::string> members;
    for (const auto& m : expand) members.emplace_back(m.key());
    EXPECT_EQ(members, (std::vector<std::string>{"label", "root", "parameters", "graph"}));
    EXPECT_EQ(expand.at("label"), json::value(c.label));
    EXPECT_EQ(expand.at("root"), json::parse(R"({"physical_id":"R"})"));
  }
}

// The roots of a VDRP filter: the first two are exchanged unless the first one's "type" names
// an external position, which a missing or non-text "type" does not; with one root there is
// nothing to exchange.
TEST_F(ExecuteFilterTest, VdrpFirstRootWithoutATextTypeIsExchanged) {
  // The second root's type does not matter for the exchange: in the second case R2 has none and
  // still moves to the front. A type of 7 or null counts as no type and is not an error, so
  // nothing may be printed or reported.
  const struct {
    const char* spec;
    std::vector<std::string> roots;
  } cases[] = {
      {R"({"filter":{},"referencedObjects":[{"identifier":"R1"},
           {"identifier":"R2","type":"XLyxReferenceExtPosY"}]})",
       {"R2", "R1"}},
      {R"({"filter":{},"referencedObjects":[{"identifier":"R1","type":7},
           {"identifier":"R2"}]})",
       {"R2", "R1"}},
      {R"({"filter":{},"referencedObjects":[{"identifier":"R1","type":null},
           {"identifier":"R2","type":"VPMReference"}]})",
       {"R2", "R1"}},
      {R"({"filter":{},"referencedObjects":[{"identifier":"R1","type":"LyxReferenceExtPos"},
           {"identifier":"R2"}]})",
       {"R1", "R2"}},
      {R"({"filter":{},"referencedObjects":[{"identifier":"R1"}]})", {"R1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    server.ClearRequests();
    VakListValVakPLMID roots;
    VakPathsArray paths;
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(Json(c.spec), roots, paths, &monitor,
                                                      VakOmxJsonObject()),
              0);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(monitor.Count(), 0);
    EXPECT_EQ(Ids(roots), c.roots);
    Only(fixtures::kVdrpSpec);
    Only(fixtures::kExpand);
  }
}

TEST_F(ExecuteFilterTest, FormsBySavedFilterIdentifier) {
  const VakPLMID filter = VakPLMID::FromPhysicalId("FILTER1");
  // This answer stays in place for each later request, unlike a queued one, which serves a single
  // request.
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});

  // Form 3 fetches the specification.
  VakListValVakPLMID roots, objects;
  EXPECT_EQ(
      OruNextGenFilterServices::ExecuteFilter(filter, roots, objects, nullptr, VakOmxJsonObject()),
      0);
  EXPECT_EQ(Only(fixtures::kPublicSpec).target,
            std::string(fixtures::kPublicSpec) + "?filterId=FILTER1&usage=internal");
  EXPECT_EQ(Ids(objects), (std::vector<std::string>{"R", "A", "B"}));

  // "pfs" in the options: no specification request; the VDRP name runs a single-root filter.
  server.ClearRequests();
  VakOmxJsonObject options;
  options.PutJsonObject("pfs", Json(fixtures::ok_single_spec));
  VakPathsArray paths;
  // The specification decides which service is used, not the name of the method called: a
  // single-root specification still goes to the template service here.
  EXPECT_EQ(OruNextGenFilterServices::ExecuteVDRPFilter(filter, roots, paths, nullptr, options), 0);
  EXPECT_TRUE(server.Requests(fixtures::kPublicSpec).empty());
  Only(fixtures::kForExpand);
  EXPECT_EQ(paths.Size(), 2);

  // Form 5: the first root on success.
  VakPLMID root = VakPLMID::FromPhysicalId("PREVIOUS");
  // The previous value must be replaced on success; the failure tests check that it is kept
  // otherwise.
  EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(filter, root, objects, nullptr, options), 0);
  EXPECT_EQ(root.PhysicalId(), "R");
}

// Without a specification (none from the server, or an options' "pfs" that is not a non-empty
// object) the forms by identifier fail silently: nothing printed, nothing reported, nothing
// asked of the filter service; the single-root forms keep their root. The exchange's record
// says what an answer that came is not.
TEST_F(ExecuteFilterTest, SavedFilterWithoutSpecificationFailsSilently) {
  const VakPLMID filter = VakPLMID::FromPhysicalId("FILTER1");
  const struct {
    const char* options;
    Reply answer;
    bool unusable;  // the server's answer came but is not a specification
  } cases[] = {
      {"{}", Reply{200, "{}"}, true},
      {"{}", Reply{200, "[1]"}, true},
      {"{}", Reply{200, "garbage"}, true},
      {"{}", Reply{200, R"("text")"}, true},
      {"{}", Reply{404, R"({"error":"no filter \"FILTER1\""})"}, false},
      {R"({"pfs": {}})", {}, false},
      {R"({"pfs": 5})", {}, false},
      {R"({"pfs": "x"})", {}, false},
      {R"({"pfs": [{"filter":{}}]})", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.answer.body);
    // Set once for four requests, one for each form in the loop below.
    server.Answer("GET", fixtures::kPublicSpec, c.answer);
    server.ClearRequests();
    vakhost::RecordHttpExchanges(true);
    // Forms 3 to 6 take a saved filter's identifier. 3 and 4 fill a list of roots, 5 and 6 a
    // single root; 3 and 5 return objects, 4 and 6 paths.
    for (int form = 3; form <= 6; ++form) {
      SCOPED_TRACE(form);
      VakIAdpErrorMonitor monitor;
      VakListValVakPLMID roots, objects;
      VakPathsArray paths;
      VakPLMID root = VakPLMID::FromPhysicalId("PREVIOUS");
      const VakOmxJsonObject options = Json(c.options);
      using S = OruNextGenFilterServices;
      StdoutCapture capture;
      // The types of the arguments choose the overload, so only form 4 needs another method name.
      // The root is passed in forms 5 and 6 alone and is trivially unchanged in the other two.
      const int rc = form == 3   ? S::ExecuteFilter(filter, roots, objects, &monitor, options)
                     : form == 4 ? S::ExecuteVDRPFilter(filter, roots, paths, &monitor, options)
                     : form == 5 ? S::ExecuteFilter(filter, root, objects, &monitor, options)
                                 : S::ExecuteFilter(filter, root, paths, &monitor, options);
      EXPECT_EQ(rc, VAK_E_FAIL);
      EXPECT_EQ(capture.Finish(), "");
      EXPECT_EQ(monitor.Count(), 0);
      EXPECT_EQ(root.PhysicalId(), "PREVIOUS");
    }
    const std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
    vakhost::RecordHttpExchanges(false);
    // Only empty options lead to a request. A "pfs" that is present but unusable fails at once and
    // does not fall back on asking the server, hence 0 requests against 4.
    const bool asked = std::string(c.options) == "{}";
    EXPECT_EQ(server.Requests().size(), asked ? 4u : 0u);  // the specification's requests alone
    ASSERT_EQ(exchanges.size(), asked ? 4u : 0u);
    for (const vakhost::HttpExchange& e : exchanges) {
      // An answer that is no JSON at all says why too.
      const std::string notJson =
          c.answer.body == "garbage" ? ", nor JSON (syntax error at offset 0)" : "";
      // The 404 case has no such mark, because there the server refused and gave no answer to
      // judge. Its body is still recorded, as the check below shows.
      EXPECT_EQ(e.unusable,
                c.unusable
                    ? "not a filter specification (one JSON object that is not empty)" + notJson
                    : "");
      EXPECT_EQ(e.bodyStart, c.answer.body);
    }
  }
}

// The counterpart of the failure cases, which keep the caller's root: here the run succeeds, but R
// cannot be resolved, so "PREVIOUS" must be overwritten with null. A caller therefore has to test
// for a null root even when the call returns 0.
TEST_F(ExecuteFilterTest, SuccessWithoutResolvedRootGivesNullRoot) {
  server.ServeResolution({{"A", {"VPMReference", "Part A"}}});
  VakOmxJsonObject options;
  options.PutJsonObject("pfs", Json(fixtures::ok_single_spec));
  VakPLMID root = VakPLMID::FromPhysicalId("PREVIOUS");
  VakListValVakPLMID objects;
  EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(VakPLMID::FromPhysicalId("F"), root, objects,
                                                    nullptr, options),
            0);
  EXPECT_TRUE(root == VakPLMID_Null);
}

}  // namespace

namespace {

// A tenant or security context that the client refuses as a header line (CR or LF in it) makes
// the request fail as unanswered; it never goes out without the header, under the server's
// default tenant.
TEST_F(ExecuteFilterTest, ARefusedStandardHeaderSendsNothing) {
  const VakPLMID filter = VakPLMID::FromPhysicalId("FILTER1");
  // A good specification is ready on the server, so the silent failure below can only come from
  // the request not being sent.
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  // The cases cover CR and LF together and each of them alone. A null tenant leaves that argument
  // unset, so the last case tests the security context by itself.
  const struct {
    const char* tenant;
    const char* securityContext;
  } cases[] = {{"T1\r\nX-Injected: 1", ""},
               {"T1\nX", ""},
               {"T1\r", ""},
               {nullptr, "Leader.Company\r\nX-Injected: 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tenant ? c.tenant : c.securityContext);
    server.ClearRequests();
    if (c.tenant) vakhost::SetSessionArgument("tenant", c.tenant);
    vakhost::SetSecurityContext(c.securityContext);

    // Exchange 1 is not sent: step 3 fails, nothing reaches the server.
    ExpectFailureAt(fixtures::ok_single_spec, 3, "Retieve Query for Expand failed !");
    VakListValVakPLMID roots, objects;

    // The specification of a saved filter is not asked for either: the form fails silently.
    EXPECT_EQ(OruNextGenFilterServices::ExecuteFilter(filter, roots, objects, nullptr,
                                                      VakOmxJsonObject()),
              VAK_E_FAIL);
    EXPECT_TRUE(server.Requests().empty());

    // Nor is the platform's resolution of identifiers that the session does not know.
    VakPLMIDTable table;
    VakPLMID_Any key;
    key.FromString("A");
    table.Insert(key, VakPLMID_Null);
    EXPECT_LT(VakAdpQueryPLMIDByPhysicalId(kVakQueryByPhysicalIdMode, table), 0);
    EXPECT_TRUE(server.Requests().empty());

    // TearDown does not reset these two. A tenant left over would make the next case fail for the
    // wrong reason, and after the last case it would spoil the tests that follow.
    vakhost::RemoveSessionArgument("tenant");
    vakhost::SetSecurityContext("");
  }
}

}  // namespace
