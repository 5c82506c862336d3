// Loads from several threads at once: the first calls set the process-wide switches, the
// setting repositories are shared, and every load keeps to its own bag.
#include <gtest/gtest.h>

#include <thread>

#include "opening/session_loader.h"
#include "platform/data/result.h"
#include "tests/opening/session_loader_fixture.h"

namespace {

using advfilter_test::Id;

class SessionLoaderThreadsTest : public advfilter_test::SessionLoaderFixture {};

TEST_F(SessionLoaderThreadsTest, ConcurrentLoadsEachGetTheirOwnRoots) {
  Setting("FrameGeneral", "RenderingStyle.Default", "8");
  Setting("MurnLyxNOpen", "LyxNOpenRepsWithout3D", "1");
  constexpr int kThreads = 8;
  constexpr int kLoads = 25;
  // Each thread increments only its own element, so no lock is needed, and the main thread reads
  // the values only after joining them all.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kLoads; ++i) {
        // Identifiers run from T0_0 to T7_24 without repeats, so a root leaking from another load
        // is recognisable and the session must end with 8 * 25 = 200 objects.
        const std::string id = "T" + std::to_string(t) + "_" + std::to_string(i);
        VakListValVakPLMID ids;
        ids.Append(Id(id.c_str()));
        VakOmbLifeCycleRootsBag bag;
        VakIAdpErrorMonitor monitor;
        // Odd rounds pass a monitor and even rounds pass none, mixing both paths across the
        // threads.
        const int rc = oru_detail::LoadInSession(ids, bag, i % 2 ? &monitor : nullptr);
        // The bag is indexed from 1, and the size check before it keeps that access from reaching
        // into an empty bag.
        if (rc != VAK_S_OK || bag.Size() != 1 || bag[1].ToString().str() != id) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(vakhost::SessionObjectCount(), static_cast<std::size_t>(kThreads * kLoads));
  EXPECT_TRUE(oru_detail::AreMaterialsOpened());
}

}  // namespace
