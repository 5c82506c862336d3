// The progressive-expand answer read as it arrives. Internal to the module.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "services/OruNextGenFilterServices.h"

namespace oru_detail {

// What _ParseProgressiveExpandResults does, on the answer's bytes as the HTTP client gave them.
int ParseProgressiveAnswer(std::string_view answer, const VakListValVakUnicodeString& rootIds,
                           VakListValVakPLMID& objects, VakPathsArray& paths);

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

  // A negative status once the answer cannot be a usable one; later pieces are then ignored.
  int Feed(const char* data, std::size_t size);
  // Empties `objects`, then, when the answer was usable, fills it and appends to `paths`.
  // Returns the status of the batch query when one was made, else of reading the answer.
  int Finish(VakListValVakPLMID& objects, VakPathsArray& paths);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace oru_detail
