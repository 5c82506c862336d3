// What advfilter tells when an operation fails or an answer is partial: standard output holds
// the result document alone, with the operation's HTTP exchanges; standard error names the cause.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/raw_server.h"
#include "tests/support/socket_server.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::ChildResult;
using advfilter_test::FixtureServer;
using advfilter_test::RawServer;
using advfilter_test::Reply;
using advfilter_test::RunChild;

struct Outcome {
  int exitCode = -1;
  boost::json::object doc;
  std::string err;
};

class FailureCauseTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::ServeFilterServices(server); }

  // Runs advfilter; standard output must parse as one JSON object and nothing else.
  static Outcome Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), AdvfilterPath());
    const ChildResult r =
        RunChild(args, env, {"DEBUG_AdvFilter", "VakInstallPath", "ADVFILTER_URL"});
    Outcome o{r.exitCode, {}, r.err};
    boost::system::error_code ec;
    const boost::json::value doc = boost::json::parse(r.out, ec);
    EXPECT_FALSE(ec) << "standard output is not one JSON document:\n" << r.out;
    if (!ec && doc.is_object()) o.doc = doc.as_object();
    return o;
  }
  // The last line of standard error, which is the host's.
  static std::string LastLine(const std::string& err) {
    const std::size_t end = err.empty() ? 0 : err.size() - 1;
    const std::size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
    return err.substr(start == std::string::npos || end == 0 ? 0 : start + 1,
                      end - (start == std::string::npos || end == 0 ? 0 : start + 1));
  }
  FixtureServer server;
};

TEST_F(FailureCauseTest, EachFailureNamesItsCause) {
  const std::string url = server.Url();
  const Reply unknownFilter{404, R"({"error":"no filter \"X\""})"};
  const Reply badCondition{400,
                           R"({"error":"expected AND, OR or ')', found 'syntax' at offset 6"})"};
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the host's line on standard error
    std::size_t exchanges;
  };
  const std::vector<Case> cases = {
      {{"--url", "http://127.0.0.1:1", "execute", "--filter-id", "X"},
       "advfilter: connection refused by 127.0.0.1:1 (GET .../convertFilterIdSpecToPublicSpec)",
       1},
      {{"--url", url, "execute", "--filter-id", "UNKNOWN"},
       "advfilter: the filter UNKNOWN is unknown to the server (GET "
       ".../convertFilterIdSpecToPublicSpec answered 404: no filter \"X\")",
       1},
      {{"--url", url, "execute", "--filter-id", "BAD"},
       "advfilter: the server answered 400: expected AND, OR or ')', found 'syntax' at offset 6 "
       "(POST .../getFilterForExpand)",
       2},
      {{"--url", url + "/wrong", "filters", "--root", "R"},
       "advfilter: the server answered 404: no such route (POST "
       "/wrong/resources/FilterBIAPI/Filter/retrieveFiltersForRoots)",
       1},
      {{"execute", "--filter-id", "X"},
       "advfilter: no server URL: pass --url URL or set ADVFILTER_URL",
       1},  // the module asks the relative URL; libcurl refuses it
  };
  server.Answer("GET", fixtures::kPublicSpec, [&](const advfilter_test::RecordedRequest& r) {
    if (r.target.find("filterId=UNKNOWN") != std::string::npos) return unknownFilter;
    return Reply{200, fixtures::ok_single_spec};
  });
  server.Answer("POST", fixtures::kForExpand, badCondition);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.doc.at("rc_hex"), "0x80004005");
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
    EXPECT_EQ("advfilter: " + std::string(o.doc.at("cause").as_string()), c.line);
    const boost::json::array& exchanges = o.doc.at("exchanges").as_array();
    ASSERT_EQ(exchanges.size(), c.exchanges) << boost::json::serialize(o.doc);
    if (exchanges.empty()) continue;
    const boost::json::object& last = exchanges.back().as_object();
    if (last.at("status").is_null()) {
      EXPECT_NE(last.at("error").as_string(), "");  // libcurl's text
    } else {
      EXPECT_NE(last.at("body").as_string().find("\"error\""), std::string::npos);
    }
  }
}

TEST_F(FailureCauseTest, ExchangesOfASuccessAndTheEnvironmentUrl) {
  // ADVFILTER_URL stands in for --url; the user name and password of the URL are not recorded.
  const std::string withCredentials =
      "http://user:secret@127.0.0.1:" + std::to_string(server.Port());
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  const Outcome o = Run({"execute", "--filter-id", "F1", "--paths", "--format", "compact"},
                        {{"ADVFILTER_URL", withCredentials}, {"DEBUG_AdvFilter", "2"}});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find(">> URL"), std::string::npos) << "the module's dumps go to standard error";
  const boost::json::array& exchanges = o.doc.at("exchanges").as_array();
  ASSERT_EQ(exchanges.size(), 5u) << boost::json::serialize(exchanges);
  const std::vector<std::string> methods{"GET", "POST", "POST", "POST", "POST"};
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const boost::json::object& e = exchanges[i].as_object();
    EXPECT_EQ(e.at("method").as_string(), methods[i]);
    EXPECT_EQ(e.at("status"), 200);
    EXPECT_EQ(std::string(e.at("url").as_string()).find("secret"), std::string::npos);
    EXPECT_EQ(e.at("url").as_string().find("http://127.0.0.1:"), 0u) << e.at("url");
    EXPECT_FALSE(e.contains("body"));
  }
  EXPECT_GT(exchanges[1].at("bytes_sent").as_int64(), 0);
  EXPECT_GT(exchanges[2].at("bytes_received").as_int64(), 0);
  EXPECT_TRUE(exchanges[4].as_object().contains("resolution"));

  // The flag wins over the environment, and --url "" is an empty URL.
  const Outcome empty =
      Run({"--url", "", "execute", "--filter-id", "F1"}, {{"ADVFILTER_URL", server.Url()}});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(LastLine(empty.err),
            "advfilter: the server URL is empty: pass --url URL or set ADVFILTER_URL");
}

TEST_F(FailureCauseTest, PartialAnswerWarnsAndIsRecorded) {
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  Reply expand{200, fixtures::ok_results};
  expand.headers = {{"X-Advfilter-Partial", "limit_max_path"}};
  server.Answer("POST", fixtures::kExpand, expand);
  const Outcome o = Run({"--url", server.Url(), "execute", "--filter-id", "F1", "--paths"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err,
            "advfilter: warning: the server's answer to POST .../v2 is partial (limit_max_path): "
            "the result may lack objects and paths\n");
  const boost::json::array& exchanges = o.doc.at("exchanges").as_array();
  EXPECT_EQ(exchanges.at(2).at("partial"), "limit_max_path");
  EXPECT_FALSE(exchanges.at(1).as_object().contains("partial"));
}

TEST_F(FailureCauseTest, ErrorBodyIsCutAtTwoKibibytes) {
  server.Answer("POST", "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots",
                Reply{500, std::string(5000, 'x'), "text/plain"});
  const Outcome o = Run({"--url", server.Url(), "filters", "--root", "R"});
  EXPECT_EQ(o.exitCode, 1);
  const boost::json::object& e = o.doc.at("exchanges").at(0).as_object();
  EXPECT_EQ(e.at("status"), 500);
  EXPECT_EQ(e.at("body").as_string().size(), 2048u);
  EXPECT_GT(e.at("bytes_received").as_int64(), 0);  // as it came, maybe compressed
  EXPECT_EQ(LastLine(o.err).substr(0, 35), "advfilter: the server answered 500:");
}

// An answer is read by the length that arrived: bytes after a NUL make it unusable, as any
// other bytes after the JSON would.
TEST_F(FailureCauseTest, AnswerWithANulIsUnusable) {
  const std::string tail("\0{garbage", 9);
  const std::string infos =
      R"({"OruStrSpecDesc":{"filterTitle":"T","filterName":"N","rootPhysicalId":"R"}})";
  struct Case {
    const char* method;
    std::string path;
    std::string answer;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"GET", fixtures::kPublicSpec, fixtures::ok_single_spec, {"execute", "--filter-id", "F1"}},
      {"POST", fixtures::kForExpand, fixtures::ok_template, {"execute", "--filter-id", "F1"}},
      {"POST", fixtures::kExpand, R"({"results":[]})", {"execute", "--filter-id", "F1"}},
      {"POST", fixtures::kResolve, R"({"objects":[]})", {"execute", "--filter-id", "F1"}},
      {"POST",
       "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots",
       R"({"success":[]})",
       {"filters", "--root", "R"}},
      {"GET",
       "/resources/FilterBIAPI/Filter/getFilterFromId",
       infos,
       {"infos", "--filter-id", "F1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    fixtures::ServeFilterServices(server);
    server.Answer("GET", "/resources/FilterBIAPI/Filter/getFilterFromId", Reply{200, infos});
    server.Answer("POST", "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots",
                  Reply{200, R"({"success":[]})"});
    std::vector<std::string> args = {"--url", server.Url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args).exitCode, 0) << "the answer alone is usable";
    server.Answer(c.method, c.path, Reply{200, c.answer + tail});
    EXPECT_EQ(Run(args).exitCode, 1);
  }
}

// The answer limit is the user's: --max-answer or ADVFILTER_MAX_ANSWER; when it stops an answer
// the cause line and the exchange name the answer, the limit and how to raise it.
TEST_F(FailureCauseTest, AnswerLimitIsNamedWithHowToRaiseIt) {
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  server.Answer("POST", fixtures::kExpand,
                Reply{200, R"({"results":[)" + std::string(3000, ' ') + "]}"});
  const std::string cause =
      "advfilter: the answer to POST .../v2 is larger than the answer limit of 2 KiB (2048 "
      "bytes): raise it with --max-answer SIZE or ADVFILTER_MAX_ANSWER";
  for (const auto& [args, env] :
       std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
           {{"--max-answer", "2K"}, {}},
           {{"--max-answer", "2048"}, {{"ADVFILTER_MAX_ANSWER", "16G"}}},
           {{}, {{"ADVFILTER_MAX_ANSWER", "2KiB"}}}}) {
    std::vector<std::string> all = {"--url", server.Url()};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"execute", "--filter-id", "F1"});
    const Outcome o = Run(all, env);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), cause) << o.err;
    const boost::json::object& e = o.doc.at("exchanges").at(2).as_object();
    EXPECT_EQ(e.at("answer_limit"), 2048);
    EXPECT_NE(e.at("error").as_string().find("--max-answer"), boost::json::string::npos);
  }
  EXPECT_EQ(
      Run({"--url", server.Url(), "--max-answer", "1M", "execute", "--filter-id", "F1"}).exitCode,
      0);
  for (const char* bad : {"", "0", "12Q", "-5", "1.5G", "99999999999999999999", "16EB"}) {
    SCOPED_TRACE(bad);
    const ChildResult r = RunChild({AdvfilterPath(), "--url", server.Url(), "--max-answer", bad,
                                    "execute", "--filter-id", "F1"},
                                   {}, {"ADVFILTER_MAX_ANSWER"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is not a size"), std::string::npos) << r.err;
  }
}

// Causes from what really happened: an answer compressed without being asked, a header too
// large.
TEST_F(FailureCauseTest, TransportCausesAreTrue) {
  const std::string gzipHello(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x07"
      "\x00\x86\xa6\x10\x36\x05\x00\x00\x00",
      25);
  Reply packed{200, gzipHello};
  packed.headers = {{"Content-Encoding", "gzip"}};
  // A header line larger than an HTTP stack sends, so written as raw bytes.
  RawServer huge(
      {{fixtures::kPublicSpec,
        "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(200 * 1024, 'h') +
            "\r\nContent-Length: " + std::to_string(std::string(fixtures::ok_single_spec).size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(fixtures::ok_single_spec)}});
  struct Case {
    Reply reply;
    std::string line;
    std::string url = {};  // the fixture server's when empty
  };
  const std::vector<Case> cases = {
      {packed,
       "advfilter: the answer to GET .../convertFilterIdSpecToPublicSpec came compressed "
       "(Content-Encoding: gzip), which advfilter did not ask for; it was not used"},
      {Reply{},
       "advfilter: the answer to GET .../convertFilterIdSpecToPublicSpec has a header larger "
       "than the client takes (100 KiB)",
       huge.Url()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    server.Answer("GET", fixtures::kPublicSpec, c.reply);
    const Outcome o =
        Run({"--url", c.url.empty() ? server.Url() : c.url, "execute", "--filter-id", "F1"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
  }
}

// What is wrong with the server's address is named: a URL that cannot be read says why, and an
// address that answers with something other than HTTP says so.
TEST_F(FailureCauseTest, TheCauseNamesWhatIsWrongWithTheAddress) {
  advfilter_test::SocketServer ssh([](advfilter_test::SocketServer&, int fd, int) {
    advfilter_test::SocketServer::Write(fd, "SSH-2.0-OpenSSH_9.2\r\n");
  });
  const std::string sshHost = ssh.Url().substr(std::string("http://").size());
  const std::string port = std::to_string(server.Port());
  const std::string unread = "advfilter: the server URL cannot be read as a URL (GET request): ";
  struct Case {
    std::string url;
    std::vector<std::string> command;
    std::string line;
  };
  const std::vector<std::string> execute{"execute", "--filter-id", "F1"};
  const std::vector<Case> cases = {
      {"http://127.0.0.1:99999", execute, unread + "its port 99999 is out of range (1 to 65535)"},
      {"http://127.0.0.1:65536/x", execute, unread + "its port 65536 is out of range (1 to 65535)"},
      {"http://[::1", execute,
       unread + "the '[' that opens its IPv6 address has no ']' to close it"},
      {"http://[::1/x", execute,
       unread + "the '[' that opens its IPv6 address has no ']' to close it"},
      {"http://127.0.0.1:" + port + "/a b", execute,
       unread + "it holds a blank (write one as %20)"},
      {"http://127.0.0.1 :" + port, execute, unread + "it holds a blank (write one as %20)"},
      {"http://127.0.0.1:" + port + "\r\nX: y", execute,
       unread + "it holds a control character (CR)"},
      {"http://127.0.0.1:" + port + "/\n", execute, unread + "it holds a control character (LF)"},
      {ssh.Url(), execute,
       "advfilter: " + sshHost +
           " answered with something that is not HTTP (GET .../convertFilterIdSpecToPublicSpec): "
           "is the URL that of the PLM server?"},
      {ssh.Url(),
       {"filters", "--root", "R"},
       "advfilter: " + sshHost +
           " answered with something that is not HTTP (POST .../retrieveFiltersForRoots): is the "
           "URL that of the PLM server?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args{"--url", c.url};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A non-2xx answer is told in the server's words, shortened and escaped. Only an answer that is
// not the service's own (no JSON error body) suggests that the URL leads to no service; a URL
// ending in '/' is pointed out, as every request then goes to //resources/...
TEST_F(FailureCauseTest, NonSuccessAnswersAreToldInTheServersWords) {
  const std::string port = std::to_string(server.Port());
  const std::string noService =
      "advfilter: the server has no service at GET "
      "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec (404";
  struct Case {
    std::string path;
    Reply reply;
    std::string line;
  };
  const std::vector<Case> cases = {
      {fixtures::kExpand, Reply{404, R"({"error":"no object \"NOPE4242\""})"},
       "advfilter: the server answered 404: no object \"NOPE4242\" (POST "
       "/cvservlet/progressiveexpand/v2)"},
      // The filter service's own 404 names the filter that was asked, whatever its words.
      {fixtures::kPublicSpec, Reply{404, R"({"error":"no such filter"})"},
       "advfilter: the filter F1 is unknown to the server (GET "
       ".../convertFilterIdSpecToPublicSpec answered 404: no such filter)"},
      {fixtures::kPublicSpec, Reply{404, "<html>Not Found</html>\r\n<p>x</p>", "text/html"},
       noService + ": <html>Not Found</html>): is the URL right? (127.0.0.1:" + port + ")"},
      {fixtures::kPublicSpec, Reply{404, "", "text/plain"},
       noService + ", no text): is the URL right? (127.0.0.1:" + port + ")"},
      {fixtures::kPublicSpec, Reply{404, "{}"},
       noService + ": {}): is the URL right? (127.0.0.1:" + port + ")"},
      {fixtures::kForExpand, Reply{500, R"({"error":")" + std::string(300, 'x') + "\"}"},
       "advfilter: the server answered 500: " + std::string(200, 'x') +
           "... (POST .../getFilterForExpand)"},
      {fixtures::kForExpand, Reply{503, R"({"message":"down\u001b[2J\nnext"})"},
       "advfilter: the server answered 503: down\\x1b[2J\\nnext (POST .../getFilterForExpand)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fixtures::ServeFilterServices(server);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    server.Answer(c.path == fixtures::kPublicSpec ? "GET" : "POST", c.path, c.reply);
    const Outcome o = Run({"--url", server.Url(), "execute", "--filter-id", "F1"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
    EXPECT_EQ("advfilter: " + std::string(o.doc.at("cause").as_string()), c.line);
  }

  // The URL's trailing '/' doubles the slash of every service path.
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  const Outcome slash = Run({"--url", server.Url() + "/", "execute", "--filter-id", "F1"});
  EXPECT_EQ(slash.exitCode, 1);
  EXPECT_EQ(LastLine(slash.err),
            "advfilter: the server answered 404: no such route (GET "
            "//resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec); note: the server "
            "URL ends in '/', so every request goes to //resources/... and //cvservlet/...")
      << slash.err;
}

// An answer that came but that the module could not use is named with what it is not and how it
// began; a saved filter without a specification is told though the execution reports nothing.
TEST_F(FailureCauseTest, AnswersThatCannotBeUsedAreNamed) {
  struct Case {
    const char* method;
    std::string path;
    Reply reply;
    std::string line;
    std::size_t errors;
  };
  const std::string notSpec = "is not a filter specification (one JSON object that is not empty): ";
  const std::string spec =
      "advfilter: the answer to GET .../convertFilterIdSpecToPublicSpec (200, ";
  const std::string expand = "advfilter: the answer to POST .../v2 (";
  const std::string notResult =
      "is not a progressive-expand result (one JSON object with a \"results\" array)";
  const std::vector<Case> cases = {
      {"GET", fixtures::kPublicSpec, Reply{200, "[1]"}, spec + "3 bytes) " + notSpec + "[1]", 0},
      {"GET", fixtures::kPublicSpec, Reply{200, "garbage"},
       spec + "7 bytes) is not a filter specification (one JSON object that is not empty), nor "
              "JSON (syntax error at offset 0): garbage",
       0},
      {"GET", fixtures::kPublicSpec, Reply{200, R"("text")"},
       spec + "6 bytes) " + notSpec + "\"text\"", 0},
      {"POST", fixtures::kForExpand, Reply{200, "[]"},
       "advfilter: the answer to POST .../getFilterForExpand (200, 2 bytes) is not an expand "
       "template (one JSON object, or an array whose first element is one): []",
       1},
      {"POST", fixtures::kExpand, Reply{200, "<html>"},
       expand + "200, 6 bytes) " + notResult + ": <html>", 1},
      {"POST", fixtures::kExpand, Reply{200, R"({"results":7})"},
       expand + "200, 13 bytes) " + notResult + ": {\"results\":7}", 1},
      {"POST", fixtures::kExpand, Reply{204, ""}, expand + "204, 0 bytes) " + notResult, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fixtures::ServeFilterServices(server);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    server.Answer(c.method, c.path, c.reply);
    const Outcome o = Run({"--url", server.Url(), "execute", "--filter-id", "F1", "--paths"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
    EXPECT_EQ("advfilter: " + std::string(o.doc.at("cause").as_string()), c.line);
    EXPECT_EQ(o.doc.at("errors").as_array().size(), c.errors) << boost::json::serialize(o.doc);
    bool marked = false;
    for (const boost::json::value& e : o.doc.at("exchanges").as_array()) {
      if (e.as_object().contains("unusable")) {
        marked = true;
        EXPECT_NE(e.at("url").as_string().find(c.path), boost::json::string::npos);
      }
    }
    EXPECT_TRUE(marked);
  }

  // An options' "pfs" that cannot be a specification: nothing is asked, and the cause says so.
  for (const auto& [command, pfs, errors] :
       std::vector<std::tuple<std::string, std::string, std::size_t>>{
           {"execute", "5", 0}, {"execute", R"(["x"])", 0}, {"open", "{}", 1}}) {
    SCOPED_TRACE(command + " " + pfs);
    const Outcome o = Run({"--url", server.Url(), command, "--filter-id", "F1", "--options",
                           R"({"pfs": )" + pfs + "}"});
    EXPECT_EQ(o.exitCode, 1);
    const std::string line =
        "advfilter: the options' \"pfs\" is not a filter specification (a JSON object that is "
        "not empty): " +
        pfs;
    EXPECT_EQ(LastLine(o.err), line) << o.err;
    EXPECT_EQ("advfilter: " + std::string(o.doc.at("cause").as_string()), line);
    EXPECT_EQ(o.doc.at("errors").as_array().size(), errors);
    EXPECT_TRUE(o.doc.at("exchanges").as_array().empty());
  }
}

// The filters, infos and resolution services follow the rule of the others: an answer that came
// but cannot be used is named with what it is not (and why, when it is no JSON at all) and how
// it began.
TEST_F(FailureCauseTest, UnusableAnswersOfTheCatalogueAndTheResolutionAreNamed) {
  constexpr char kFilters[] = "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";
  constexpr char kInfos[] = "/resources/FilterBIAPI/Filter/getFilterFromId";
  const std::string filters = "advfilter: the answer to POST .../retrieveFiltersForRoots (";
  const std::string notFilters =
      "is not a list of filters (one JSON object with a \"success\" array)";
  const std::string infos = "advfilter: the answer to GET .../getFilterFromId (";
  const std::string notInfos =
      "is not a filter's description (one JSON object with an \"OruStrSpecDesc\" object that is "
      "not empty)";
  const std::string resolve = "advfilter: the answer to POST .../resolve (";
  const std::string notResolution =
      "is not a resolution (one JSON object with an \"objects\" array of objects, each with a "
      "\"physicalid\")";
  const std::string login = "<html><body>Please log in</body></html>";
  const std::string notJson = ", nor JSON (syntax error at offset 0): ";
  struct Case {
    std::string path;
    Reply reply;
    std::string line;
  };
  const std::vector<Case> cases = {
      {kFilters, Reply{200, "null"}, filters + "200, 4 bytes) " + notFilters + ": null"},
      {kFilters, Reply{200, "[1]"}, filters + "200, 3 bytes) " + notFilters + ": [1]"},
      {kFilters, Reply{204, ""}, filters + "204, 0 bytes) " + notFilters},
      {kFilters, Reply{200, login, "text/html"},
       filters + "200, 39 bytes) " + notFilters + notJson + login},
      {kInfos, Reply{200, "{}"}, infos + "200, 2 bytes) " + notInfos + ": {}"},
      {kInfos, Reply{206, "{\"OruStrSpecDesc\":{}}"},
       infos + "206, 21 bytes) " + notInfos + ": {\"OruStrSpecDesc\":{}}"},
      {kInfos, Reply{200, login, "text/html"},
       infos + "200, 39 bytes) " + notInfos + notJson + login},
      {fixtures::kResolve, Reply{200, "{}"}, resolve + "200, 2 bytes) " + notResolution + ": {}"},
      {fixtures::kResolve, Reply{200, R"({"objects":[{"physicalid":"F1","name":"a\ud800"}]})"},
       // The lone surrogate is where the reader stops; the line shows the answer's backslash
       // escaped.
       resolve + "200, 50 bytes) " + notResolution +
           ", nor JSON (syntax error at offset 46): {\"objects\":[{\"physicalid\":\"F1\",\"name\":"
           "\"a\\\\ud800\"}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    server.Answer("POST", kFilters, Reply{200, R"({"success":[{"R1":[{"filterId":"F1"}]}]})"});
    server.Answer("GET", kInfos, Reply{200, R"({"OruStrSpecDesc":{"rootPhysicalId":"R1"}})"});
    server.Answer(c.path == kInfos ? "GET" : "POST", c.path, c.reply);
    const Outcome o = c.path == kInfos ? Run({"--url", server.Url(), "infos", "--filter-id", "F1"})
                                       : Run({"--url", server.Url(), "filters", "--root", "R1"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(LastLine(o.err), c.line) << o.err;
    EXPECT_EQ("advfilter: " + std::string(o.doc.at("cause").as_string()), c.line);
    fixtures::ServeFilterServices(server);  // the standing resolution again
  }
}

// User names and passwords are cut from every URL shown: the exchanges, the cause line and the
// module's dumps, whatever characters the password holds.
TEST_F(FailureCauseTest, NoSecretIsShown) {
  server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
  const std::string port = std::to_string(server.Port());
  for (const std::string& url :
       {"http://admin:S3cr3tPw@127.0.0.1:" + port, "http://admin:S3cr%2Ft@127.0.0.1:" + port,
        "http://admin:S3cr/t@127.0.0.1:" + port, "http://admin:S3cr?t@127.0.0.1:" + port,
        "http://admin:S3cr#t@127.0.0.1:" + port, "http://S3crUser@127.0.0.1:" + port}) {
    SCOPED_TRACE(url);
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", url, "execute", "--filter-id", "F1", "--paths"},
                 {{"DEBUG_AdvFilter", "3"}}, {"VakInstallPath", "ADVFILTER_URL"});
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out.find("S3cr"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("S3cr"), std::string::npos) << r.err;
  }
  // What libcurl cannot read as a URL is named as such.
  const ChildResult unread = RunChild(
      {AdvfilterPath(), "--url", "http://admin:S3cr/t@127.0.0.1:" + port, "filters", "--root", "R"},
      {}, {"VakInstallPath", "ADVFILTER_URL"});
  EXPECT_EQ(LastLine(unread.err),
            "advfilter: the server URL cannot be read as a URL (POST request): a '/', '?', '#' or "
            "'@' in its user name or password must be percent-encoded (%2F, %3F, %23, %40)");
}

}  // namespace
