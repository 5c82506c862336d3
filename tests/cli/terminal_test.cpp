// Feedback for people on a terminal: the progress line while an exchange runs, gone when the
// work ends, and never where no one watches; a document too big for a terminal is refused with a
// hint. advfilter runs on a pseudo-terminal against the loopback fixture server.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/cli/terminal_child.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

constexpr char kErase[] = "\r\033[K";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::ServeFilterServices(server);
    server.Answer("GET", fixtures::kPublicSpec, Reply{200, fixtures::ok_single_spec});
    // A slow expand: the answer comes after a while, its second half later still.
    std::string body = fixtures::ok_results;
    body.insert(1, std::string(400000, ' '));
    Reply slow{200, body};
    slow.delayMs = 1500;
    slow.pauseMidBodyMs = 1200;
    server.Answer("POST", fixtures::kExpand, slow);
  }
  std::vector<std::string> Execute(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{AdvfilterPath(), "--url", server.Url(), "-o",
                                  folder.File("result.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"execute", "--filter-id", "F1"});
    return args;
  }

  FixtureServer server;
  TempDir folder;
};

TEST_F(TerminalTest, OneProgressLineWhileTheExchangesRun) {
  const TerminalResult r = RunOnTerminal(Execute());
  ASSERT_EQ(r.exitCode, 0) << r.screen;
  // The line names the exchange under way, then the bytes received as they come.
  EXPECT_NE(r.screen.find(std::string(kErase) + "advfilter: exchange 3, POST "
                                                "/cvservlet/progressiveexpand/v2: "
                                                "waiting for the answer, "),
            std::string::npos)
      << r.screen;
  EXPECT_TRUE(std::regex_search(
      r.screen, std::regex("exchange 3, POST /cvservlet/progressiveexpand/v2: 200\\.[0-9] kB "
                           "of 400\\.[0-9] kB received, [0-9.]+ s")))
      << r.screen;
  // The answer that the module read while it arrived is told with its size.
  EXPECT_TRUE(
      std::regex_search(r.screen, std::regex("exchange 3: 400\\.[0-9] kB received; working on it")))
      << r.screen;
  // One line, redrawn in place, and gone at the end: nothing else reached the terminal.
  EXPECT_EQ(r.screen.find('\n'), std::string::npos) << r.screen;
  ASSERT_GE(r.screen.size(), sizeof kErase - 1);
  EXPECT_EQ(r.screen.substr(r.screen.size() - (sizeof kErase - 1)), kErase);
  std::ifstream document(folder.File("result.json"));
  EXPECT_TRUE(document.good());
}

// On 80 columns the request is cut, never the figures that change: the bytes and the time.
TEST_F(TerminalTest, ANarrowLineKeepsTheFigures) {
  const TerminalResult r = RunOnTerminal(Execute(), {}, "", 0, 80);
  ASSERT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_TRUE(std::regex_search(
      r.screen, std::regex("advfilter: exchange 3, POST /c[^\r]*\\.\\.\\.: [0-9.]+ kB of "
                           "400\\.[0-9] kB received, [0-9.]+ s")))
      << r.screen;
  // Every drawing fits the 79 columns that the line takes.
  std::size_t at = 0;
  while ((at = r.screen.find(kErase, at)) != std::string::npos) {
    at += sizeof kErase - 1;
    const std::size_t next = r.screen.find(kErase, at);
    const std::size_t end = next == std::string::npos ? r.screen.size() : next;
    EXPECT_LE(end - at, 79u) << r.screen.substr(at, end - at);
  }
}

// csv is data: on a terminal its control characters are shown escaped, written to a file from
// the same terminal it is exact.
TEST_F(TerminalTest, CsvIsEscapedOnATerminalOnly) {
  server.Answer("POST", fixtures::kExpand, Reply{200, fixtures::ok_results});
  server.ServeResolution({{"R", {"VPMReference", "Wh\r\neel\\"}}, {"A", {"Part", "A"}}});
  const TerminalResult shown = RunOnTerminal(
      {AdvfilterPath(), "--url", server.Url(), "--format", "csv", "execute", "--filter-id", "F1"});
  ASSERT_EQ(shown.exitCode, 0) << shown.screen;
  EXPECT_NE(shown.screen.find(",VPMReference,Wh\\r\\neel\\\\,"), std::string::npos) << shown.screen;
  const TerminalResult written = RunOnTerminal(Execute({"--format", "csv"}));
  ASSERT_EQ(written.exitCode, 0) << written.screen;
  std::ifstream file(folder.File("result.json"), std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(csv.find(",VPMReference,\"Wh\r\neel\\\","), std::string::npos) << csv;
}

TEST_F(TerminalTest, TheLineGoesWithTheProcessOnCtrlC) {
  const TerminalResult r = RunOnTerminal(Execute(), {}, "waiting for the answer", SIGINT);
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.screen;
  const std::size_t mark = r.screen.find("<signal>");
  ASSERT_NE(mark, std::string::npos) << r.screen;
  // Whatever was drawn before the signal, the terminal is left with an empty line.
  const std::string after = r.screen.substr(0, mark) + r.screen.substr(mark + 8);
  ASSERT_GE(after.size(), sizeof kErase - 1);
  EXPECT_EQ(after.substr(after.size() - (sizeof kErase - 1)), kErase) << r.screen;
  // And the document that was on its way is not left behind.
  EXPECT_FALSE(std::filesystem::exists(folder.File("result.json")));
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("")));
}

TEST_F(TerminalTest, NoLineWithQuietNorWhereNoOneWatches) {
  const TerminalResult quiet = RunOnTerminal(Execute({"--quiet"}));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.screen;
  EXPECT_EQ(quiet.screen, "");
  // Standard error a pipe: nothing but what the operation says.
  const ChildResult piped = RunChild(Execute(), {}, {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter"});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
}

TEST_F(TerminalTest, AHugeDocumentIsNotWrittenToATerminalUnlessAskedFor) {
  // About 12 MB of recorded events.
  std::ofstream calls(folder.File("calls.jsonl"));
  for (int i = 0; i < 50000; ++i) {
    calls << R"({"op":"usage","app":"App","texts":["a","b","c","d"],"number":)" << i << "}\n";
  }
  calls.close();
  const TerminalResult refused =
      RunOnTerminal({AdvfilterPath(), "probe", folder.File("calls.jsonl")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.screen,
            "advfilter: the result document is over 8 MiB, too much for a terminal: write it to a "
            "file with -o FILE, or pass --force-terminal\r\n");

  const TerminalResult forced =
      RunOnTerminal({AdvfilterPath(), "--force-terminal", "probe", folder.File("calls.jsonl")});
  EXPECT_EQ(forced.exitCode, 0);
  EXPECT_GT(forced.screen.size(), std::size_t{8} << 20);
  EXPECT_EQ(forced.screen.find("advfilter:"), std::string::npos);

  // The hint for a command that lists identifiers also offers the count.
  std::string many = R"({"results":[)";
  std::map<std::string, std::pair<std::string, std::string>> known;
  for (int i = 0; i < 80000; ++i) {
    const std::string id = "OBJECT" + std::to_string(i);
    many += (i ? "," : "") + std::string(R"({"resourceid":")") + id + "\"}";
    known[id] = {"VPMReference", "An object with a long name " + std::to_string(i)};
  }
  server.Answer("POST", fixtures::kExpand, Reply{200, many + "]}"});
  server.ServeResolution(known);
  const TerminalResult objects =
      RunOnTerminal({AdvfilterPath(), "--url", server.Url(), "execute", "--filter-id", "F1"});
  EXPECT_EQ(objects.exitCode, 2);
  EXPECT_NE(objects.screen.find("too much for a terminal: write it to a file with -o FILE, count "
                                "it with --format count, or pass --force-terminal"),
            std::string::npos)
      << objects.screen.substr(0, 2000);
  const TerminalResult counted = RunOnTerminal({AdvfilterPath(), "--url", server.Url(), "--format",
                                                "count", "execute", "--filter-id", "F1"});
  EXPECT_EQ(counted.exitCode, 0);
  EXPECT_NE(counted.screen.find("\"objects\":80000"), std::string::npos) << counted.screen;

  // A tree too large for the terminal: the hint also offers to draw less of it.
  for (auto& [id, typeAndName] : known) typeAndName.second += std::string(100, '.');
  server.ServeResolution(known);
  const TerminalResult tree = RunOnTerminal(
      {AdvfilterPath(), "--url", server.Url(), "--format", "tree", "execute", "--filter-id", "F1"});
  EXPECT_EQ(tree.exitCode, 2);
  EXPECT_NE(tree.screen.find("count it with --format count, draw less of it with --depth N or "
                             "--max-nodes N, or pass --force-terminal"),
            std::string::npos)
      << tree.screen.substr(0, 2000);
}

}  // namespace
}  // namespace advfilter_test
