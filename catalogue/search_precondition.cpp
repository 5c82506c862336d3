// The search-index precondition that names a filter by its physical identifier.

#include "catalogue/search_precondition.h"

#include "context/diagnostics.h"
#include "context/identifier_text.h"

namespace oru_detail {

namespace {

constexpr const char kRootField[] =
    "internal_95_path_95_orustrrefinementabstract_46_orustrrefroot:((((";
constexpr const char kVdrpField[] =
    "internal_95_path_95_orustrrefinementvdrpspec_46_orustrrefrootextpos:((((";
constexpr const char kTail[] = " BEFORE/1 \"PE\"))) SPLIT \"Sep\")";

}  // namespace

int GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition, int vdrp) {
  if (filterId == VakPLMID_Null) return VAK_E_INVALIDARG;

  // The output is written only once the whole text is built.
  return oru_detail::NoThrow([&] {
    const VakString physicalId(oru_detail::GetIDAsString(filterId).ConvertToChar());
    VakString result = kRootField + physicalId + kTail;
    if (vdrp > 0) {
      const VakString vdrpCondition = kVdrpField + physicalId + kTail;
      // Only the selector 1 asks for both fields; larger values keep the root condition alone.
      if (vdrp == 1) result = "(" + result + ") OR (" + vdrpCondition + ")";
    }
    precondition = std::move(result);
    return VAK_S_OK;
  });
}

}  // namespace oru_detail
