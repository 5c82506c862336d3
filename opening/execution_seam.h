// The filter execution that the open operations run, with the seam through which the tests of
// the open operations put a stand-in in its place: whichever file defines the execution, the
// open operations find it here. Internal to the module.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"
#include "platform/session/error_monitor.h"

namespace oru_detail {

struct ExecutionStandIn {
  // In place of ExecuteFilter, the form taking a specification and an objects list.
  int (*executeFilter)(const VakOmxJsonObject& spec, VakListValVakPLMID& roots,
                       VakListValVakPLMID& objects, VakIAdpErrorMonitor* monitor,
                       const VakOmxJsonObject& options) = nullptr;
  // In place of the driver ExecuteFilterDriver.
  int (*driver)(const VakOmxJsonObject& spec, int withPaths, VakListValVakPLMID& roots,
                VakListValVakPLMID& objects, VakPathsArray& paths, VakIAdpErrorMonitor* monitor,
                const VakOmxJsonObject& options) = nullptr;
  // In place of GetPFSFromFilterId.
  VakOmxJsonObject (*getPfs)(const VakPLMID& filterId, const VakOmxJsonObject& options) = nullptr;
};

// For tests: the open operations run the members of `standIn` that are set, and the real
// execution for the others; the empty stand-in gives the real execution back.
void SetExecutionStandIn(const ExecutionStandIn& standIn);
ExecutionStandIn CurrentExecutionStandIn();

}  // namespace oru_detail
