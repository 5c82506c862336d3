// A seam for allocation failures: a test program that links failing_allocation.cpp gets a global
// operator new that can be told to fail. Only allocations of the calling thread count, so that
// a fixture server's threads go on as usual.
#pragma once

namespace advfilter_test {

// The n-th allocation through operator new from now on, on this thread, throws std::bad_alloc
// (1 is the next one); 0 turns the failure off and keeps what AllocationFailed tells.
void FailNthAllocation(int n);
// Whether the failure asked for by the last FailNthAllocation has happened.
bool AllocationFailed();

}  // namespace advfilter_test
