// The request document of the progressive-expand service, shared by the single-root and the
// VDRP forms. Internal to the module.
#pragma once

#include "platform/data/json.h"
#include "platform/data/strings.h"

namespace oru_detail {

// {"batch": batch, "outputs": {"select_object": selection, "select_relation": selection,
// "format": "entity_relation_occurrence" when paths are wanted, else "entity_relation"}} as text.
VakUnicodeString RequestDocument(const VakOmxJsonObject& batch, const VakOmxJsonArray& selection,
                                 int withPaths);

}  // namespace oru_detail
