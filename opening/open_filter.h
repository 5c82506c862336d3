// Opening a filter's result in the session: the forms of OpenFilter and the worker behind the
// forms that take a saved filter. Internal to the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/plmid.h"
#include "platform/session/error_monitor.h"

class VakOmbLifeCycleRootsBag;

namespace oru_detail {

// Executes a filter specification (its roots into `roots`, emptied first) and opens its
// objects; 0 or negative.
int OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
               VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
               const VakOmxJsonObject& options);
// Executes a saved filter and opens its objects; on success `root` is the first root.
int OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
// Executes a saved filter and opens its objects; its roots are appended to `roots`.
int OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);

// The worker of the saved-filter forms: refuses an identifier that may not go to the server,
// takes the specification ("pfs" or the server's), runs the driver without paths and loads the
// objects.
int OpenFilterWorker(const VakPLMID& filterId, VakListValVakPLMID& roots,
                     VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                     const VakOmxJsonObject& options);

}  // namespace oru_detail
