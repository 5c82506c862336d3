/*
 * Keeps two atomics per operation, a running call count and the absolute number of the call to
 * fail. CountCallAndCheckFault advances the first and compares it with the second, which
 * FailNthCall sets.
 */
#include "platform/data/faults.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace {

constexpr std::size_t kOps = static_cast<std::size_t>(vakhost::Operation::kCount);
std::array<std::atomic<int>, kOps> g_calls{};
std::array<std::atomic<int>, kOps> g_failAt{};  // absolute call number that fails; 0: none

}  // namespace

namespace vakhost {

void FailNthCall(Operation op, int n) {
  const auto i = static_cast<std::size_t>(op);
  // After 3 calls, n = 2 stores 5; the match is exact, so call 6 works again.
  g_failAt[i].store(n > 0 ? g_calls[i].load() + n : 0);
}

int CallCount(Operation op) { return g_calls[static_cast<std::size_t>(op)].load(); }

void ResetCallCounts() {
  for (std::size_t i = 0; i < kOps; ++i) {
    g_calls[i].store(0);
    g_failAt[i].store(0);
  }
}

}  // namespace vakhost

namespace vak_detail {

bool CountCallAndCheckFault(vakhost::Operation op) {
  const auto i = static_cast<std::size_t>(op);
  const int n = g_calls[i].fetch_add(1) + 1;
  const int failAt = g_failAt[i].load();
  return failAt != 0 && n == failAt;
}

}  // namespace vak_detail
