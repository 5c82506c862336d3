// The progressive-expand answer read where it lies. Internal to the module.
#pragma once

#include <string_view>

#include "platform/data/collections.h"
#include "platform/data/paths.h"
#include "platform/data/strings.h"

namespace oru_detail {

// The answer of the progressive expand read into identifiers: the objects list (emptied first)
// and the paths array filled; the roots' identifiers are resolved with the answer's objects.
// Reads the answer's bytes as the HTTP client gave them, without a copy of the whole answer; the
// bytes must stay unchanged during the call. 0, or negative for an answer that cannot be used.
int ParseProgressiveAnswer(std::string_view answer, const VakListValVakUnicodeString& rootIds,
                           VakListValVakPLMID& objects, VakPathsArray& paths);

// The same on an answer held as text.
inline int ParseProgressiveExpandResults(const VakUnicodeString& answer,
                                         const VakListValVakUnicodeString& rootIds,
                                         VakListValVakPLMID& objects, VakPathsArray& paths) {
  return ParseProgressiveAnswer(answer.view(), rootIds, objects, paths);
}

}  // namespace oru_detail
