// Server address, tenant, security context and the standard headers of the filter services: the
// platform's one rule for every request to the server, and the module's own query values.

#include "context/server_context.h"

#include <string>

#include "platform/transport/standard_headers.h"

namespace oru_detail {

VakUnicodeString GetTenant() { return VakCurrentTenant(); }

VakUnicodeString UsageValue(const VakOmxJsonObject& options) {
  VakUnicodeString usage = options.OptString("usage", "internal");
  if (usage == "internal" || usage == "external" || usage == "binaryOnly") return usage;
  return "internal";
}

int ReadServerUrl(VakUnicodeString& url) { return VakReadServerUrl(url); }

bool ServerUrl(VakUnicodeString& url) { return ReadServerUrl(url) >= 0 && !url.IsEmpty(); }

int AddStandardHeaders(VakHttpClient& client) { return VakAddStandardHeaders(client); }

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
