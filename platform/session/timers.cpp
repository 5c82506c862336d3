#include "platform/session/timers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/data/result.h"

namespace {

// Handles name slots of a fixed ring, so that measurements that are never read again cost no
// memory; a slot is reused after kSlots later measurements.
constexpr unsigned int kSlots = 1u << 16;

struct Slot {
  unsigned int handle = 0;
  long long cpuNs = 0;
  long long wallNs = 0;
};

std::mutex g_mutex;
std::array<Slot, kSlots> g_slots;
unsigned int g_next = 0;

long long CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ToMs(long long ns) { return static_cast<int>(ns / 1000000LL); }

}  // namespace

unsigned int VakResetTimes(unsigned int /*mask*/) {
  const long long cpu = CpuNow();
  const long long wall = WallNow();
  std::lock_guard lock(g_mutex);
  unsigned int handle = ++g_next;
  if (handle == 0) handle = ++g_next;  // 0 is never a handle
  Slot& s = g_slots[handle % kSlots];
  s.handle = handle;
  s.cpuNs = cpu;
  s.wallNs = wall;
  return handle;
}

int VakGetTimes(unsigned int handle, int* cpuMs, int* elapsedMs) {
  const long long cpu = CpuNow();
  const long long wall = WallNow();
  Slot s;
  {
    std::lock_guard lock(g_mutex);
    s = g_slots[handle % kSlots];
  }
  if (handle == 0 || s.handle != handle) return VAK_E_NOTFOUND;
  if (cpuMs) *cpuMs = ToMs(cpu - s.cpuNs);
  if (elapsedMs) *elapsedMs = ToMs(wall - s.wallNs);
  return VAK_S_OK;
}
