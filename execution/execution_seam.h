// The seam through which a test puts a stand-in in place of the execution's driver or of the
// retrieval of a saved filter's specification, so that what runs above them (the open
// operations) can be tested on a scripted execution. Each stand-in has the type of the function
// it replaces. Internal to the module.
#pragma once

#include <functional>
#include <memory>

#include "execution/execute_filter.h"
#include "execution/filter_spec.h"

namespace oru_detail {

struct ExecutionStandIn {
  std::function<decltype(ExecuteFilterDriver)> driver;  // empty: the real driver
  std::function<decltype(GetPFSFromFilterId)> getPfs;   // empty: the real retrieval
};

// For tests: from now on the functions run the members of `standIn` that are set; the empty
// stand-in gives the real ones back.
void SetExecutionStandIn(ExecutionStandIn standIn);

// What the functions consult: the stand-in of each, or null (the usual case, without a lock).
std::shared_ptr<const std::function<decltype(ExecuteFilterDriver)>> ExecutionStandInDriver();
std::shared_ptr<const std::function<decltype(GetPFSFromFilterId)>> ExecutionStandInGetPfs();

}  // namespace oru_detail
