// advfilter as its users run it: a child process against the loopback fixture server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::AdvfilterPath;
using advfilter_test::ChildResult;
using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::RunChild;

constexpr char kFilters[] = "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Answer("POST", kFilters,
                  Reply{200, R"({"success":[{"R1":[{"filterId":"F1"},{"filterId":"F9"}]}]})"});
    server.ServeResolution({{"F1", {"OruAdvFilter", "Main filter"}}});
  }
  ChildResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), AdvfilterPath());
    return RunChild(args, env, {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter", "VakInstallPath"});
  }
  // The result document: what follows the module's diagnostics on standard output.
  static boost::json::object Document(const std::string& out) {
    const std::size_t at = out.find("{\n");
    EXPECT_NE(at, std::string::npos) << out;
    return boost::json::parse(out.substr(at)).as_object();
  }
  FixtureServer server;
};

TEST_F(CliTest, FiltersWritesTheResultDocument) {
  // Global options are taken before and after the command.
  for (const auto& args :
       {std::vector<std::string>{"--url", server.Url(), "filters", "--root", "R1"},
        std::vector<std::string>{"filters", "--root", "R1", "--url", server.Url()}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(boost::json::value(Document(r.out)), boost::json::parse(R"({
      "rc": 0, "rc_hex": "0x00000000",
      "filters": [{"physicalid": "F1", "type": "OruAdvFilter", "name": "Main filter"}],
      "errors": []})"));
  }
}

TEST_F(CliTest, FailureReportsKeyAndCatalogueText) {
  const ChildResult r = Run({"--url", "", "filters", "--root", "R1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('{')),
            " ==> RetrieveFiltersForRoot / Retrieve URL services failed !\n");
  const auto doc = Document(r.out);
  EXPECT_EQ(doc.at("rc"), -2147467259);
  EXPECT_EQ(doc.at("rc_hex"), "0x80004005");
  const auto& error = doc.at("errors").as_array().at(0).as_object();
  EXPECT_EQ(error.at("key"), "RetrieveFiltersForRootFailed");
  EXPECT_EQ(error.at("catalog"), "OruStrRefinementServices");
  EXPECT_EQ(error.at("parameter"), "1");
  EXPECT_EQ(error.at("severity"), 2);
  const std::string message(error.at("message").as_string());
  EXPECT_NE(message.find("step 1"), std::string::npos) << message;
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CliTest, OutputFileKeepsDiagnosticsApart) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("advfilter-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "result.json").string();
  const ChildResult r = Run({"--url", server.Url(), "filters", "--root", "R1", "-o", file},
                            {{"DEBUG_AdvFilter", "2"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("WS retrieveFiltersForRoots / rc = 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"rc\""), std::string::npos);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(boost::json::parse(text.str()).at("rc"), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(CliTest, CommandLinesThatCannotRun) {
  for (const auto& args :
       {std::vector<std::string>{"filters"},
        std::vector<std::string>{"filters", "--root", "R", "--bogus"},
        std::vector<std::string>{"nosuchcommand"},
        std::vector<std::string>{"--timeout-ms", "abc", "filters", "--root", "R"},
        std::vector<std::string>{}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Run({"--help"}).exitCode, 0);
  EXPECT_EQ(Run({"--version"}).exitCode, 0);
}

// The debug level is read once per process from DEBUG_AdvFilter: only a decimal value of 2 or
// more turns the dump lines on.
TEST_F(CliTest, DebugLevelFromTheEnvironment) {
  struct Case {
    const char* value;
    bool dumps;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", false}, Case{"2", true},
                        Case{" 3", true}, Case{"-5", false}, Case{"abc", false}, Case{"", false}}) {
    std::map<std::string, std::string> env;
    if (c.value) env["DEBUG_AdvFilter"] = c.value;
    const ChildResult r = Run({"--url", server.Url(), "filters", "--root", "R1"}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("WS retrieveFiltersForRoots") != std::string::npos, c.dumps)
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
