// The graph of a progressive expand: the object and relation conditions through which the walk
// may descend, excluding the settings' types and relations and narrowed by the caller's options.

#include "execution/expand_graph.h"

#include "context/settings.h"

namespace {

// "(NOT((flattenedtaxonomies:"V1") OR (flattenedtaxonomies:"V2") ...))" for the strings of
// `values`, inserted as written.
VakUnicodeString ExclusionCondition(const VakOmxJsonArray& values) {
  VakUnicodeString exclusion;
  for (int i = 1; i <= values.Length(); ++i) {
    VakUnicodeString value;
    values.GetString(i, value);
    exclusion += "(flattenedtaxonomies:\"";
    exclusion += value;
    exclusion += "\") OR ";
  }
  if (values.Length() > 0) {
    const int trailing = exclusion.SearchSubString(" OR ", 0, 2);
    if (trailing >= 0) exclusion = exclusion.SubString(0, trailing);
  }
  return "(NOT(" + exclusion + "))";
}

// Appends " AND (uql)" of the options' condition object, when it gives a non-empty "uql".
void Narrow(VakUnicodeString& condition, const VakOmxJsonObject& extra) {
  if (extra.IsEmpty()) return;
  const VakUnicodeString uql = extra.OptString("uql", "");
  if (uql.GetLengthInChar() == 0) return;
  condition += " AND (";
  condition += uql;
  condition += ")";
}

}  // namespace

VakOmxJsonObject oru_detail::BuildGraph(const VakOmxJsonObject& options) {
  const VakOmxJsonObject open = GetSettings().OptJsonObject("open");
  VakOmxJsonArray excludedTypes;
  open.GetJsonArray("ExcludedTypes", excludedTypes);
  VakOmxJsonArray excludedRelations;
  open.GetJsonArray("ExcludedRelations", excludedRelations);
  VakUnicodeString objectCondition = ExclusionCondition(excludedTypes);
  VakUnicodeString relationCondition = ExclusionCondition(excludedRelations);

  const VakOmxJsonObject extra = options.OptJsonObject("graph");
  if (!extra.IsEmpty()) {
    Narrow(objectCondition, extra.OptJsonObject("descending_condition_object"));
    Narrow(relationCondition, extra.OptJsonObject("descending_condition_relation"));
  }

  VakOmxJsonObject graph;
  VakOmxJsonObject objectPart;
  objectPart.PutString("uql", objectCondition);
  graph.PutJsonObject("descending_condition_object", objectPart);
  VakOmxJsonObject relationPart;
  relationPart.PutString("uql", relationCondition);
  graph.PutJsonObject("descending_condition_relation", relationPart);

  return graph;
}
