// Internal to the platform: the seams of host.h as the platform's services consult them.
#pragma once

#include "platform/host.h"

namespace vak_detail {

// Counts a call of `op`; true when this call is the one to fail.
bool CountCallAndCheckFault(vakhost::Operation op);

}  // namespace vak_detail
