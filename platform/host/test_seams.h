// The host's side of the platform (host.h) with the seams through which tests observe and fail
// platform calls: fault injection, the session's counts, the stand-in for the network. For the
// project's tests, fuzzers and benchmarks; the package does not install it.
#pragma once

#include "platform/data/faults.h"
#include "platform/host/host.h"
#include "platform/session/session_seams.h"
#include "platform/transport/transport_seams.h"
