// The progressive-expand answer read where it lies. Internal to the module.
#pragma once

#include <string_view>

#include "services/OruNextGenFilterServices.h"

namespace oru_detail {

// What _ParseProgressiveExpandResults does, on the answer's bytes as the HTTP client gave them,
// without a copy of the whole answer; the bytes must stay unchanged during the call.
int ParseProgressiveAnswer(std::string_view answer, const VakListValVakUnicodeString& rootIds,
                           VakListValVakPLMID& objects, VakPathsArray& paths);

}  // namespace oru_detail
