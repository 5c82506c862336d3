// The advanced-filter service module: its two classes of static operations.
//
// Every operation runs on the caller's thread and returns a 32-bit result code (0 or more for
// success, negative for failure); none throws. Failures print one line on standard output and,
// when the caller passes an error monitor, are reported into it under the catalogue
// "OruStrRefinementServices". docs/operations.md describes every operation in full.
#pragma once

#include <mutex>

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"
#include "platform/data/strings.h"
#include "platform/session/error_monitor.h"

class VakOmbLifeCycleRootsBag;
class PemSysUsage;

// Every member is a short forwarder to the module's folders
// (services/OruNextGenFilterServices.cpp), where the workers and helpers behind the public forms
// are (docs/architecture.md names them).
class OruNextGenFilterServices {
 public:
  // Filter execution. Forms 1 and 2 take a filter specification, the others the identifier of a
  // saved filter; forms returning a paths array return the paths that lead to the objects.
  // Outputs are emptied first. Result: 0, or negative with "ExecuteFilterFailed" and the step
  // reported: 0x80004005, or at step 5 the code of the roots' resolution or of the answer's
  // reading. A saved filter whose specification cannot be had (neither "pfs" nor the server's)
  // fails at step 1, before any request of the execution.

  // Runs a filter specification: the resolved roots and every object reached; 0 or negative.
  static int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                           VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  // Runs a filter specification: the resolved roots and one identifier list per path; 0 or < 0.
  static int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                           VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  // Runs a saved filter: its resolved roots and every object reached; 0 or negative.
  static int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                           VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  // Runs a saved filter: its resolved roots and one identifier list per path; 0 or negative.
  static int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                           VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  // As form 3; on success `root` is the first root (null when none resolved); 0 or negative.
  static int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                           VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  // As form 4; on success `root` is the first root (null when none resolved); 0 or negative.
  static int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                           VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  // Form 3 under a second name: a filter runs as VDRP by its specification alone; 0 or negative.
  static int ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                               VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                               const VakOmxJsonObject& options);
  // Form 4 under a second name: a filter runs as VDRP by its specification alone; 0 or negative.
  static int ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                               VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                               const VakOmxJsonObject& options);

  // Opening a filter's result in the session: the filter is executed, then its objects are
  // loaded. `opened` receives the roots of what was opened (emptied by the load; untouched when
  // the call fails before it). Result: 0; the execution's negative code ("FilteredExpandFailed"
  // reported after the execution's own report; a saved filter without a specification has the
  // execution's step-1 report alone); 0x80004005 ("RetrieveFilteredRootFailed") for an
  // identifier that may not go to the server; the opener's negative code ("OpenFilterFailed")
  // when the load fails.

  // Executes a filter specification and opens its objects; `roots` emptied first; 0 or < 0.
  static int OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                        VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                        const VakOmxJsonObject& options);
  // Executes a saved filter and opens its objects; on success `root` is the first root; 0 or < 0.
  static int OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
                        VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  // Executes a saved filter and opens its objects; its roots are appended to `roots`; 0 or < 0.
  static int OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                        VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                        const VakOmxJsonObject& options);
  // The previous form under a second name: VDRP or not is the filter's own; 0 or negative.
  static int OpenVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);

  // Catalogue queries.

  // The saved filters of a root, resolved, each once; 0, or < 0 ("RetrieveFiltersForRootFailed").
  static int RetrieveFiltersForRoot(const VakPLMID& root, VakListValVakPLMID& filters,
                                    VakIAdpErrorMonitor* monitor);
  // Title, description, VDRP, referencedObjects into the empty `infos`, roots; 0 or 0x80004005.
  static int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakOmxJsonObject& infos, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);
  // The main form's first root, title and description, set on success only; 0 or 0x80004005.
  static int GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                            VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);
  // The main form's roots, with title and description set on success only; 0 or 0x80004005.
  static int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakUnicodeString& title, VakUnicodeString& description,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  // The search-index condition naming the filter (vdrp 1: also as VDRP); 0, 0x80070057 for null.
  static int GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition,
                                         int vdrp);
};

class OruAdvFilterProbesServices {
 public:
  OruAdvFilterProbesServices() = default;
  OruAdvFilterProbesServices(const OruAdvFilterProbesServices&) = default;
  OruAdvFilterProbesServices& operator=(const OruAdvFilterProbesServices&) { return *this; }
  OruAdvFilterProbesServices& operator=(OruAdvFilterProbesServices&&) noexcept { return *this; }

  // Records one usage event at once (with `number` unless it is 0).
  static void AddUsageProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                            const VakUnicodeString& text2, const VakUnicodeString& text3,
                            const VakUnicodeString& text4, long long number);
  // Opens a usage event for the named step; EndPerfoProbe(step) closes and records it.
  static void StartPerfoProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                              const VakUnicodeString& text2, const VakUnicodeString& text3,
                              const VakUnicodeString& text4, const VakUnicodeString& step);
  // Closes and records the open event of the step; nothing when the step is not open.
  static void EndPerfoProbe(const VakUnicodeString& step);

  // The open performance events: step name to event handle.
  static VakOmxOHMap<VakUnicodeString, void*> _MapForStepHandle;
  // Held by the probes over every find-and-change of _MapForStepHandle.
  static std::mutex _MapForStepHandleMutex;

 private:
  static PemSysUsage* _lUsage;
};
