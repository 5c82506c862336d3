// The host's side of the platform: what the program that loads the module (the command-line
// host, the tests) sets up, and the seams through which tests observe and fail platform calls.
// The top of the platform's layers: each layer declares its own part, and nothing in the
// platform or the module includes this header.
#pragma once

#include "platform/data/faults.h"
#include "platform/session/session_seams.h"
#include "platform/transport/transport_seams.h"
