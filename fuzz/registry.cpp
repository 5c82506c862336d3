/*
 * Keeps targets in a function-local static, so registering during static initialisation works in
 * any file order.
 */
#include "fuzz/fuzz_target.h"

namespace advfilter_fuzz {

std::vector<Registered>& Registry() {
  static std::vector<Registered> targets;
  return targets;
}

bool Register(const char* name, Target target) {
  Registry().push_back({name, target});
  return true;
}

}  // namespace advfilter_fuzz
