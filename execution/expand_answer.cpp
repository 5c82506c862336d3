#include "execution/expand_answer.h"

#include "platform/data/json.h"

namespace oru_detail {
namespace {

// An expand that carries the filter: its condition, the one thing of the server's that the
// module does not complete itself.
bool CarriesTheFilter(const VakOmxJsonObject& expand) {
  VakOmxJsonObject condition;
  return expand.GetJsonObject("filter_condition", condition) >= 0;
}

}  // namespace

bool UsableExpandTemplate(const char* answer) {
  VakOmxJsonObject single;
  if (single.LoadFromString(VakOmxUTF8String(answer)) >= 0) return CarriesTheFilter(single);
  const VakOmxJsonArray templates{VakUnicodeString(answer)};
  VakOmxJsonObject first;
  return templates.IsValidJsonArray() && templates.GetJsonObject(1, first) >= 0 &&
         CarriesTheFilter(first);
}

bool UsableVdrpExpandSpec(const char* answer) {
  VakOmxJsonObject spec;
  VakOmxJsonObject batch;
  VakOmxJsonArray expands;
  if (spec.LoadFromString(VakOmxUTF8String(answer)) < 0 || spec.GetJsonObject("batch", batch) < 0 ||
      batch.GetJsonArray("expands", expands) < 0 || expands.Length() == 0) {
    return false;
  }
  VakOmxJsonObject expand;
  for (int i = 1; i <= expands.Length(); ++i) {
    if (expands.GetJsonObject(i, expand) < 0) return false;
  }
  return true;
}

}  // namespace oru_detail
