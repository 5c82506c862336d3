// Physical identifiers resolved the one way the module does it: a table of keys, every value
// first null, resolved in one batch query. Internal to the module.
#pragma once

#include "platform/data/collections.h"

namespace oru_detail {

// Inserts the key of each physical identifier of `ids`, in order, with the null value; an
// identifier given twice makes one entry.
void InsertKeys(VakPLMIDTable& table, const VakListValVakUnicodeString& ids);

// Resolves `table` in one batch query and, when that succeeds, appends to `resolved` every value
// that is no longer null, in the table's order. Returns the status of the query; on failure
// nothing is appended.
int ResolveAndCollect(VakPLMIDTable& table, VakListValVakPLMID& resolved);

}  // namespace oru_detail
