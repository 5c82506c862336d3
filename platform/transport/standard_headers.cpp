#include "platform/transport/standard_headers.h"

#include "platform/session/environment.h"
#include "platform/session/session.h"

namespace vak_detail {

void AddStandardHeaders(VakHttpClient& client) {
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
  for (const auto& line : lines) client.AddRequestHeaders(line.ConvertToChar(), 0x40000000u);
}

}  // namespace vak_detail
