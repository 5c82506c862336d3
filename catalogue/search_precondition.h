// The search-index precondition that names a filter. Internal to the module.
#pragma once

#include "platform/data/plmid.h"
#include "platform/data/strings.h"

namespace oru_detail {

// The condition on the filter's physical identifier (vdrp 1: also as a VDRP filter) into
// `precondition`; 0, or 0x80070057 for the null identifier.
int GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition, int vdrp);

}  // namespace oru_detail
