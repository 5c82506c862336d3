#include "execution/expand_answer.h"

#include "platform/data/json.h"

namespace oru_detail {

bool UsableExpandTemplate(std::string_view answer) {
  VakOmxJsonObject single;
  if (single.LoadFromString(VakOmxUTF8String(answer)) >= 0) return true;
  const VakOmxJsonArray templates{VakUnicodeString(answer)};
  VakOmxJsonObject first;
  return templates.IsValidJsonArray() && templates.GetJsonObject(1, first) >= 0;
}

bool UsableVdrpExpandSpec(std::string_view answer) {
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
