/*
 * Assembles the expand request as a JSON tree and returns its text; the same selection serves
 * objects and relations.
 */
#include "execution/request_document.h"

namespace oru_detail {

VakUnicodeString RequestDocument(const VakOmxJsonObject& batch, const VakOmxJsonArray& selection,
                                 int withPaths) {
  VakOmxJsonObject outputs;
  outputs.PutJsonArray("select_object", selection);
  outputs.PutJsonArray("select_relation", selection);
  // Any non-zero value, negative included, asks for paths.
  outputs.PutString("format", withPaths != 0 ? "entity_relation_occurrence" : "entity_relation");
  VakOmxJsonObject document;
  document.PutJsonObject("batch", batch);
  document.PutJsonObject("outputs", outputs);
  return document.ToString();
}

}  // namespace oru_detail
