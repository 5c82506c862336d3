// The global allocation functions of a test program, with the failure seam of
// failing_allocation.h. Memory comes from malloc and goes back to free.
#include "tests/support/failing_allocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The count, the target and the outcome are kept per thread, so arming a failure on one thread
// leaves allocations on every other thread alone.
thread_local int t_failAt = 0;
thread_local int t_count = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t size, std::size_t alignment) {
  // While no failure is armed the first test short-circuits and nothing is counted. The equality
  // makes the failure a single event: with n = 3, two allocations succeed, the third throws and
  // the fourth succeeds again.
  if (t_failAt > 0 && ++t_count == t_failAt) {
    t_failed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be mistaken for exhaustion below, while operator new
  // must return a non-null pointer for size zero.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    // aligned_alloc is given a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128.
    p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace advfilter_test {

void FailNthAllocation(int n) {
  t_failAt = n;
  t_count = 0;
  // Disarming with 0 skips this reset, so a test can switch failures off first and ask about the
  // outcome afterwards.
  if (n > 0) t_failed = false;
}

bool AllocationFailed() { return t_failed; }

}  // namespace advfilter_test

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
// Goes through the same counter as the throwing forms, but an armed failure reaches the caller as
// null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
