// TEST DOUBLE. Stands in for the filter execution in the tests of the open operations:
// ExecuteFilter (specification form), _ExecuteFilter and _GetPFSFromFilterId play a script and
// record their calls. SetExecution puts them in place through the open operations' execution
// seam (opening/execution_seam.h); the module itself is linked unchanged.
#pragma once

#include <vector>

#include "platform/data/json.h"
#include "platform/data/plmid.h"

namespace advfilter_test {

struct ExecutionScript {
  int rc = 0;                     // result of every execution
  std::vector<VakPLMID> roots;    // appended to the roots list when rc is 0 or more
  std::vector<VakPLMID> objects;  // the objects list when rc is 0 or more
  VakOmxJsonObject pfs;           // what _GetPFSFromFilterId answers
};

struct ExecutionCalls {
  int executeFilter = 0;  // ExecuteFilter, specification form
  int driver = 0;         // _ExecuteFilter
  int getPfs = 0;         // _GetPFSFromFilterId
  VakOmxJsonObject lastSpec;
  VakOmxJsonObject lastOptions;
  int lastWithPaths = -1;
  int rootsAtEntry = -1;  // size of the roots list handed to the driver
};

// Replaces the script and forgets the calls so far.
void SetExecution(ExecutionScript script);
ExecutionCalls Calls();

}  // namespace advfilter_test
