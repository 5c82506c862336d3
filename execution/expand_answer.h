// What the filter service's expand answer (exchange 1) must be to be used: an answer that is no
// expand at all (a text, a number, an empty array) gives no expand to post. Internal to the
// module.
#pragma once

#include <string_view>

namespace oru_detail {

// The expand template of a filter with one root: one JSON object, or a JSON array whose first
// element (the one used for the root) is an object. The object may be empty: the module
// completes it with "label", "root", "parameters" and "graph", and a filter that keeps
// everything below its root has nothing more to say.
bool UsableExpandTemplate(std::string_view answer);
inline constexpr char kNotAnExpandTemplate[] =
    "not an expand template (one JSON object, or an array whose first element is one)";

// The expand specification of a VDRP filter: one JSON object whose "batch" is an object holding
// a non-empty "expands" array of objects.
bool UsableVdrpExpandSpec(std::string_view answer);
inline constexpr char kNotAVdrpExpandSpec[] =
    "not a VDRP expand specification (one JSON object whose \"batch\" holds a non-empty "
    "\"expands\" array of objects)";

}  // namespace oru_detail
