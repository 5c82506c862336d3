// The text by which the server names an object. Internal to the module.
#pragma once

#include "platform/data/plmid.h"
#include "platform/data/strings.h"

namespace oru_detail {

// The physical identifier of a simple identifier; the empty text for any other.
VakUnicodeString GetIDAsString(const VakPLMID& id);

}  // namespace oru_detail
