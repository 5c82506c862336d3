// A performance probe's start failed at each of its allocations in turn is all or nothing: the
// step stored with its whole event, or no event of the call left open and the step not stored.
#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/support/failing_allocation.h"

namespace {

using P = OruAdvFilterProbesServices;

TEST(StartPerfoProbe, FailedAllocationLeavesNothingOpen) {
  vakhost::SetUsageLog("");
  const VakUnicodeString app = "an application identifier longer than a short one";
  const VakUnicodeString text = "a text longer than a short one";
  const VakUnicodeString step = "a step name longer than a short one";
  // The usage service object, made once by the first probe, is not what is tried here.
  P::AddUsageProbe(app, text, text, text, text, 0);
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    vakhost::ClearRecordedUsageEvents();
    const long long openBefore = vakhost::OpenUsageEvents();
    advfilter_test::FailNthAllocation(n);
    P::StartPerfoProbe(app, text, text, text, text, step);
    advfilter_test::FailNthAllocation(0);
    const bool failed = advfilter_test::AllocationFailed();
    EXPECT_TRUE(vakhost::RecordedUsageEvents().empty());
    if (P::_MapForStepHandle.Locate(step)) {
      EXPECT_EQ(vakhost::OpenUsageEvents(), openBefore + 1);
      P::EndPerfoProbe(step);
      const auto events = vakhost::RecordedUsageEvents();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].app, app.str());
      EXPECT_EQ(events[0].texts, std::vector<std::string>(4, text.str()));
    } else {
      EXPECT_TRUE(failed);
      EXPECT_EQ(vakhost::OpenUsageEvents(), openBefore);
    }
    EXPECT_EQ(vakhost::OpenUsageEvents(), openBefore);
    EXPECT_EQ(P::_MapForStepHandle.Size(), 0);
    if (!failed) break;
    ++failures;
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
