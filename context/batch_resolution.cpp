/*
 * Fills a table of identifier keys with null values, resolves it in one query and collects what
 * was found.
 */
#include "context/batch_resolution.h"

#include "platform/transport/resolution.h"

namespace oru_detail {

void InsertKeys(VakPLMIDTable& table, const VakListValVakUnicodeString& ids) {
  VakPLMID_Any key;
  for (const VakUnicodeString& id : ids) {
    key.FromString(id);
    table.Insert(key, VakPLMID_Null);
  }
}

int ResolveAndCollect(VakPLMIDTable& table, VakListValVakPLMID& resolved) {
  const int rc = VakAdpQueryPLMIDByPhysicalId(kVakQueryByPhysicalIdMode, table);
  if (rc < 0) return rc;
  resolved.Reserve(resolved.Size() + table.Size());
  for (const auto& [key, value] : table) {
    // A value still null was not resolved, so the list may gain fewer entries than the table
    // holds.
    if (!(value == VakPLMID_Null)) resolved.Append(value);
  }
  return rc;
}

}  // namespace oru_detail
