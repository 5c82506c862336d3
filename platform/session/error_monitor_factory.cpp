/*
 * Hands out a new error monitor through the reference parameter, unless the fault check makes the
 * call fail.
 */
#include "platform/session/error_monitor_factory.h"

#include "platform/data/faults.h"
#include "platform/data/result.h"

int VakAdpErrorMonitorFactory::CreateErrorMonitor(const VakUuid& /*id*/,
                                                  VakIAdpErrorMonitor*& monitor) {
  // Cleared first, so that the failing return leaves null.
  monitor = nullptr;
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kCreateErrorMonitor)) {
    return VAK_E_INJECTED;
  }
  monitor = new VakIAdpErrorMonitor;
  return VAK_S_OK;
}
