// What advfilter tells when an operation fails or an answer is partial: standard output holds
// the result document alone, with the operation's HTTP exchanges; standard error names the cause.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::ChildResult;
using advfilter_test::FixtureServer;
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
       ".../convertFilterIdSpecToPublicSpec answered 404)",
       1},
      {{"--url", url, "execute", "--filter-id", "BAD"},
       "advfilter: the server answered 400: expected AND, OR or ')', found 'syntax' at offset 6 "
       "(POST .../getFilterForExpand)",
       2},
      {{"--url", url + "/wrong", "filters", "--root", "R"},
       "advfilter: the server has no service at POST "
       "/wrong/resources/FilterBIAPI/Filter/retrieveFiltersForRoots (404): is the URL right? "
       "(127.0.0.1:" +
           std::to_string(server.Port()) + ")",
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

}  // namespace
