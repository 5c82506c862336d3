// The filter specification of a saved filter, from the server's filter service. Internal to the
// module.
#pragma once

#include "platform/data/json.h"
#include "platform/data/plmid.h"

namespace oru_detail {

// One GET with the standard headers; the answer when it is one non-empty JSON object, else the
// empty object. Reports nothing.
VakOmxJsonObject GetPFSFromFilterId(const VakPLMID& filterId, const VakOmxJsonObject& options);

}  // namespace oru_detail
