// Uses the installed module: builds a search precondition, which needs no server.
#include <cstdio>

#include "services/OruNextGenFilterServices.h"

int main() {
  VakString precondition;
  const int rc = OruNextGenFilterServices::GetFilterSearchPreCondition(
      VakPLMID::FromPhysicalId("0123456789ABCDEF0123456789ABCDEF"), precondition, 0);
  std::printf("%s\n", precondition.ConvertToChar());
  return rc == 0 ? 0 : 1;
}
