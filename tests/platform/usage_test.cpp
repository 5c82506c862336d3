/*
 * Checks the life of a usage event: BeginEvent gives a handle, PushAppId and PushEvent attach data
 * to it, and EndEvent closes the event and sets the caller's handle to null. An ended event
 * becomes one JSON line in the log, or is kept in memory when no log is set or the log cannot be
 * written. The log path and the kept events are shared state behind vakhost functions, so the
 * fixture resets them.
 */
#include "platform/session/usage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

// "YYYY-MM-DDTHH:MM:SS.mmmZ"
bool IsUtcText(std::string_view text) {
  // A d stands for a digit and each other character for itself. Only the shape is checked, so a
  // month of 99 would pass.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("advfilter-usage-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    vakhost::SetUsageLog("");
    // Events kept by an earlier test would upset the counts in this one.
    vakhost::ClearRecordedUsageEvents();
  }
  void TearDown() override {
    // The path is cleared before its folder is removed, so no later event is aimed at a deleted
    // folder.
    vakhost::SetUsageLog("");
    fs::remove_all(dir_);
  }
  static std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path dir_;
};

TEST_F(UsageTest, LogReceivesOneJsonLinePerEndedEvent) {
  const fs::path log = dir_ / "usage.jsonl";
  vakhost::SetUsageLog(log.string());
  PemSysUsage usage("AdvFilterProbes.json");

  void* a = nullptr;
  ASSERT_EQ(usage.BeginEvent(&a), 0);
  ASSERT_NE(a, nullptr);
  usage.PushAppId(a, "App");
  // The quote and the line break must be escaped in the log; a raw line break would split this
  // event over two lines.
  usage.PushEvent(a, "t1", "t2", "t3", "t\"4\n");
  void* b = nullptr;
  usage.BeginEvent(&b);
  usage.PushAppId(b, "Other");
  // This overload takes a number after the first text. An event without one has no "number" member
  // at all.
  usage.PushEvent(b, "u1", 12, "u2", "u3", "u4");
  EXPECT_TRUE(Lines(log).empty());  // nothing before an end

  ASSERT_EQ(usage.EndEvent(&b, 250), 0);
  EXPECT_EQ(b, nullptr);
  // A duration of -1 is not written as it stands: the event gets one of at least 0, whereas the
  // 250 above is kept.
  ASSERT_EQ(usage.EndEvent(&a, -1), 0);
  EXPECT_EQ(a, nullptr);

  const auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 2u);
  // Lines follow the order in which events end, so b comes first although a began earlier.
  const boost::json::object first = boost::json::parse(lines[0]).as_object();
  EXPECT_EQ(first.at("catalog"), "AdvFilterProbes.json");
  EXPECT_EQ(first.at("app"), "Other");
  EXPECT_EQ(first.at("texts"), boost::json::parse(R"(["u1","u2","u3","u4"])"));
  EXPECT_EQ(first.at("number"), 12);
  EXPECT_EQ(first.at("duration_ms"), 250);
  EXPECT_TRUE(IsUtcText(first.at("begin").as_string())) << first.at("begin");
  EXPECT_TRUE(IsUtcText(first.at("end").as_string())) << first.at("end");

  const boost::json::object second = boost::json::parse(lines[1]).as_object();
  EXPECT_EQ(second.at("app"), "App");
  EXPECT_EQ(second.at("texts"), boost::json::parse(R"(["t1","t2","t3","t\"4\n"])"));
  EXPECT_FALSE(second.contains("number"));
  EXPECT_GE(second.at("duration_ms").as_int64(), 0);

  EXPECT_TRUE(vakhost::RecordedUsageEvents().empty());  // the log took them
}

TEST_F(UsageTest, WithoutALogEventsAreKeptInMemory) {
  PemSysUsage usage("Catalog.json");
  void* h = nullptr;
  usage.BeginEvent(&h);
  usage.PushEvent(h, "x", "", "", "");
  usage.EndEvent(&h, 5);
  const auto events = vakhost::RecordedUsageEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].catalog, "Catalog.json");
  EXPECT_EQ(events[0].app, "");
  EXPECT_EQ(events[0].durationMs, 5);
  EXPECT_EQ(vakhost::UsageEventJson(events[0]).find('\n'), std::string::npos);
}

TEST_F(UsageTest, UnwritableLogKeepsTheEventInMemory) {
  // The folder "missing" is not created, so the log file cannot be opened.
  vakhost::SetUsageLog((dir_ / "missing" / "usage.jsonl").string());
  PemSysUsage usage("C");
  void* h = nullptr;
  usage.BeginEvent(&h);
  usage.PushEvent(h, "kept", "", "", "");
  EXPECT_LT(usage.EndEvent(&h, -1), 0);
  EXPECT_EQ(h, nullptr);  // the event is closed all the same
  const auto events = vakhost::RecordedUsageEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].texts[0], "kept");
}

TEST_F(UsageTest, HandlesThatAreNotOpenEventsAreRefused) {
  PemSysUsage usage("C");
  PemSysUsage other("C");
  void* h = nullptr;
  usage.BeginEvent(&h);
  // A copy of the handle, because a successful EndEvent sets h to null. It serves first as a
  // handle of another object and later as one already ended.
  void* foreign = h;
  EXPECT_LT(other.EndEvent(&foreign, -1), 0);  // not an event of that object
  EXPECT_EQ(foreign, h);
  EXPECT_LT(other.PushAppId(h, "x"), 0);
  EXPECT_EQ(usage.EndEvent(&h, -1), 0);
  void* again = foreign;
  EXPECT_LT(usage.EndEvent(&again, -1), 0);  // already ended
  EXPECT_LT(usage.PushEvent(again, "a", "b", "c", "d"), 0);
  void* none = nullptr;
  EXPECT_LT(usage.EndEvent(&none, -1), 0);
  EXPECT_LT(usage.BeginEvent(nullptr), 0);
  EXPECT_LT(usage.EndEvent(nullptr, -1), 0);
  // Only the single accepted EndEvent recorded an event; the refused calls added nothing.
  EXPECT_EQ(vakhost::RecordedUsageEvents().size(), 1u);
}

}  // namespace
