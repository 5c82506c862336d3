#include "execution/execution_seam.h"

#include <atomic>
#include <mutex>

namespace oru_detail {
namespace {

// True while either pointer below is set; both pointers are read and written only under the mutex.
std::atomic<bool> g_set{false};
std::mutex g_mutex;
std::shared_ptr<const std::function<decltype(ExecuteFilterDriver)>> g_driver;
std::shared_ptr<const std::function<decltype(GetPFSFromFilterId)>> g_getPfs;

template <class F>
std::shared_ptr<const F> Shared(F f) {
  // An empty function becomes null, so callers need only test the pointer.
  return f ? std::make_shared<const F>(std::move(f)) : nullptr;
}

}  // namespace

void SetExecutionStandIn(ExecutionStandIn standIn) {
  std::lock_guard lock(g_mutex);
  g_driver = Shared(std::move(standIn.driver));
  g_getPfs = Shared(std::move(standIn.getPfs));
  // With only a driver given this is still true, and ExecutionStandInGetPfs locks and returns
  // null.
  g_set.store(g_driver || g_getPfs, std::memory_order_release);
}

std::shared_ptr<const std::function<decltype(ExecuteFilterDriver)>> ExecutionStandInDriver() {
  if (!g_set.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(g_mutex);
  return g_driver;
}

std::shared_ptr<const std::function<decltype(GetPFSFromFilterId)>> ExecutionStandInGetPfs() {
  if (!g_set.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(g_mutex);
  return g_getPfs;
}

}  // namespace oru_detail
