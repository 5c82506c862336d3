// Server address, tenant, security context and the standard headers of the filter services.

#include "context/server_context.h"

#include <string>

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

namespace oru_detail {

VakUnicodeString GetTenant() {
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

VakUnicodeString UsageValue(const VakOmxJsonObject& options) {
  const VakUnicodeString usage = options.OptString("usage", "internal");
  if (usage == "internal" || usage == "external" || usage == "binaryOnly") return usage;
  return "internal";
}

int ReadServerUrl(VakUnicodeString& url) {
  int count = 0;
  int index = 0;
  VakSysTSUnicodeString argument;
  const int status = PemSysTSGetArg("Url", count, index, argument);
  url = VakUnicodeString(argument.ConvertToChar());
  return status;
}

bool ServerUrl(VakUnicodeString& url) { return ReadServerUrl(url) >= 0 && !url.IsEmpty(); }

int AddStandardHeaders(VakHttpClient& client) {
  VakUnicodeString securityContext;
  VakLyxNavConnectionServices::GetCurrentSecurityContext(securityContext);
  if (securityContext.IsEmpty()) securityContext = "preferred";
  const VakUnicodeString tenant = GetTenant();

  const VakUnicodeString lines[] = {
      VakUnicodeString("Accept: application/json") + "\r\n",
      VakUnicodeString("Content-Type: application/json") + "\r\n",
      "SecurityContext:" + securityContext + "\r\n",
      "tenant:" + tenant + "\r\n",
  };
  for (const VakUnicodeString& line : lines) {
    const int rc = client.AddRequestHeaders(line.ConvertToChar(), kVakHeaderForAllRequests);
    if (rc < 0) return rc;
  }
  return 0;
}

VakUnicodeString EncodeQueryValue(const VakUnicodeString& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.str().size());
  for (const char c : value.str()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return VakUnicodeString(std::move(out));
}

}  // namespace oru_detail
