// The advanced-filter service module: its two classes of static operations.
//
// Every operation runs on the caller's thread and returns a 32-bit result code (0 or more for
// success, negative for failure); none throws. Failures print one line on standard output and,
// when the caller passes an error monitor, are reported into it under the catalogue
// "OruStrRefinementServices".
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/plmid.h"
#include "platform/data/strings.h"
#include "platform/session/error_monitor.h"

class VakOmbLifeCycleRootsBag;
class PemSysUsage;

using VakPathsArray = VakOmxArray<VakListValVakPLMID>;

class OruNextGenFilterServices {
 public:
  // Filter execution. Forms 1 and 2 take a filter specification, the others the identifier of a
  // saved filter; forms returning a paths array return the paths that lead to the objects.
  static int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                           VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  static int ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                           VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  static int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                           VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  static int ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                           VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                           const VakOmxJsonObject& options);
  static int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                           VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  static int ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                           VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  static int ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                               VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                               const VakOmxJsonObject& options);
  static int ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                               VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                               const VakOmxJsonObject& options);

  // Opening a filter's result in the session.
  static int OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                        VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                        const VakOmxJsonObject& options);
  static int OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
                        VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  static int OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                        VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                        const VakOmxJsonObject& options);
  static int OpenVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);

  // Catalogue queries.
  static int RetrieveFiltersForRoot(const VakPLMID& root, VakListValVakPLMID& filters,
                                    VakIAdpErrorMonitor* monitor);
  static int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakOmxJsonObject& infos, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);
  static int GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                            VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);
  static int GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakUnicodeString& title, VakUnicodeString& description,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options);
  static int GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition,
                                         int vdrp);

 private:
  friend class OruNextGenFilterServicesTestAccess;

  // Execution.
  static int _ExecuteFilter(const VakOmxJsonObject& spec, const int& withPaths,
                            VakListValVakPLMID& roots, VakListValVakPLMID& objects,
                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options);
  static VakOmxJsonObject _GetPFSFromFilterId(const VakPLMID& filterId,
                                              const VakOmxJsonObject& options);
  static VakOmxJsonObject _BuildGraph(const VakOmxJsonObject& options);
  static VakUnicodeString _GetProgressiveQuery(const int& withPaths,
                                               const VakListValVakUnicodeString& rootIds,
                                               const VakUnicodeString& expandTemplate,
                                               const VakOmxJsonObject& options);
  static int _ParseProgressiveExpandResults(const VakUnicodeString& answer,
                                            const VakListValVakUnicodeString& rootIds,
                                            VakListValVakPLMID& objects, VakPathsArray& paths);

  // Server context, settings and diagnostics.
  static VakUnicodeString _GetTenant();
  static VakOmxJsonObject _GetSettings();
  static void _InitDebug();
  static void _Dump(VakString format, int value);
  static void _Dump(VakString format, VakUnicodeString text);

  // Opening.
  static int _LoadInSession(VakListValVakPLMID& ids, VakOmbLifeCycleRootsBag& opened,
                            VakIAdpErrorMonitor* monitor);
  static int _AreDIFsObjectsOpened();
  static int _AreMaterialsOpened();
  static int _AreRepOpenedWithout3D();
  static int _OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                         VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                         const VakOmxJsonObject& options);

  // Catalogue.
  static int _ParseRetrieveFiltersResults(const VakUnicodeString& answer,
                                          const VakUnicodeString& rootPhysicalId,
                                          VakListValVakPLMID& filters);
  static VakUnicodeString _GetIDAsString(const VakPLMID& id);
};

class OruAdvFilterProbesServices {
 public:
  OruAdvFilterProbesServices() = default;
  OruAdvFilterProbesServices(const OruAdvFilterProbesServices&) = default;
  OruAdvFilterProbesServices& operator=(const OruAdvFilterProbesServices&) { return *this; }
  OruAdvFilterProbesServices& operator=(OruAdvFilterProbesServices&&) noexcept { return *this; }

  static void AddUsageProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                            const VakUnicodeString& text2, const VakUnicodeString& text3,
                            const VakUnicodeString& text4, long long number);
  static void StartPerfoProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                              const VakUnicodeString& text2, const VakUnicodeString& text3,
                              const VakUnicodeString& text4, const VakUnicodeString& step);
  static void EndPerfoProbe(const VakUnicodeString& step);

  // The open performance events: step name to event handle.
  static VakOmxOHMap<VakUnicodeString, void*> _MapForStepHandle;

 private:
  static PemSysUsage* _lUsage;
};
