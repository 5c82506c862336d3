/*
 * Runs the advfilter executable's probe command as a child process and checks the JSON document it
 * prints, the log it fills and how it refuses bad input. The calls are JSON lines, given either as
 * the child's input text or in a file named on the command line. Each test works in a temporary
 * directory of its own, made before it and removed after it, so a log found there was written by
 * that test's runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using advfilter_test::AdvfilterPath;
using advfilter_test::RunChild;

// Five calls and a blank line. The blank line and the end of a step that was not started are there
// to show that neither stops the run nor adds an event.
constexpr char kCalls[] = R"({"op":"usage","app":"A","texts":["t1","t2","t3","t4"],"number":0})"
                          "\n"
                          R"({"op":"start","app":"A","texts":["expand"],"step":"s1"})"
                          "\n"
                          "\n"
                          R"({"op":"usage","app":"B","texts":[],"number":-3})"
                          "\n"
                          R"({"op":"end","step":"s1"})"
                          "\n"
                          R"({"op":"end","step":"never"})"
                          "\n";

class ProbeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps concurrent runs of this program apart, the test name keeps the
    // tests of one run apart.
    dir_ = fs::temp_directory_path() /
           ("advfilter-probe-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ProbeCommandTest, RunsTheCallsInOrderAndListsTheEvents) {
  const auto r = RunChild({AdvfilterPath(), "probe"}, {}, {}, kCalls);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  EXPECT_EQ(doc.at("rc"), 0);
  const boost::json::array& events = doc.at("events").as_array();
  // Two usage calls give an event each and the start/end pair of s1 gives one: 3 in all.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].at("app"), "A");
  EXPECT_EQ(events[0].at("texts"), boost::json::parse(R"(["t1","t2","t3","t4"])"));
  // A number of 0 is left out of the event, while the -3 below is kept.
  EXPECT_FALSE(events[0].as_object().contains("number"));
  EXPECT_EQ(events[1].at("app"), "B");
  EXPECT_EQ(events[1].at("number"), -3);
  // The step's event comes last although its start precedes app B's usage: it is placed by its
  // end. Its single text is filled up to four with empty ones.
  EXPECT_EQ(events[2].at("texts"), boost::json::parse(R"(["expand","","",""])"));
  EXPECT_EQ(events[2].at("catalog"), "AdvFilterProbes.json");
}

TEST_F(ProbeCommandTest, UsageLogReceivesTheEvents) {
  const fs::path calls = dir_ / "calls.jsonl";
  std::ofstream(calls) << kCalls;
  const fs::path log = dir_ / "usage.jsonl";
  const auto r = RunChild({AdvfilterPath(), "probe", calls.string(), "--usage-log", log.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The log is read anew at each call, so the same lambda serves the second run below.
  const auto lines = [&log] {
    std::ifstream in(log);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  // The document holds the events too, as the log has them.
  const boost::json::object doc = boost::json::parse(r.out).as_object();
  const boost::json::array& events = doc.at("events").as_array();
  ASSERT_EQ(lines().size(), 3u);
  ASSERT_EQ(events.size(), 3u);
  // Parsed values are compared, so spacing and the order of members do not matter.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i], boost::json::parse(lines()[i]));
  EXPECT_EQ(events[1].at("number"), -3);
  EXPECT_FALSE(doc.contains("events_left_out"));

  // Past 1000 events the document lists the first 1000 and says how many the log holds beyond.
  std::string many;
  for (int i = 0; i < 1001; ++i) {
    many += R"({"op":"usage","app":"A","texts":["n"],"number":)" + std::to_string(i) + "}\n";
  }
  std::ofstream(calls) << many;
  // Without this the count of 1001 lines below could include the three of the first run.
  fs::remove(log);
  const auto more =
      RunChild({AdvfilterPath(), "probe", calls.string(), "--usage-log", log.string()});
  ASSERT_EQ(more.exitCode, 0) << more.err;
  const boost::json::object bounded = boost::json::parse(more.out).as_object();
  EXPECT_EQ(bounded.at("events").as_array().size(), 1000u);
  EXPECT_EQ(bounded.at("events_left_out"), 1);
  EXPECT_EQ(bounded.at("events_log"), boost::json::value(log.string()));
  EXPECT_EQ(lines().size(), 1001u);
  // The calls are numbered 0 to 1000, so the one event left out of the document is the log's last
  // line.
  EXPECT_EQ(boost::json::parse(lines().back()).at("number"), 1000);
}

TEST_F(ProbeCommandTest, ALineThatIsNotACallRunsNothing) {
  const fs::path log = dir_ / "usage.jsonl";
  const std::string valid = R"({"op":"usage","app":"A","texts":[],"number":1})";
  // Among these, five texts exceed the four that kCalls shows accepted, 1.5 and "1" are not
  // integers, and an unknown member is refused just as a missing one is.
  const char* bad[] = {
      "not json",
      "[1,2]",
      R"({"op":"stop","step":"s"})",
      R"({"app":"A","texts":[],"number":1})",
      R"({"op":"usage","app":"A","texts":[],"number":1.5})",
      R"({"op":"usage","app":"A","texts":[],"number":"1"})",
      R"({"op":"usage","app":"A","texts":["1","2","3","4","5"],"number":1})",
      R"({"op":"usage","app":"A","texts":[1],"number":1})",
      R"({"op":"start","app":"A","texts":[]})",
      R"({"op":"end"})",
      R"({"op":"end","step":"s","extra":1})",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    // The option stands before the command here and after it in the test above; both places are
    // accepted.
    const auto r = RunChild({AdvfilterPath(), "--usage-log", log.string(), "probe"}, {}, {},
                            valid + "\n" + line + "\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(log));  // not even the valid first line ran
  }
  const auto missing = RunChild({AdvfilterPath(), "probe", (dir_ / "absent").string()});
  EXPECT_EQ(missing.exitCode, 2);
}

}  // namespace
