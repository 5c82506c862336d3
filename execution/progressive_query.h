// The request document of the progressive-expand service for a filter with one root. Internal
// to the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/strings.h"

namespace oru_detail {

// The server's expand template (one object, or an array of objects, one per root) completed for
// each root of `rootIds` with its label, root, the settings' limits and the graph; "outputs"
// asks for occurrences when `withPaths` is not 0. The document as JSON text.
VakUnicodeString GetProgressiveQuery(int withPaths, const VakListValVakUnicodeString& rootIds,
                                     const VakUnicodeString& expandTemplate,
                                     const VakOmxJsonObject& options);

}  // namespace oru_detail
