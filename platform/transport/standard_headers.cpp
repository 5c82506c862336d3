#include "platform/transport/standard_headers.h"

#include "platform/data/result.h"
#include "platform/session/environment.h"
#include "platform/session/session.h"

namespace {

// The value of "ZQ_ONLINE_INSTANCE", read once per process on first need; concurrent first
// callers wait for the one that reads it.
const char* OnlineInstanceVariable() {
  static const char* const value = VakGetEnv("ZQ_ONLINE_INSTANCE");
  return value;
}

}  // namespace

int VakReadServerUrl(VakUnicodeString& url) {
  int count = 0;
  int index = 0;
  VakSysTSUnicodeString argument;
  const int status = PemSysTSGetArg("Url", count, index, argument);
  url = VakUnicodeString(argument.ConvertToChar());
  return status;
}

VakUnicodeString VakCurrentTenant() {
  VakUnicodeString tenant;
  int count = 0;
  int index = 0;
  VakSysTSUnicodeString argument;
  if (PemSysTSGetArg("tenant", count, index, argument) == 0) {
    // An argument that exists wins, even when empty: the variable is then not consulted.
    tenant = VakUnicodeString(argument.ConvertToChar());
  } else if (const char* variable = OnlineInstanceVariable()) {
    tenant = VakUnicodeString(variable);
  }
  if (tenant.IsEmpty()) tenant = "OnPremise";
  return tenant;
}

std::vector<VakUnicodeString> VakStandardHeaderLines() {
  VakUnicodeString securityContext;
  VakLyxNavConnectionServices::GetCurrentSecurityContext(securityContext);
  if (securityContext.IsEmpty()) securityContext = "preferred";
  const VakUnicodeString tenant = VakCurrentTenant();
  return {
      VakUnicodeString("Accept: application/json\r\n"),
      VakUnicodeString("Content-Type: application/json\r\n"),
      "SecurityContext:" + securityContext + "\r\n",
      "tenant:" + tenant + "\r\n",
  };
}

int VakAddStandardHeaders(VakHttpClient& client) {
  for (const VakUnicodeString& line : VakStandardHeaderLines()) {
    const int rc = client.AddRequestHeaders(line.ConvertToChar(), kVakHeaderForAllRequests);
    if (rc < 0) return rc;
  }
  return VAK_S_OK;
}
