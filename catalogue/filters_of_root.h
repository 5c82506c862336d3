// The filters defined for a root, from the server's filter service. Internal to the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/plmid.h"
#include "platform/data/strings.h"
#include "platform/session/error_monitor.h"

namespace oru_detail {

// The saved filters of `root`, resolved, into `filters` (emptied first); 0, or negative with
// the step reported ("RetrieveFiltersForRootFailed").
int RetrieveFiltersForRoot(const VakPLMID& root, VakListValVakPLMID& filters,
                           VakIAdpErrorMonitor* monitor);

// Reads the service's answer: every non-empty "filterId" listed under `rootPhysicalId`, resolved
// in one batch into `filters` (emptied first). A negative code for an answer without "success".
int ParseRetrieveFiltersResults(const VakUnicodeString& answer,
                                const VakUnicodeString& rootPhysicalId,
                                VakListValVakPLMID& filters);

}  // namespace oru_detail
