// Filter execution: the forms of ExecuteFilter and the driver behind them. Internal to the
// module; the public class forwards here, and the open operations execute through here.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"
#include "platform/session/error_monitor.h"

namespace oru_detail {

// The driver: exchange 1 (the filter's expand specification), exchange 2 (the progressive
// expand), the roots resolved and appended to `roots`, the answer read into `objects` and, when
// `withPaths` is not 0, `paths`. Empties no output itself. 0, or negative with the failing step
// reported ("ExecuteFilterFailed").
int ExecuteFilterDriver(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
                        VakListValVakPLMID& objects, VakPathsArray& paths,
                        VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);

// The filter specification of a saved filter: the options' "pfs" when given, else the server's;
// empty when it cannot be had, also for want of memory.
VakOmxJsonObject SpecificationOf(const VakPLMID& filterId,
                                 const VakOmxJsonObject& options) noexcept;

// The execution of a saved filter: its specification, then the driver on it. Without a
// specification nothing is executed: VAK_E_FAIL, with nothing printed or reported (the
// specification's request already tells what went wrong).
int ExecuteSavedFilter(const VakPLMID& filterId, int withPaths, VakListValVakPLMID& roots,
                       VakListValVakPLMID& objects, VakPathsArray& paths,
                       VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);

// The first of `roots`, or the null identifier when none was resolved: what the single-root
// forms return on success, never a stale value that looks like a result.
inline VakPLMID FirstRootOrNull(const VakListValVakPLMID& roots) {
  return roots.Size() > 0 ? roots[1] : VakPLMID_Null;
}

// The public forms, in the order of the public class.
int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                  VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                  const VakOmxJsonObject& options);
int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                  VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);

}  // namespace oru_detail
