// The filter specification of a saved filter, as the server's filter service converts it.

#include <cstdlib>

#include "context/server_context.h"
#include "platform/transport/http_client.h"
#include "services/OruNextGenFilterServices.h"

VakOmxJsonObject OruNextGenFilterServices::_GetPFSFromFilterId(const VakPLMID& filterId,
                                                               const VakOmxJsonObject& options) {
  VakOmxJsonObject result;

  // The server URL is taken as it is: without the argument the URL is the bare service path.
  VakUnicodeString serverUrl;
  oru_detail::ReadServerUrl(serverUrl);

  VakHttpClient client(nullptr, 1, 1);
  oru_detail::AddStandardHeaders(client);

  // Query values are percent-encoded, so that an identifier holding '&', '#', '?', '%' or a
  // blank cannot change what the request asks for.
  VakUnicodeString url =
      serverUrl + "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec";
  url += "?filterId=" + oru_detail::EncodeQueryValue(_GetIDAsString(filterId));
  url += "&usage=" + oru_detail::EncodeQueryValue(oru_detail::UsageValue(options));
  _Dump(" >> URL: %s\n", url);

  char* response = nullptr;
  int length = 0;
  client.Get(url.ConvertToChar(), 1, &response, &length, nullptr);
  if (response) {
    const VakUnicodeString answer(response);
    std::free(response);
    VakOmxJsonObject parsed;
    if (parsed.LoadFromString(VakOmxUTF8String(answer)) >= 0 && !parsed.IsEmpty()) {
      result = std::move(parsed);
    }
  }
  return result;
}
