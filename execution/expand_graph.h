// The graph of a progressive expand. Internal to the module.
#pragma once

#include "platform/data/json.h"

namespace oru_detail {

// {"descending_condition_object": {"uql": ...}, "descending_condition_relation": {"uql": ...}}:
// the settings' excluded types and relations, each narrowed by the options' "graph" conditions.
VakOmxJsonObject BuildGraph(const VakOmxJsonObject& options);

}  // namespace oru_detail
