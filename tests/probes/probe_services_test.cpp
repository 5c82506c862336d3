/*
 * Checks how OruAdvFilterProbesServices turns probe calls into usage events. AddUsageProbe opens
 * and ends its event in one call, while StartPerfoProbe leaves its event open and keeps the handle
 * in _MapForStepHandle under the step name, until EndPerfoProbe removes the entry and ends the
 * event. The map is static and outlives each test, so a test has to end the steps it starts.
 * Events are recorded when they end, and the tests rely on that order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"

namespace {

using P = OruAdvFilterProbesServices;
using vakhost::UsageEvent;

// Events are kept in memory here: no usage log is set.
class ProbeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetUsageLog("");
    vakhost::ClearRecordedUsageEvents();
    // A step left open by an earlier test would still be in the map, so the test stops here
    // instead of failing on wrong sizes later.
    ASSERT_EQ(P::_MapForStepHandle.Size(), 0);
  }
  static std::vector<UsageEvent> Events() { return vakhost::RecordedUsageEvents(); }
};

TEST_F(ProbeServicesTest, UsageProbeRecordsOneEventWithTheNumberUnlessZero) {
  P::AddUsageProbe("CATAdvFilter", "Open", "ByFilter", "", "t4", 0);
  P::AddUsageProbe("CATAdvFilter", "Execute", "Paths", "x", "y", 42);
  P::AddUsageProbe("CATAdvFilter", "Execute", "", "", "", -7);
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].catalog, "AdvFilterProbes.json");
  EXPECT_EQ(events[0].app, "CATAdvFilter");
  EXPECT_EQ(events[0].texts, (std::vector<std::string>{"Open", "ByFilter", "", "t4"}));
  // A number of 0 is recorded as no number at all, while the -7 below is kept.
  EXPECT_FALSE(events[0].number.has_value());
  EXPECT_EQ(events[1].texts, (std::vector<std::string>{"Execute", "Paths", "x", "y"}));
  EXPECT_EQ(events[1].number, 42);
  EXPECT_EQ(events[2].number, -7);
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
}

TEST_F(ProbeServicesTest, PerformanceProbeSpansItsStep) {
  P::StartPerfoProbe("App", "Expand", "t2", "t3", "t4", "step-1");
  EXPECT_TRUE(Events().empty());  // still open
  // EndPerfoProbe is given only the step name, so this entry is its way back to the open event.
  ASSERT_EQ(P::_MapForStepHandle.Size(), 1);
  EXPECT_NE(P::_MapForStepHandle.Locate("step-1"), nullptr);

  P::EndPerfoProbe("step-1");
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].app, "App");
  EXPECT_EQ(events[0].texts, (std::vector<std::string>{"Expand", "t2", "t3", "t4"}));
  EXPECT_FALSE(events[0].number.has_value());
  EXPECT_LE(events[0].begin, events[0].end);
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);

  // Ended, the step can be started again.
  P::StartPerfoProbe("App", "Again", "", "", "", "step-1");
  P::EndPerfoProbe("step-1");
  EXPECT_EQ(Events().size(), 2u);
}

TEST_F(ProbeServicesTest, TwoStepsEndIndependently) {
  P::StartPerfoProbe("App", "first", "", "", "", "a");
  P::StartPerfoProbe("App", "second", "", "", "", "b");
  P::EndPerfoProbe("a");
  ASSERT_EQ(P::_MapForStepHandle.Size(), 1);
  // Ending one step must remove its own entry and leave the other's in place.
  EXPECT_EQ(P::_MapForStepHandle.Locate("a"), nullptr);
  EXPECT_NE(P::_MapForStepHandle.Locate("b"), nullptr);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].texts[0], "first");
  P::EndPerfoProbe("b");
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
}

TEST_F(ProbeServicesTest, EndWithNothingOpenRecordsNothing) {
  // An end without a start is ignored: it records no event and adds no entry.
  P::EndPerfoProbe("never-started");
  P::StartPerfoProbe("App", "x", "", "", "", "s");
  P::EndPerfoProbe("s");
  P::EndPerfoProbe("s");  // already ended
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
}

// The step keeps its first start; the second event is ended at once instead of staying open.
TEST_F(ProbeServicesTest, RepeatedStartOfAnOpenStepEndsTheNewEventAtOnce) {
  P::StartPerfoProbe("First", "a", "", "", "", "s");
  // The handle itself is copied, not the pointer from Locate, so that a replaced handle would show
  // in the comparison below.
  void* const firstHandle = *P::_MapForStepHandle.Locate("s");
  P::StartPerfoProbe("Second", "b", "", "", "", "s");
  ASSERT_EQ(Events().size(), 1u);
  // The second start's event is recorded first, because it ended while the first was still open.
  EXPECT_EQ(Events()[0].app, "Second");
  ASSERT_EQ(P::_MapForStepHandle.Size(), 1);
  EXPECT_EQ(*P::_MapForStepHandle.Locate("s"), firstHandle);

  P::EndPerfoProbe("s");
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].app, "First");
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
}

// Several threads at once: their own steps, one step they all share, and usage events. Every
// event opened is recorded once and none stays open.
TEST_F(ProbeServicesTest, ProbesFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        // The thread number keeps the names of different threads apart, and i % 3 makes each
        // thread use three names in turn, so a name is started again after it was ended.
        const VakUnicodeString own = "thread-" + std::to_string(t) + "-" + std::to_string(i % 3);
        P::StartPerfoProbe("App", "own", "", "", "", own);
        // A start may find this step open, and its new event then ends at once; an end may find
        // nothing open and does nothing. Either way each start gives one event, so 8 threads of
        // 200 rounds give 1600.
        P::StartPerfoProbe("App", "shared", "", "", "", "shared");
        P::AddUsageProbe("App", "usage", "", "", "", i);
        P::EndPerfoProbe(own);
        P::EndPerfoProbe("shared");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  P::EndPerfoProbe("shared");  // a start may have come after the last end

  // An entry left here would mean an event that was opened but not ended.
  EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
  int own = 0, shared = 0, usage = 0;
  for (const UsageEvent& e : Events()) {
    // Each comparison adds 1 or 0, so one pass counts all three kinds.
    own += e.texts[0] == "own";
    shared += e.texts[0] == "shared";
    usage += e.texts[0] == "usage";
  }
  EXPECT_EQ(own, kThreads * kRounds);
  EXPECT_EQ(shared, kThreads * kRounds);
  EXPECT_EQ(usage, kThreads * kRounds);
}

}  // namespace
