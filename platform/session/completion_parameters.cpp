/*
 * Stores each completion option in its own atomic, so options can be set and read from different
 * threads, and creates the parameter objects through a factory that tests can make fail.
 */
#include "platform/session/completion_parameters.h"

#include "platform/data/faults.h"
#include "platform/data/result.h"

int VakIAdpProtectedCompletionParameters::SetDIFObjectsCompletion(bool on) {
  difObjects_.store(on);
  return VAK_S_OK;
}

int VakIAdpProtectedCompletionParameters::SetMaterialsCompletion(bool on) {
  materials_.store(on);
  return VAK_S_OK;
}

int VakIAdpProtectedCompletionParameters::SetBaseCompletion(bool on) {
  base_.store(on);
  return VAK_S_OK;
}

VakIAdpProtectedCompletionParameters_var VakAdpProtectedCompletionParametersFactory::Integrity() {
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kCompletionParameters)) return {};
  // The new object's initial reference passes to the handle, so no AddRef is needed.
  return VakIAdpProtectedCompletionParameters_var(new VakIAdpProtectedCompletionParameters);
}
