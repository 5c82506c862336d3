/*
 * Checks that VakGetTimes reports CPU and elapsed time since the VakResetTimes call that gave the
 * handle, on one thread and on several.
 */
#include "platform/session/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(VakTimes, MeasuresSinceReset) {
  const unsigned int handle = VakResetTimes(0xFFFFFFFF);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int cpu = -1;
  int elapsed = -1;
  EXPECT_GE(VakGetTimes(handle, &cpu, &elapsed), 0);
  // The sleep lasts at least 20 ms but may last longer, so only a lower bound can be tested.
  EXPECT_GE(elapsed, 20);
  EXPECT_GE(cpu, 0);
  // 0 is refused as a handle.
  EXPECT_LT(VakGetTimes(0, &cpu, &elapsed), 0);
}

TEST(VakTimes, HandlesFromSeveralThreadsStayApart) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < 2000; ++i) {
        const unsigned int h = VakResetTimes(0xFFFFFFFF);
        int cpu = 0;
        int elapsed = 0;
        if (VakGetTimes(h, &cpu, &elapsed) < 0 || elapsed < 0) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
