// Fault injection: operations of the platform that tests can count and fail. At the bottom of
// the platform, so that every layer counts its own calls.
#pragma once

namespace vakhost {

// Fault injection: operations of the platform that tests can count and fail.
// kCompletionParameters: the factory gives a null handle; kCreateErrorMonitor: no monitor is
// created; kGetRepository: no repository is found; kFindPath: the file search finds nothing;
// kReadFile: reading a JSON file fails (VakOmxJsonObject::LoadFromFilePath).
enum class Operation {
  kHttpGet,
  kHttpPost,
  kResolve,
  kAddElements,
  kCompleteAndOpen,
  kCompletionParameters,
  kCreateErrorMonitor,
  kGetRepository,
  kFindPath,
  kReadFile,
  kCount
};
// The n-th call of `op` from now on (1 is the next one) fails without doing anything; 0 turns
// the fault off.
void FailNthCall(Operation op, int n);
// Number of calls of `op` since the process started or ResetCallCounts.
int CallCount(Operation op);
void ResetCallCounts();

}  // namespace vakhost

namespace vak_detail {

// Counts a call of `op`; true when this call is the one to fail.
bool CountCallAndCheckFault(vakhost::Operation op);

}  // namespace vak_detail
