/*
 * Stores a mode only when the switch lists it, so a cast integer such as 2 is refused.
 */
#include "platform/session/loading_mode.h"

#include "platform/data/result.h"

int VakOmbLoadingModeRuleSet::ApplyPredefinedRules(PredifinedLoadMode mode) {
  switch (mode) {
    case VakOmbLoadModeDefault:
    case VakOmbLoadModeRepsWithout3D:
      mode_ = mode;
      return VAK_S_OK;
  }
  return VAK_E_INVALIDARG;
}
