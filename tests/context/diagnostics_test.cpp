// Runs with DEBUG_AdvFilter=2.
#include "context/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "context/diagnostics.h"
#include "platform/session/timers.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::StdoutCapture;

// Needs a process in which nothing has read the level yet, since the first block expects -1; it
// has to stay ahead of tests that call InitDebug.
TEST(Diagnostics, LevelIsReadOnceByTheFirstCallers) {
  {
    // Before the level is read nothing that depends on it is printed.
    StdoutCapture capture;
    oru_detail::Dump("before %d\n", 1);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(oru_detail::DebugLevel(), -1);
  }
  std::vector<std::thread> threads;
  // -7 is neither the unread level nor the expected one, so a slot that no thread filled fails the
  // check. Each thread writes its own element, which needs no lock.
  std::vector<int> seen(8, -7);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &seen] {
      oru_detail::InitDebug();
      seen[static_cast<std::size_t>(i)] = oru_detail::DebugLevel();
    });
  }
  for (auto& t : threads) t.join();
  for (int level : seen) EXPECT_EQ(level, 2);

  StdoutCapture capture;
  oru_detail::Dump(" >> URL: %s\n", "http://x");
  oru_detail::Dump("\n", "");
  oru_detail::Dump(" WS rc = %d\n", -3);
  EXPECT_EQ(capture.Finish(), " >> URL: http://x\n\n WS rc = -3\n");
}

TEST(Diagnostics, TimingBlockLines) {
  const unsigned int timer = VakResetTimes(0xFFFFFFFF);
  StdoutCapture capture;
  oru_detail::TimingBlock("OruNextGenFilterServices::ExecuteFilter", timer);
  const std::string out = capture.Finish();
  // The times vary; everything else is fixed.
  std::string shape;
  // Shrinks a run of digits to one '#': a digit is skipped when the shape already ends in '#', so
  // "125 " and "7 " both become "# ". The empty() test protects back() on the first character.
  for (char c : out) {
    if (c < '0' || c > '9' || shape.empty() || shape.back() != '#')
      shape += (c >= '0' && c <= '9') ? '#' : c;
  }
  EXPECT_EQ(shape,
            "==========[ PERFO ]=====[ OruNextGenFilterServices::ExecuteFilter ]==========\n"
            "     CPU time (ms) = # \n"
            " Elapsed time (ms) = # \n" +
                std::string(68, '=') + "\n")
      << out;
}

TEST(Diagnostics, FailureReportPrintsAndInformsTheMonitor) {
  VakIAdpErrorMonitor monitor;
  StdoutCapture capture;
  oru_detail::FailureReport("ExecuteFilter", VakString("Expand Filter failed !"), 4,
                            "ExecuteFilterFailed", &monitor);
  // The same report without a monitor: the line is printed again, but no error is recorded. Hence
  // two lines in the output and one entry in the monitor.
  oru_detail::FailureReport("ExecuteFilter", VakString("Expand Filter failed !"), 4,
                            "ExecuteFilterFailed", nullptr);
  EXPECT_EQ(capture.Finish(),
            " ==> ExecuteFilter / Expand Filter failed !\n"
            " ==> ExecuteFilter / Expand Filter failed !\n");
  const auto errors = monitor.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].key, "ExecuteFilterFailed");
  EXPECT_EQ(errors[0].catalog, "OruStrRefinementServices");
  // The number 4 passed above reaches the monitor as text.
  EXPECT_EQ(errors[0].parameter, VakUnicodeString("4"));
  EXPECT_EQ(errors[0].severity, 2);
}

}  // namespace
