// CPU and elapsed-time measurements. Safe to use from several threads.
#pragma once

// Starts a measurement and returns its handle. `mask` is accepted for the platform's signature.
unsigned int VakResetTimes(unsigned int mask);
// The mask that every caller passes: all the times.
inline constexpr unsigned int kVakAllTimes = 0xFFFFFFFFu;
// Process CPU milliseconds and elapsed milliseconds since the handle was reset. A negative
// status, and both left as they were, for a handle that is unknown or was recycled.
int VakGetTimes(unsigned int handle, int* cpuMs, int* elapsedMs);
