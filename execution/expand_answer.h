// What the filter service's expand answer (exchange 1) must be to be used: anything else would
// expand without the filter's conditions and so return more than the filter allows. Internal to
// the module.
#pragma once

#include <string_view>

namespace oru_detail {

// The expand template of a filter with one root: one JSON object, or a JSON array whose first
// element (the one used for the root) is an object; that object holds a member of the server's
// own beside the four that the module completes, without which the expand would keep everything.
bool UsableExpandTemplate(std::string_view answer);

// The expand specification of a VDRP filter: one JSON object whose "batch" is an object holding
// a non-empty "expands" array of objects.
bool UsableVdrpExpandSpec(std::string_view answer);

}  // namespace oru_detail
