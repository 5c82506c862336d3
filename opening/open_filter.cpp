// Opening a filter's result in the session: execute the filter, then load what it found.

#include "opening/open_filter.h"

#include "context/diagnostics.h"
#include "execution/execute_filter.h"
#include "execution/filter_spec.h"
#include "opening/execution_seam.h"
#include "opening/session_loader.h"
#include "platform/session/environment.h"
#include "platform/session/roots_bag.h"
#include "platform/session/timers.h"

namespace oru_detail {

int OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
               VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
               const VakOmxJsonObject& options) {
  // This form traces on "DEBUG_Open_AdvFilter" alone.
  static const bool openOnlyTrace = VakGetEnv("DEBUG_Open_AdvFilter") != nullptr;
  const unsigned int timer = VakResetTimes(kVakAllTimes);

  // The execution and the loading report their own failures, exceptions included; what is left
  // to fail here for want of memory counts as a failed execution.
  VakListValVakPLMID objects;
  const int rc = oru_detail::NoThrow([&] {
    const auto execute = oru_detail::CurrentExecutionStandIn().executeFilter;
    return execute ? execute(spec, roots, objects, monitor, options)
                   : ExecuteFilter(spec, roots, objects, monitor, options);
  });
  if (openOnlyTrace && oru_detail::DebugAtLeast(1)) oru_detail::TimingBlock("ExecuteFilter", timer);
  if (rc < 0) {
    if (openOnlyTrace) oru_detail::Print(" ==> OpenFilter / Filtered Expand Failed");
    oru_detail::ReportError("FilteredExpandFailed", monitor);
    return rc;
  }

  const int loadRc = LoadInSession(objects, opened, monitor);
  if (openOnlyTrace && oru_detail::DebugAtLeast(1)) {
    oru_detail::TimingBlock("CompleteAndOpen", timer);
  }
  return loadRc;
}

int OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  VakListValVakPLMID roots;
  const int rc = OpenFilterWorker(filterId, roots, opened, monitor, options);
  // A success never leaves the root of an earlier call: no resolved root gives the null one.
  if (rc >= 0) root = roots.Size() > 0 ? roots[1] : VakPLMID_Null;
  return rc;
}

int OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots, VakOmbLifeCycleRootsBag& opened,
               VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return OpenFilterWorker(filterId, roots, opened, monitor, options);
}

int OpenFilterWorker(const VakPLMID& filterId, VakListValVakPLMID& roots,
                     VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                     const VakOmxJsonObject& options) {
  static const bool openTrace = oru_detail::ReadOpenTraceSwitch() != nullptr;
  const unsigned int timer = VakResetTimes(kVakAllTimes);

  // An identifier that may not go to the server stops everything: no request, outputs untouched.
  unsigned char valid = 0;
  filterId.IsValidForRemoteUsage(valid);
  if (valid == 0) {
    if (openTrace) oru_detail::Print(" ==> _OpenFilter / Invalid Root PLMID");
    oru_detail::ReportError("RetrieveFilteredRootFailed", monitor);
    return VAK_E_FAIL;
  }

  // A ready specification in the options spares the request for it. A failure for want of
  // memory before the driver reports counts as a failed execution.
  VakListValVakPLMID objects;
  const int rc = oru_detail::NoThrow([&] {
    const oru_detail::ExecutionStandIn standIn = oru_detail::CurrentExecutionStandIn();
    const auto getPfs = standIn.getPfs ? standIn.getPfs : &GetPFSFromFilterId;
    const auto driver = standIn.driver ? standIn.driver : &ExecuteFilterDriver;
    const VakOmxJsonObject spec =
        options.Has("pfs") ? options.OptJsonObject("pfs") : getPfs(filterId, options);
    if (spec.IsEmpty()) return VAK_E_FAIL;
    VakPathsArray paths;
    const int withPaths = 0;
    return driver(spec, withPaths, roots, objects, paths, monitor, options);
  });
  if (openTrace && oru_detail::DebugAtLeast(1)) oru_detail::TimingBlock("ExecuteFilter", timer);
  if (rc < 0) {
    if (openTrace) oru_detail::Print(" ==> _OpenFilter / Filtered Expand Failed");
    oru_detail::ReportError("FilteredExpandFailed", monitor);
    return rc;
  }

  const int loadRc = LoadInSession(objects, opened, monitor);
  if (openTrace && oru_detail::DebugAtLeast(1)) oru_detail::TimingBlock("CompleteAndOpen", timer);
  return loadRc;
}

}  // namespace oru_detail
