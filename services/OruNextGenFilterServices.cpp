// The members of the module's two public classes. Each forwards to the folder that does the
// work (docs/architecture.md): execution/, opening/, catalogue/, context/ and probes/.

#include "services/OruNextGenFilterServices.h"

#include "catalogue/filter_infos.h"
#include "catalogue/filters_of_root.h"
#include "catalogue/search_precondition.h"
#include "context/diagnostics.h"
#include "context/identifier_text.h"
#include "context/server_context.h"
#include "context/settings.h"
#include "execution/execute_filter.h"
#include "execution/expand_graph.h"
#include "execution/filter_spec.h"
#include "execution/progressive_query.h"
#include "execution/progressive_results.h"
#include "opening/open_filter.h"
#include "opening/session_loader.h"
#include "probes/probe_services.h"

using Services = OruNextGenFilterServices;
using Probes = OruAdvFilterProbesServices;

// Filter execution.

int Services::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                            VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  // The type of the third argument picks the worker overload: an object list here, a VakPathsArray
  // in the next form. The worker's result code goes back unchanged, and nothing is printed or
  // reported at this level.
  return oru_detail::ExecuteFilter(spec, roots, objects, monitor, options);
}

int Services::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(spec, roots, paths, monitor, options);
}

// Starts from a saved filter's identifier, so the specification has to be had before anything can
// run; a failure to get it comes back as this call's code.
int Services::ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, roots, objects, monitor, options);
}

int Services::ExecuteFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, roots, paths, monitor, options);
}

// A single VakPLMID in place of the list selects another worker overload. The reduction to one
// root happens in oru_detail, so a change to that rule belongs there and not in this forwarder.
int Services::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, root, objects, monitor, options);
}

int Services::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, root, paths, monitor, options);
}

int Services::ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                                const VakOmxJsonObject& options) {
  // The same worker overload as the saved-filter form of ExecuteFilter, with the same arguments
  // and no VDRP flag, so both names take one path for a given identifier. A separate branch here
  // could make them disagree.
  return oru_detail::ExecuteFilter(filterId, roots, objects, monitor, options);
}

int Services::ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                                const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, roots, paths, monitor, options);
}

// Opening.

int Services::OpenFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                         VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                         const VakOmxJsonObject& options) {
  // The two outputs come from different stages: `roots` from running the filter, `opened` from
  // loading its objects. After a failure the first may therefore be set without the second.
  return oru_detail::OpenFilter(spec, roots, opened, monitor, options);
}

int Services::OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
                         VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::OpenFilter(filterId, root, opened, monitor, options);
}

int Services::OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                         VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                         const VakOmxJsonObject& options) {
  return oru_detail::OpenFilter(filterId, roots, opened, monitor, options);
}

int Services::OpenVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                             VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                             const VakOmxJsonObject& options) {
  // The filter's specification tells whether it runs as a VDRP filter.
  return oru_detail::OpenFilter(filterId, roots, opened, monitor, options);
}

// Catalogue.

int Services::RetrieveFiltersForRoot(const VakPLMID& root, VakListValVakPLMID& filters,
                                     VakIAdpErrorMonitor* monitor) {
  return oru_detail::RetrieveFiltersForRoot(root, filters, monitor);
}

// `infos` must come in empty, since a filled object is rejected before any request; a caller that
// reuses one has to reset it between calls.
int Services::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                             VakOmxJsonObject& infos, VakIAdpErrorMonitor* monitor,
                             const VakOmxJsonObject& options) {
  return oru_detail::GetFilterInfos(filterId, roots, infos, monitor, options);
}

int Services::GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                             VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                             const VakOmxJsonObject& options) {
  return oru_detail::GetFilterInfos(filterId, root, title, description, monitor, options);
}

int Services::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                             VakUnicodeString& title, VakUnicodeString& description,
                             VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  // On failure the outputs differ: `title` and `description` keep their old values, while `roots`
  // is emptied all the same.
  return oru_detail::GetFilterInfos(filterId, roots, title, description, monitor, options);
}

int Services::GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition,
                                          int vdrp) {
  return oru_detail::GetFilterSearchPreCondition(filterId, precondition, vdrp);
}

// The private workers and helpers.

int Services::_ExecuteFilter(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
                             VakListValVakPLMID& objects, VakPathsArray& paths,
                             VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  // One driver serves both kinds of result: `withPaths` tells them apart, and the signature
  // carries `objects` and `paths` together, so a caller passes both even when it wants one.
  return oru_detail::ExecuteFilterDriver(spec, withPaths, roots, objects, paths, monitor, options);
}

VakOmxJsonObject Services::_GetPFSFromFilterId(const VakPLMID& filterId,
                                               const VakOmxJsonObject& options) {
  // There is no result code and no monitor here, so a caller can learn of a failure only from the
  // returned object.
  return oru_detail::GetPFSFromFilterId(filterId, options);
}

VakOmxJsonObject Services::_BuildGraph(const VakOmxJsonObject& options) {
  return oru_detail::BuildGraph(options);
}

VakUnicodeString Services::_GetProgressiveQuery(int withPaths,
                                                const VakListValVakUnicodeString& rootIds,
                                                const VakUnicodeString& expandTemplate,
                                                const VakOmxJsonObject& options) {
  // The root identifiers that go into the query are also a parameter of
  // _ParseProgressiveExpandResults, so the two calls of one execution need the same list.
  return oru_detail::GetProgressiveQuery(withPaths, rootIds, expandTemplate, options);
}

int Services::_ParseProgressiveExpandResults(const VakUnicodeString& answer,
                                             const VakListValVakUnicodeString& rootIds,
                                             VakListValVakPLMID& objects, VakPathsArray& paths) {
  return oru_detail::ParseProgressiveExpandResults(answer, rootIds, objects, paths);
}

VakUnicodeString Services::_GetTenant() { return oru_detail::GetTenant(); }

VakOmxJsonObject Services::_GetSettings() { return oru_detail::GetSettings(); }

void Services::_InitDebug() { oru_detail::InitDebug(); }

// The dump helpers take their arguments by value, as the module's own callers have them.
void Services::_Dump(VakString format, int value) {  // NOLINT(performance-unnecessary-value-param)
  // The by-value parameter lives until this function returns, so text that ConvertToChar gives out
  // of it stays usable for the whole of the Dump call.
  oru_detail::Dump(format.ConvertToChar(), value);
}

void Services::_Dump(VakString format,         // NOLINT(performance-unnecessary-value-param)
                     VakUnicodeString text) {  // NOLINT(performance-unnecessary-value-param)
  oru_detail::Dump(format.ConvertToChar(), text.ConvertToChar());
}

int Services::_LoadInSession(VakListValVakPLMID& ids, VakOmbLifeCycleRootsBag& opened,
                             VakIAdpErrorMonitor* monitor) {
  return oru_detail::LoadInSession(ids, opened, monitor);
}

int Services::_AreDIFsObjectsOpened() { return oru_detail::AreDIFsObjectsOpened(); }

int Services::_AreMaterialsOpened() { return oru_detail::AreMaterialsOpened(); }

int Services::_AreRepOpenedWithout3D() { return oru_detail::AreRepOpenedWithout3D(); }

int Services::_OpenFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                          VakOmbLifeCycleRootsBag& opened, VakIAdpErrorMonitor* monitor,
                          const VakOmxJsonObject& options) {
  // Has the parameters of the public list form of OpenFilter but enters at OpenFilterWorker, so a
  // change made in oru_detail::OpenFilter alone does not reach callers of this one.
  return oru_detail::OpenFilterWorker(filterId, roots, opened, monitor, options);
}

int Services::_ParseRetrieveFiltersResults(const VakUnicodeString& answer,
                                           const VakUnicodeString& rootPhysicalId,
                                           VakListValVakPLMID& filters) {
  return oru_detail::ParseRetrieveFiltersResults(answer, rootPhysicalId, filters);
}

VakUnicodeString Services::_GetIDAsString(const VakPLMID& id) {
  return oru_detail::GetIDAsString(id);
}

// Probes: the module-wide state lives here, with the class that publishes the step map.

VakOmxOHMap<VakUnicodeString, void*> Probes::_MapForStepHandle;
// std::mutex has a constexpr constructor, so the lock is ready before any dynamic initialisation.
// A find in the map and the change that follows must stay under one lock, or two threads could act
// on the same step.
std::mutex Probes::_MapForStepHandleMutex;
// Starts null. Unlike the map and the mutex it is private, so the State function below cannot name
// it and has to be given it by a member function.
PemSysUsage* Probes::_lUsage = nullptr;

namespace {

// Bundles the module-wide state the probes work on. `usage` is a reference to the pointer itself,
// so it stands for _lUsage and not for a copy of its present value. No lock is taken here, which
// leaves locking to the probe functions.
oru_detail::ProbeState State(PemSysUsage*& usage) {
  return {usage, Probes::_MapForStepHandle, Probes::_MapForStepHandleMutex};
}

}  // namespace

void Probes::AddUsageProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                           const VakUnicodeString& text2, const VakUnicodeString& text3,
                           const VakUnicodeString& text4, long long number) {
  // The bundle is a temporary that ends with this statement, so the probe function must not keep a
  // reference to it; what lasts between calls is the static members behind it.
  oru_detail::AddUsageProbe(State(_lUsage), appId, text1, text2, text3, text4, number);
}

void Probes::StartPerfoProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                             const VakUnicodeString& text2, const VakUnicodeString& text3,
                             const VakUnicodeString& text4, const VakUnicodeString& step) {
  // `step` is the key that ties the two calls together: an event started under "load" is closed by
  // EndPerfoProbe("load"), and the other texts play no part in the match.
  oru_detail::StartPerfoProbe(State(_lUsage), appId, text1, text2, text3, text4, step);
}

void Probes::EndPerfoProbe(const VakUnicodeString& step) {
  oru_detail::EndPerfoProbe(State(_lUsage), step);
}
