// The members of the module's two public classes. Each forwards to the folder that does the
// work (docs/architecture.md): execution/, opening/, catalogue/, context/ and probes/.

#include "services/OruNextGenFilterServices.h"

#include "catalogue/filter_infos.h"
#include "catalogue/filters_of_root.h"
#include "catalogue/search_precondition.h"
#include "execution/execute_filter.h"
#include "opening/open_filter.h"
#include "probes/probe_services.h"

using Services = OruNextGenFilterServices;
using Probes = OruAdvFilterProbesServices;

// Filter execution.

int Services::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                            VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  // The argument types choose the worker: a JSON specification with an identifier list as output
  // takes the object form. The worker's code goes back unchanged, so nothing here turns one
  // failure into another.
  return oru_detail::ExecuteFilter(spec, roots, objects, monitor, options);
}

int Services::ExecuteFilter(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                            VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                            const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(spec, roots, paths, monitor, options);
}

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

// The single root is an output taken by non-const reference; it does not tell the filter where to
// run.
int Services::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakListValVakPLMID& objects,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, root, objects, monitor, options);
}

int Services::ExecuteFilter(const VakPLMID& filterId, VakPLMID& root, VakPathsArray& paths,
                            VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::ExecuteFilter(filterId, root, paths, monitor, options);
}

// Makes the same call as the ExecuteFilter form with these argument types, so the worker cannot
// tell which name was used and the two names cannot drift apart.
int Services::ExecuteVDRPFilter(const VakPLMID& filterId, VakListValVakPLMID& roots,
                                VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                                const VakOmxJsonObject& options) {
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
  return oru_detail::OpenFilter(spec, roots, opened, monitor, options);
}

int Services::OpenFilter(const VakPLMID& filterId, VakPLMID& root, VakOmbLifeCycleRootsBag& opened,
                         VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::OpenFilter(filterId, root, opened, monitor, options);
}

// Appends to `roots`, where the specification form empties its list first: a caller that reuses
// one list for a filter with 1 root and then one with 2 ends with 3 entries.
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
  // The list is replaced, not extended: an entry it held before the call is gone afterwards, on
  // success and on failure alike.
  return oru_detail::RetrieveFiltersForRoot(root, filters, monitor);
}

// Expects `infos` to be empty on entry, so a caller that loops over filters needs a fresh object
// for each one.
int Services::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                             VakOmxJsonObject& infos, VakIAdpErrorMonitor* monitor,
                             const VakOmxJsonObject& options) {
  return oru_detail::GetFilterInfos(filterId, roots, infos, monitor, options);
}

// A failed call leaves `root`, `title` and `description` as the caller had them, so the result
// code has to be tested before they are read.
int Services::GetFilterInfos(const VakPLMID& filterId, VakPLMID& root, VakUnicodeString& title,
                             VakUnicodeString& description, VakIAdpErrorMonitor* monitor,
                             const VakOmxJsonObject& options) {
  return oru_detail::GetFilterInfos(filterId, root, title, description, monitor, options);
}

int Services::GetFilterInfos(const VakPLMID& filterId, VakListValVakPLMID& roots,
                             VakUnicodeString& title, VakUnicodeString& description,
                             VakIAdpErrorMonitor* monitor, const VakOmxJsonObject& options) {
  return oru_detail::GetFilterInfos(filterId, roots, title, description, monitor, options);
}

int Services::GetFilterSearchPreCondition(const VakPLMID& filterId, VakString& precondition,
                                          int vdrp) {
  return oru_detail::GetFilterSearchPreCondition(filterId, precondition, vdrp);
}

// Probes: the module-wide state lives here, with the class that publishes the step map.

VakOmxOHMap<VakUnicodeString, void*> Probes::_MapForStepHandle;
// Operations run on their callers' threads, so two probes can reach the map at the same moment.
// New code that touches the map has to hold this mutex from the search to the change, or another
// thread could alter the map in between.
std::mutex Probes::_MapForStepHandleMutex;
PemSysUsage* Probes::_lUsage = nullptr;

namespace {

// Gathers the shared state for one probe call. `_lUsage` is private, so this free function cannot
// name it and the member functions pass it in; the map and the mutex are public and are named here
// directly.
oru_detail::ProbeState State(PemSysUsage*& usage) {
  // The order has to match what ProbeState expects. A std::mutex cannot be copied, so the state
  // has to refer to the class's own one, which is what makes separate probe calls exclude each
  // other.
  return {usage, Probes::_MapForStepHandle, Probes::_MapForStepHandleMutex};
}

}  // namespace

// A `number` of 0 stands for no number: a count that happens to be 0 is recorded as an event
// without one.
void Probes::AddUsageProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                           const VakUnicodeString& text2, const VakUnicodeString& text3,
                           const VakUnicodeString& text4, long long number) {
  oru_detail::AddUsageProbe(State(_lUsage), appId, text1, text2, text3, text4, number);
}

// `step` is the key under which the event stays open, so the matching EndPerfoProbe call has to
// pass the same text.
void Probes::StartPerfoProbe(const VakUnicodeString& appId, const VakUnicodeString& text1,
                             const VakUnicodeString& text2, const VakUnicodeString& text3,
                             const VakUnicodeString& text4, const VakUnicodeString& step) {
  oru_detail::StartPerfoProbe(State(_lUsage), appId, text1, text2, text3, text4, step);
}

void Probes::EndPerfoProbe(const VakUnicodeString& step) {
  oru_detail::EndPerfoProbe(State(_lUsage), step);
}
