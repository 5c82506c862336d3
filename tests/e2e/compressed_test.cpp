// Compressed answers, asked for with --compressed or ADVFILTER_COMPRESSED: advfilter execute in a
// child process against advfilter serve --gzip, and against a server of raw bytes that sends an
// answer inflating far past what came.

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/gzip_text.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body sizes of the expand answers in the server's log, in order.
std::vector<long> ExpandBytes(const std::string& log) {
  std::vector<long> sizes;
  const std::regex line(R"(progressiveexpand\S* -> 200 \((\d+) bytes\))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    sizes.push_back(std::stol((*it)[1]));
  }
  return sizes;
}

// The same execute, answered plain and answered in gzip (asked for by the flag and by the
// variable), gives the same document; the server sent the expand compressed only when asked.
TEST(CompressedAnswers, AGzippedAnswerReadsAsThePlainOne) {
  TempDir folder;
  const std::string db = folder.File("product.sqlite");
  const ChildResult made = RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", "20000",
                                     "--fanout", "10", "--depth", "4"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string filter(json::parse(made.out).at("filter").as_string());

  const std::string portFile = folder.File("port");
  const std::string logFile = folder.File("serve.log");
  StartedChild server(
      {AdvfilterPath(), "serve", "--db", db, "--port", "0", "--port-file", portFile, "--gzip"},
      logFile);
  const int port = WaitForNumberInFile(portFile, 60000);
  ASSERT_GT(port, 0) << "advfilter serve did not start";
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::map<std::string, std::string> env;
    bool compressed;
  };
  const std::vector<Case> cases = {
      {"plain", {}, {}, false},
      {"--compressed", {"--compressed"}, {}, true},
      {"ADVFILTER_COMPRESSED=1", {}, {{"ADVFILTER_COMPRESSED", "1"}}, true},
      {"ADVFILTER_COMPRESSED=0", {}, {{"ADVFILTER_COMPRESSED", "0"}}, false},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = folder.File("result.json");
    std::vector<std::string> args = {AdvfilterPath(), "--url", url, "-o", out};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"execute", "--filter-id", filter, "--paths"});
    const ChildResult r = RunChild(args, c.env, {"ADVFILTER_COMPRESSED", "DEBUG_AdvFilter"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json::object doc = json::parse(ReadFile(out)).as_object();
    ASSERT_GT(doc.at("paths").as_array().size(), 1000u);
    documents.push_back(json::serialize(doc.at("paths")));
  }
  for (std::size_t i = 1; i < documents.size(); ++i) {
    EXPECT_EQ(documents[i], documents[0]) << cases[i].name;
  }
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<long> sent = ExpandBytes(ReadFile(logFile));
  ASSERT_EQ(sent.size(), cases.size()) << ReadFile(logFile);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].compressed) {
      EXPECT_LT(sent[i] * 4, sent[0]);
    } else {
      EXPECT_EQ(sent[i], sent[0]);
    }
  }
}

// An answer that inflates past 100 times the bytes that came is refused, and the cause names
// the bound; asked without the flag, the request says identity and the gzip is refused unread.
TEST(CompressedAnswers, ABombIsRefusedWithItsBound) {
  const std::string bomb = GzipText(std::string(std::size_t{64} << 20, ' '));  // about 64 KB
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
      "Content-Length: " +
      std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb;
  RawServer server({{"/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec", answer}});
  struct Case {
    std::vector<std::string> flags;
    const char* asked;  // the Accept-Encoding of the request
    std::vector<const char*> cause;
  };
  const std::vector<Case> cases = {
      {{"--compressed"},
       "gzip",
       {"inflates past its bound of ", "more than 100 times the bytes that came"}},
      {{},
       "identity",
       {"came compressed (Content-Encoding: gzip), which advfilter did not ask for"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<std::string> args = {AdvfilterPath(), "--url", server.Url(), "-o", "/dev/null"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"execute", "--filter-id", "F1", "--paths"});
    const ChildResult r = RunChild(args, {}, {"ADVFILTER_COMPRESSED", "DEBUG_AdvFilter"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* words : c.cause) EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    const std::vector<std::string> heads = server.Heads();
    ASSERT_FALSE(heads.empty());
    const std::regex asked(std::string("\r\nAccept-Encoding: ") + c.asked + "[,\r]",
                           std::regex::icase);
    EXPECT_TRUE(std::regex_search(heads.back(), asked)) << heads.back();
  }
}

// A compressed answer amiss is refused with its fault named in the cause: a gzip of two members,
// one cut before its trailer, a coding that was not asked for.
TEST(CompressedAnswers, AnAnswerAmissIsRefusedWithItsFault) {
  const std::string gzip = GzipText(R"({"filter":{"id":"F1"}})");
  struct Case {
    const char* what;
    const char* encoding;
    std::string body;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"two members", "gzip", gzip + gzip, "gzip stream is followed by "},
      {"no trailer", "gzip", gzip.substr(0, gzip.size() - 8),
       "stopped before it was whole (GET .../convertFilterIdSpecToPublicSpec): the answer's gzip "
       "stream stops short of its end (its 8-byte trailer missing or cut)"},
      {"brotli", "br", "\x8b\x06\x80{}\x03",
       "came compressed (Content-Encoding: br), which advfilter did not ask for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server({{"/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec",
                       std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") +
                           "Content-Encoding: " + c.encoding +
                           "\r\nContent-Length: " + std::to_string(c.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + c.body}});
    const ChildResult r = RunChild({AdvfilterPath(), "--url", server.Url(), "-o", "/dev/null",
                                    "--compressed", "execute", "--filter-id", "F1", "--paths"},
                                   {}, {"ADVFILTER_COMPRESSED", "DEBUG_AdvFilter"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Failed writing"), std::string::npos) << r.err;
  }
}

// A variable that says neither yes nor no is a command line that cannot run.
TEST(CompressedAnswers, AVariableThatIsNoYesOrNoExitsTwo) {
  const ChildResult r = RunChild(
      {AdvfilterPath(), "--url", "http://127.0.0.1:9", "execute", "--filter-id", "F1", "--paths"},
      {{"ADVFILTER_COMPRESSED", "maybe"}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("ADVFILTER_COMPRESSED maybe"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace advfilter_test
