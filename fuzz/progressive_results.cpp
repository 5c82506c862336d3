// The progressive-expand answer parser, fed with any answer text, whole and in pieces; the
// resolution service of the stand-in knows every object.

#include <cstdint>
#include <string>
#include <vector>

#include "execution/progressive_results.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"

namespace {

std::vector<std::string> Texts(const VakListValVakPLMID& list) {
  std::vector<std::string> out;
  for (const VakPLMID& id : list) out.emplace_back(id.IsNull() ? "\x01null" : id.PhysicalId());
  return out;
}

}  // namespace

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
  // Every object and every path element costs at least two bytes of the answer ("",).
  ADVFILTER_FUZZ_CHECK(static_cast<std::size_t>(objects.Size()) <= size / 2 + 1);
  std::size_t elements = 0;
  for (const VakListValVakPLMID& path : paths) elements += static_cast<std::size_t>(path.Size());
  ADVFILTER_FUZZ_CHECK(elements <= size / 2 + 1);

  // The same answer in pieces whose lengths follow from the input: the same result.
  std::uint32_t state = 2166136261U;
  for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 16777619U;
  oru_detail::ProgressiveAnswerParser parser(rootIds);
  for (std::size_t at = 0; at < size;) {
    state = state * 1103515245U + 12345U;
    const std::size_t piece = 1 + (state >> 16) % 13;
    const std::size_t n = piece < size - at ? piece : size - at;
    parser.Feed(reinterpret_cast<const char*>(data) + at, n);
    at += n;
  }
  VakListValVakPLMID fedObjects;
  VakPathsArray fedPaths;
  ADVFILTER_FUZZ_CHECK(parser.Finish(fedObjects, fedPaths) == rc);
  ADVFILTER_FUZZ_CHECK(Texts(fedObjects) == Texts(objects));
  ADVFILTER_FUZZ_CHECK(fedPaths.Size() == paths.Size());
  for (int p = 1; p <= paths.Size(); ++p) {
    ADVFILTER_FUZZ_CHECK(Texts(fedPaths[p]) == Texts(paths[p]));
  }
  return 0;
}
