// The reader of the filters of a root, fed with any answer of "retrieveFiltersForRoots".

#include "catalogue/filters_of_root.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"

ADVFILTER_FUZZ_TARGET(filters_of_root) {
  advfilter_fuzz::AnswerWith("");
  VakListValVakPLMID filters;
  const int rc = oru_detail::ParseRetrieveFiltersResults(
      VakUnicodeString(advfilter_fuzz::Text(data, size)),
      VakUnicodeString("ROOT0000000000000000000000000001"), filters);
  if (rc < 0) ADVFILTER_FUZZ_CHECK(filters.Size() == 0);
  for (const VakPLMID& id : filters) ADVFILTER_FUZZ_CHECK(!(id == VakPLMID_Null));
  return 0;
}
