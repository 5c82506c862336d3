// A filter's title, description, kind and roots, from the server's filter service. Internal to
// the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/plmid.h"
#include "platform/data/strings.h"
#include "platform/session/error_monitor.h"

namespace oru_detail {

// "title", "description", "VDRP" and "referencedObjects" into the empty `infos`, the roots
// resolved into `roots` (emptied first); 0 or 0x80004005 with the step reported.
int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots, VakOmxJsonObject& infos,
                   VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
// The first root, title and description of the form above, set on success only.
int GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                   VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                   const VakOmxJsonObject& options);
// The roots, title and description of the form above; title and description set on success.
int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots, VakUnicodeString& title,
                   VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                   const VakOmxJsonObject& options);

}  // namespace oru_detail
