// Loading a list of objects into the session through the protected opener. Internal to the
// module.
#pragma once

#include "platform/data/collections.h"
#include "platform/session/error_monitor.h"

class VakOmbLifeCycleRootsBag;

namespace oru_detail {

// Adds `ids` to a protected opener, completes and opens them (completion and loading mode from
// the user's settings) and fills `opened` with the opened roots (emptied first). 0, or the
// opener's negative code with "OpenFilterFailed" reported.
int LoadInSession(VakListValVakPLMID& ids, VakOmbLifeCycleRootsBag& opened,
                  VakIAdpErrorMonitor* monitor);

// The user's settings that choose how objects are completed and loaded: non-zero when on.
int AreDIFsObjectsOpened();
int AreMaterialsOpened();
int AreRepOpenedWithout3D();

}  // namespace oru_detail
