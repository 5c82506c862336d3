// Opening a filter's result in the session: execute the filter, then load what it found.

#include "opening/open_filter.h"

#include "context/diagnostics.h"
#include "execution/execute_filter.h"
#include "opening/session_loader.h"
#include "platform/session/environment.h"
#include "platform/session/roots_bag.h"
#include "platform/session/timers.h"

namespace oru_detail {
namespace {

// How an open operation traces: whether its switch is on, and its line for a failed execution.
struct OpenTrace {
  bool on;
  const char* failedExecution;
};

// The sequence of every open operation: `execute` fills the objects list and returns the
// execution's result; a failed execution (a saved filter without a specification included) is
// reported as a failed filtered expand and loads nothing; otherwise the objects are loaded. The
// timing blocks measure from `timer`.
template <class Execute>
int ExecuteThenLoad(const OpenTrace& trace, unsigned int timer, VakOmbLifeCycleRootsBag& opened,
                    VakIAdpErrorMonitor* monitor, Execute&& execute) {
  // The execution and the loading report their own failures, exceptions included; what is left
  // to fail here for want of memory counts as a failed execution.
  VakListValVakPLMID objects;
  const int rc = NoThrow([&] { return execute(objects); });
  if (trace.on && DebugAtLeast(1)) TimingBlock("ExecuteFilter", timer);
  if (rc < 0) {
    if (trace.on) Print(trace.failedExecution);
    ReportError("FilteredExpandFailed", monitor);
    return rc;
  }

  const int loadRc = LoadInSession(objects, opened, monitor);
  if (trace.on && DebugAtLeast(1)) TimingBlock("CompleteAndOpen", timer);
  return loadRc;
}

}  // namespace

int OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
               VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
               const VakOmxJsonObject& options) {
  // This form traces on "DEBUG_Open_AdvFilter" alone.
  static const bool openOnlyTrace = VakGetEnv("DEBUG_Open_AdvFilter") != nullptr;
  const unsigned int timer = VakResetTimes(kVakAllTimes);
  return ExecuteThenLoad({openOnlyTrace, " ==> OpenFilter / Filtered Expand Failed"}, timer, opened,
                         monitor, [&](VakListValVakPLMID& objects) {
                           return ExecuteFilter(spec, roots, objects, monitor, options);
                         });
}

int OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = OpenFilterWorker(filterId, roots, opened, monitor, options);
  // A success never leaves the root of an earlier call: no resolved root gives the null one.
  if (rc >= 0) root = FirstRootOrNull(roots);
  return rc;
}

int OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return OpenFilterWorker(filterId, roots, opened, monitor, options);
}

int OpenFilterWorker(const VakPLMID& filterId, VakListValVakPLMID& roots,
                     VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                     const VakOmxJsonObject& options) {
  static const bool openTrace = ReadOpenTraceSwitch() != nullptr;
  const unsigned int timer = VakResetTimes(kVakAllTimes);

  // An identifier that may not go to the server stops everything: no request, outputs untouched.
  unsigned char valid = 0;
  filterId.IsValidForRemoteUsage(valid);
  if (valid == 0) {
    if (openTrace) Print(" ==> _OpenFilter / Invalid Root PLMID");
    ReportError("RetrieveFilteredRootFailed", monitor);
    return VAK_E_FAIL;
  }

  // The roots are appended to what the caller's list holds; no paths are asked for. Without a
  // specification nothing is executed, and the one report is the failed filtered expand.
  return ExecuteThenLoad({openTrace, " ==> _OpenFilter / Filtered Expand Failed"}, timer, opened,
                         monitor, [&](VakListValVakPLMID& objects) {
                           VakPathsArray paths;
                           return ExecuteSavedFilter(filterId, 0, roots, objects, paths, monitor,
                                                     options);
                         });
}

}  // namespace oru_detail
