/*
 * Collects errors in call order under a mutex, so several threads can report to one monitor;
 * Errors returns a copy that later reports don't change.
 */
#include "platform/session/error_monitor.h"

#include "platform/data/result.h"

int VakIAdpErrorMonitor::AddError(const char* key, const char* catalog,
                                  const VakUnicodeString& parameter, int severity,
                                  void* /*reserved*/) {
  std::lock_guard lock(mutex_);
  // Null texts become empty, since std::string can't be built from null.
  errors_.push_back({key ? key : "", catalog ? catalog : "", parameter, severity});
  return VAK_S_OK;
}

std::vector<VakAdpError> VakIAdpErrorMonitor::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

int VakIAdpErrorMonitor::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(errors_.size());
}
