/*
 * Runs the command-line program's infos command as a child process against a local fixture server
 * and checks its exit code, standard output and standard error. The fixture loads the server with
 * a good filter description and the two objects it refers to, and a test may replace that answer
 * before it starts the child. Results are then compared as parsed JSON, while tree text and debug
 * lines are compared as exact strings.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::ChildResult;
using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::RunChild;

constexpr char kPath[] = "/resources/FilterBIAPI/Filter/getFilterFromId";
// The two literals join into one line of JSON with no break between them. The level two dump is
// compared with this text byte for byte, so a change in spacing here changes the expected output
// too. E1 and A1 must match the ids given to ServeResolution.
constexpr char ok_vdrp[] =
    R"({"OruStrSpecDesc":{"filterTitle":"Wing","filterDescription":"Left wing",)"
    R"("rootExtPosPhysicalId":"E1","rootAxisSystemRefPhysicalId":"A1"}})";

class InfosCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Answer("GET", kPath, Reply{200, ok_vdrp});
    server_.ServeResolution({{"E1", {"VPMReference", "Ext"}}, {"A1", {"VPMReference", "Axis"}}});
  }
  // The url option goes before the command name and the test's own arguments after it. An empty
  // level passes no value for DEBUG_AdvFilter and names it in the third argument instead, so "no
  // level" stays distinct from level "0".
  ChildResult Run(std::vector<std::string> args, const std::string& level = "") {
    std::vector<std::string> argv{AdvfilterPath(), "--url", server_.Url(), "infos"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (level.empty()) return RunChild(argv, {}, {"DEBUG_AdvFilter"});
    return RunChild(argv, {{"DEBUG_AdvFilter", level}});
  }
  FixtureServer server_;
};

// The result document on standard output, without its record of the HTTP exchanges.
boost::json::object Document(const std::string& out) {
  boost::json::object doc = boost::json::parse(out).as_object();
  // This check does not stop the helper: if the member is absent the test is marked failed, and
  // the erase below simply removes nothing.
  EXPECT_TRUE(doc.contains("exchanges")) << out;
  doc.erase("exchanges");
  doc.erase("about");
  return doc;
}

TEST_F(InfosCommandTest, MainFormWritesRootsAndInfos) {
  const ChildResult r = Run({"--filter-id", "V1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Object members compare equal in any order, but arrays do not: E1 must come before A1 in both
  // lists.
  EXPECT_EQ(Document(r.out), boost::json::parse(R"({
    "rc": 0, "rc_hex": "0x00000000",
    "roots": [{"physicalid": "E1", "type": "VPMReference", "name": "Ext"},
              {"physicalid": "A1", "type": "VPMReference", "name": "Axis"}],
    "infos": {"title": "Wing", "description": "Left wing", "VDRP": 1,
              "referencedObjects": ["E1", "A1"]},
    "errors": []})"));
}

// The tree shows a list of the information as text, not as JSON.
TEST_F(InfosCommandTest, TheTreeShowsTheInformationAsText) {
  const ChildResult r = Run({"--filter-id", "V1", "--format", "tree"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The line breaks at both ends and the two spaces make this match a whole indented line, not
  // part of a longer one.
  EXPECT_NE(r.out.find("\n  referencedObjects: E1, A1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  title: Wing\n"), std::string::npos) << r.out;
}

TEST_F(InfosCommandTest, ThinForms) {
  ChildResult r = Run({"--filter-id", "V1", "--form", "single-root"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Document(r.out), boost::json::parse(R"({
    "rc": 0, "rc_hex": "0x00000000",
    "root": {"physicalid": "E1", "type": "VPMReference", "name": "Ext"},
    "title": "Wing", "description": "Left wing", "errors": []})"));

  r = Run({"--filter-id", "V1", "--form", "roots"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  EXPECT_EQ(doc.at("roots").as_array().size(), 2u);
  EXPECT_EQ(doc.at("title"), "Wing");
  EXPECT_FALSE(doc.contains("infos"));

  // An unknown form exits with 2 and leaves standard output empty, unlike a failed call, which
  // exits with 1 and still writes a JSON report.
  r = Run({"--filter-id", "V1", "--form", "other"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
}

TEST_F(InfosCommandTest, FailureGivesTheLineTheReportAndExitOne) {
  // Takes the place of the good answer from SetUp for the same method and path. The body is 12
  // characters long, which is the byte count in the message expected below.
  server_.Answer("GET", kPath, Reply{200, R"({"other":{}})"});
  const ChildResult r = Run({"--filter-id", "V1"});
  EXPECT_EQ(r.exitCode, 1);
  // The module's failure line and the host's line on the cause go to standard error.
  const std::string line = " ==> GetFilterInfos / Invalid Filter Specification !\n";
  // A fatal check, because substr below would throw if the error text were shorter than the line.
  ASSERT_EQ(r.err.compare(0, line.size(), line), 0) << r.err;
  EXPECT_EQ(r.err.substr(line.size()),
            "advfilter: the answer to GET .../getFilterFromId (200, 12 bytes) is not a filter's "
            "description (one JSON object with an \"OruStrSpecDesc\" object that is not empty): "
            "{\"other\":{}}\n");
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  // The same 32 bits as rc_hex, read as signed: 0x80004005 is 2147500037, and less 4294967296 that
  // gives -2147467259.
  EXPECT_EQ(doc.at("rc"), -2147467259);
  EXPECT_EQ(doc.at("rc_hex"), "0x80004005");
  EXPECT_EQ(doc.at("infos"), boost::json::object());
  const auto& error = doc.at("errors").as_array().at(0).as_object();
  EXPECT_EQ(error.at("key"), "GetFilterInfosFailed");
  EXPECT_EQ(error.at("parameter"), "3");
}

TEST_F(InfosCommandTest, InvalidArgumentsLineNeedsLevelOne) {
  for (const std::string level : {"", "0", "1"}) {
    SCOPED_TRACE("DEBUG_AdvFilter=" + level);
    const ChildResult r = Run({"--filter-id", ""}, level);
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = level == "1" ? "GetFilterInfos / Invalid Arguments" : "";
    ASSERT_EQ(r.err.compare(0, line.size(), line), 0) << r.err;
    const boost::json::object doc = boost::json::parse(r.out).as_object();
    const auto& error = doc.at("errors").as_array().at(0).as_object();
    EXPECT_EQ(error.at("key"), "InvalidArguments");
    EXPECT_EQ(error.at("parameter"), "");
  }
  // Holds over all three runs: the empty filter id is refused before any request is sent.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(InfosCommandTest, DumpsAtLevelTwo) {
  const ChildResult r = Run({"--filter-id", "V1"}, "2");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string url = server_.Url() + kPath + "?filterId=V1";
  const std::string expected =
      ">> URL: \n" + url + "\n" + " WS getFilter / rc = 0\n\n\n" + ">> Specification : \n" +
      ok_vdrp + "\n\n" + ">> Filter Title : Wing\n" + ">> Filter Description : Left wing\n" + "\n";
  // Compares the whole of standard error, so one extra or reordered debug line fails the test.
  EXPECT_EQ(r.err, expected);
  // The dumps must stay out of standard output, which still has to parse as one JSON document.
  EXPECT_EQ(boost::json::parse(r.out).at("rc"), 0);
}

}  // namespace
