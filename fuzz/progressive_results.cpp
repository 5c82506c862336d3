// The progressive-expand answer parser, fed with any answer text; the resolution service of the
// stand-in knows every object.

#include "execution/progressive_results.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"

ADVFILTER_FUZZ_TARGET(progressive_results) {
  advfilter_fuzz::AnswerWith("");
  VakListValVakUnicodeString rootIds;
  rootIds.Append("ROOT1");
  VakListValVakPLMID objects;
  VakPathsArray paths;
  const int rc = oru_detail::ParseProgressiveExpandResults(
      VakUnicodeString(advfilter_fuzz::Text(data, size)), rootIds, objects, paths);
  if (rc < 0) {
    ADVFILTER_FUZZ_CHECK(objects.Size() == 0);
    ADVFILTER_FUZZ_CHECK(paths.Size() == 0);
  }
  for (const VakPLMID& id : objects) ADVFILTER_FUZZ_CHECK(!(id == VakPLMID_Null));
  // Every path element costs at least two bytes of the answer ("",).
  ADVFILTER_FUZZ_CHECK(static_cast<std::size_t>(objects.Size()) <= size / 2 + 1);
  return 0;
}
