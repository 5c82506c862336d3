// TEST DOUBLE. Stands in for the filter execution in the tests of the open operations: the
// driver and the retrieval of a saved filter's specification play a script and record their
// calls. SetExecution puts them in place through the execution's seam
// (execution/execution_seam.h); the module itself is linked unchanged.
#pragma once

#include <vector>

#include "platform/data/json.h"
#include "platform/data/plmid.h"

namespace advfilter_test {

struct ExecutionScript {
  int rc = 0;                     // result of every execution
  std::vector<VakPLMID> roots;    // appended to the roots list when rc is 0 or more
  std::vector<VakPLMID> objects;  // the objects list when rc is 0 or more
  VakOmxJsonObject pfs;           // what the retrieval answers
};

struct ExecutionCalls {
  int driver = 0;  // the driver
  int getPfs = 0;  // the retrieval of a saved filter's specification
  VakOmxJsonObject lastSpec;
  VakOmxJsonObject lastOptions;
  int lastWithPaths = -1;
  int rootsAtEntry = -1;  // size of the roots list handed to the driver
};

// Replaces the script and forgets the calls so far.
void SetExecution(ExecutionScript script);
ExecutionCalls Calls();

}  // namespace advfilter_test
