// The error monitor that callers pass to public operations.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/strings.h"

struct VakAdpError {
  std::string key;
  std::string catalog;
  VakUnicodeString parameter;
  int severity = 0;
};

// Records every AddError in order. Reference-counted for the monitors that the platform
// creates (VakAdpErrorMonitorFactory); a monitor on the stack is simply never released.
class VakIAdpErrorMonitor {
 public:
  VakIAdpErrorMonitor() = default;
  virtual ~VakIAdpErrorMonitor() = default;
  VakIAdpErrorMonitor(const VakIAdpErrorMonitor&) = delete;
  VakIAdpErrorMonitor& operator=(const VakIAdpErrorMonitor&) = delete;

  virtual int AddError(const char* key, const char* catalog, const VakUnicodeString& parameter,
                       int severity, void* reserved);
  std::vector<VakAdpError> Errors() const;
  int Count() const;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<VakAdpError> errors_;
  std::atomic<int> refs_{1};
};
