// Internal to the platform: the in-process session's state as the platform's own services
// consult it.
#pragma once

#include <vector>

#include "platform/data/collections.h"
#include "platform/session/session_seams.h"

namespace vak_detail {

// The session's object for the key of each entry of `table`, in the table's order (null where the
// session knows none), looked up under one lock.
void FindSessionObjects(const VakPLMIDTable& table, std::vector<VakPLMID>& known);
// The objects of `opened` that no other of them has below it in the session's structure, in
// the order of `opened`; all of them when the structure knows none of them.
std::vector<VakPLMID> SessionRootsOf(const std::vector<VakPLMID>& opened);

// Records the last successful opening (vakhost::LastOpening).
void RecordOpening(vakhost::OpeningRecord record);

}  // namespace vak_detail
