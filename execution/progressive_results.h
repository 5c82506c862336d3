// The progressive-expand answer read as it arrives. Internal to the module.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/data/collections.h"
#include "platform/data/paths.h"
#include "platform/data/strings.h"

namespace oru_detail {

// The answer of the progressive expand read into identifiers: the objects list (emptied first)
// and the paths array filled; the roots' identifiers are resolved with the answer's objects.
// Reads the answer's bytes as the HTTP client gave them; the bytes are not kept. 0, or negative
// for an answer that cannot be used.
int ParseProgressiveAnswer(std::string_view answer, const VakListValVakUnicodeString& rootIds,
                           VakListValVakPLMID& objects, VakPathsArray& paths);

// The same on an answer held as text.
inline int ParseProgressiveExpandResults(const VakUnicodeString& answer,
                                         const VakListValVakUnicodeString& rootIds,
                                         VakListValVakPLMID& objects, VakPathsArray& paths) {
  return ParseProgressiveAnswer(answer.view(), rootIds, objects, paths);
}

// The same, fed piece by piece while the answer arrives: Feed each piece in order, then Finish,
// which resolves the identifiers and fills the outputs. The result is the one that the whole
// answer gives at once, however it was cut. Pieces are read during Feed and not kept; memory
// grows with the distinct identifiers and the path elements of the answer, not with its text.
class ProgressiveAnswerParser {
 public:
  explicit ProgressiveAnswerParser(const VakListValVakUnicodeString& rootIds);
  ~ProgressiveAnswerParser();
  ProgressiveAnswerParser(const ProgressiveAnswerParser&) = delete;
  ProgressiveAnswerParser& operator=(const ProgressiveAnswerParser&) = delete;

  // A negative status once the answer cannot be a usable one (VAK_E_FAIL when memory ran out,
  // VAK_E_PARSE for the text); later pieces are then ignored. Never throws, so that it may be
  // called from inside a transfer.
  int Feed(const char* data, std::size_t size) noexcept;
  // Empties `objects`, then, when the answer was usable, fills it and appends to `paths`.
  // Returns the status of the batch query when one was made, else of reading the answer.
  int Finish(VakListValVakPLMID& objects, VakPathsArray& paths);
  // After a Finish that failed: true when the answer itself is the reason (its text is not one
  // JSON object with a "results" array), not the resolution nor a want of memory.
  bool AnswerUnusable() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace oru_detail
