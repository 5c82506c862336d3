// The filter information of every form of GetFilterInfos, from any answer of "getFilterFromId".

#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"
#include "services/OruNextGenFilterServices.h"

ADVFILTER_FUZZ_TARGET(filter_infos) {
  const VakPLMID filterId = VakPLMID::FromPhysicalId("FILTER1");
  const VakOmxJsonObject options;
  // Set before the first call, because all three forms below are meant to read this one input.
  advfilter_fuzz::AnswerWith(std::string(advfilter_fuzz::Text(data, size)));
  {
    VakListValVakPLMID roots;
    VakOmxJsonObject infos;
    const int rc =
        OruNextGenFilterServices::GetFilterInfos(filterId, roots, infos, nullptr, options);
    if (rc >= 0) {
      // Success requires all three keys to be present, whatever the answer held; their values are
      // not checked.
      ADVFILTER_FUZZ_CHECK(infos.Has("title") && infos.Has("description") && infos.Has("VDRP"));
      ADVFILTER_FUZZ_CHECK(roots.Size() >= 1 && roots.Size() <= 2);
    }
  }
  {
    // The single-root and list forms have their status and outputs ignored, so here the input can
    // only expose a crash, a leak or a broken internal check.
    VakPLMID root;
    VakUnicodeString title, description;
    OruNextGenFilterServices::GetFilterInfos(filterId, root, title, description, nullptr, options);
  }
  {
    VakListValVakPLMID roots;
    VakUnicodeString title, description;
    OruNextGenFilterServices::GetFilterInfos(filterId, roots, title, description, nullptr, options);
  }
  return 0;
}
