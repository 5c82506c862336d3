// Creation of error monitors by the platform.
#pragma once

#include "platform/data/uuid.h"
#include "platform/session/error_monitor.h"

class VakAdpErrorMonitorFactory {
 public:
  // A new empty monitor named by `id`, on which the caller holds one reference (Release when
  // done). `monitor` is null, with a negative status, when none can be created.
  static int CreateErrorMonitor(const VakUuid& id, VakIAdpErrorMonitor*& monitor);
};
