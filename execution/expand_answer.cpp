#include "execution/expand_answer.h"

#include "platform/data/json.h"

namespace oru_detail {
namespace {

// An expand that carries something of the server's own: the module sets "label", "root",
// "parameters" and "graph" itself, so a template holding none but those (or nothing at all)
// carries no condition of the filter and would expand everything below the root.
bool CarriesTheFilter(const VakOmxJsonObject& expand) {
  int completed = 0;
  for (const char* key : {"label", "root", "parameters", "graph"}) {
    if (expand.Has(key)) ++completed;
  }
  return expand.Size() > completed;
}

}  // namespace

bool UsableExpandTemplate(std::string_view answer) {
  VakOmxJsonObject single;
  if (single.LoadFromString(VakOmxUTF8String(answer)) >= 0) return CarriesTheFilter(single);
  const VakOmxJsonArray templates{VakUnicodeString(answer)};
  VakOmxJsonObject first;
  return templates.IsValidJsonArray() && templates.GetJsonObject(1, first) >= 0 &&
         CarriesTheFilter(first);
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
