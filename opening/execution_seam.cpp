#include "opening/execution_seam.h"

#include <mutex>

namespace oru_detail {
namespace {

std::mutex g_mutex;
ExecutionStandIn g_standIn;

}  // namespace

void SetExecutionStandIn(const ExecutionStandIn& standIn) {
  std::lock_guard lock(g_mutex);
  g_standIn = standIn;
}

ExecutionStandIn CurrentExecutionStandIn() {
  std::lock_guard lock(g_mutex);
  // The copy is complete before `lock` is released.
  return g_standIn;
}

}  // namespace oru_detail
