// Many threads at once, from a cold start, through every public operation of the module
// against advfilter serve in a child process: each result is the one that one thread alone gets.
//
// The threads start together on a latch before any operation has run in the process, so that
// the module's first-call initialisations race. ADVFILTER_CONCURRENCY_THREADS and
// ADVFILTER_CONCURRENCY_OPS (operations per thread) scale the run; 32 and 100 by default.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/session/roots_bag.h"
#include "server/sample.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/e2e/public_operations.h"
#include "tests/e2e/served_sample.h"

namespace advfilter_test {
namespace {

int FromEnvironment(const char* name, int byDefault) {
  const char* value = std::getenv(name);
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : byDefault;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Port(), 0) << "advfilter serve did not start"; }
  // The server served every request and stopped cleanly (under the sanitizers: found nothing).
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.Log(); }

  ServedSample server_;
};

TEST_F(ConcurrencyTest, ThreadsStartingColdGetWhatOneThreadGets) {
  const int threads = FromEnvironment("ADVFILTER_CONCURRENCY_THREADS", 32);
  const int perThread = FromEnvironment("ADVFILTER_CONCURRENCY_OPS", 100);
  vakhost::SetSessionArgument("Url", server_.Url());
  const std::vector<PublicOperation> operations = PublicOperations();
  const std::size_t kinds = operations.size();
  // Operation i of thread t; every thread runs every kind, in an order of its own.
  auto kindOf = [kinds](int t, int i) {
    return (static_cast<std::size_t>(t) * 5 + static_cast<std::size_t>(i)) % kinds;
  };
  auto who = [](int t, int i) { return "t" + std::to_string(t) + "-" + std::to_string(i); };

  std::vector<std::vector<std::string>> results(static_cast<std::size_t>(threads));
  std::latch start(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      auto& mine = results[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(perThread));
      start.arrive_and_wait();
      for (int i = 0; i < perThread; ++i)
        mine.push_back(operations[kindOf(t, i)].run(who(t, i)).Text());
    });
  }
  start.arrive_and_wait();
  const auto began = std::chrono::steady_clock::now();
  for (auto& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t eventsTogether = vakhost::RecordedUsageEvents().size();

  // The same operations on this thread alone, one of each kind.
  std::vector<std::string> alone;
  const auto aloneBegan = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < kinds; ++k) alone.push_back(operations[k].run("alone").Text());
  const double aloneSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - aloneBegan).count();
  const std::size_t eventsPerProbeCall = vakhost::RecordedUsageEvents().size() - eventsTogether;

  int probeCalls = 0;
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < perThread; ++i) {
      const std::size_t k = kindOf(t, i);
      if (operations[k].name == "probes") ++probeCalls;
      EXPECT_EQ(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], alone[k])
          << operations[k].name << ", thread " << t << ", operation " << i;
    }
  }
  // Every probe call recorded its events, and every step that was started was ended.
  EXPECT_EQ(eventsTogether, eventsPerProbeCall * static_cast<std::size_t>(probeCalls));
  EXPECT_EQ(OruAdvFilterProbesServices::_MapForStepHandle.Size(), 0);
  for (std::size_t k = 0; k < kinds; ++k) {
    EXPECT_EQ(alone[k].rfind('-', 0), std::string::npos) << operations[k].name << ": " << alone[k];
  }

  const int total = threads * perThread;
  std::printf("%d threads x %d operations: %d in %.2f s, %.0f operations/s (one thread: %.0f/s)\n",
              threads, perThread, total, seconds, total / seconds,
              static_cast<double>(kinds) / aloneSeconds);
}

}  // namespace
}  // namespace advfilter_test
