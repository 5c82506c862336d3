/*
 * Looks variables up with getenv; a null name counts as undefined, and the caller doesn't own the
 * returned text.
 */
#include "platform/session/environment.h"

#include <cstdlib>

#include "platform/data/result.h"

const char* VakGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

int VakGetEnvValue(const char* name, const char** value) {
  const char* v = VakGetEnv(name);
  // Null is stored for an undefined variable.
  if (value) *value = v;
  return v ? VAK_S_OK : VAK_E_NOTFOUND;
}
