// The host's side of the platform: what the program that loads the module (the command-line
// host, the tests) sets up. The seams through which tests observe and fail platform calls are in
// platform/host/test_seams.h, which the package does not install.
// The top of the platform's layers: each layer declares its own part, and nothing in the
// platform or the module includes this header.
#pragma once

#include "platform/session/session_host.h"
#include "platform/transport/transport_host.h"
