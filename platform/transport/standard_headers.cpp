#include "platform/transport/standard_headers.h"

#include "platform/data/result.h"
#include "platform/session/environment.h"
#include "platform/session/session.h"

namespace vak_detail {

int AddStandardHeaders(VakHttpClient& client) {
  VakUnicodeString context;
  VakLyxNavConnectionServices::GetCurrentSecurityContext(context);
  if (context.IsEmpty()) context = "preferred";

  VakUnicodeString tenant;
  int count = 0;
  int index = 0;
  VakSysTSUnicodeString argument;
  if (PemSysTSGetArg("tenant", count, index, argument) == 0) {
    tenant = argument;
  } else if (const char* env = VakGetEnv("ZQ_ONLINE_INSTANCE")) {
    tenant = env;
  }
  if (tenant.IsEmpty()) tenant = "OnPremise";

  const VakUnicodeString lines[] = {
      "Accept: application/json\r\n",
      "Content-Type: application/json\r\n",
      "SecurityContext:" + context + "\r\n",
      "tenant:" + tenant + "\r\n",
  };
  // A line that the client refuses (a value holding CR or LF) is never left out silently.
  for (const auto& line : lines) {
    const int rc = client.AddRequestHeaders(line.ConvertToChar(), kVakHeaderForAllRequests);
    if (rc < 0) return rc;
  }
  return VAK_S_OK;
}

}  // namespace vak_detail
