// The filter specification of a saved filter, as the server's filter service converts it.

#include "execution/filter_spec.h"

#include "context/identifier_text.h"
#include "context/server_context.h"
#include "context/service_call.h"
#include "execution/execution_seam.h"

VakOmxJsonObject oru_detail::GetPFSFromFilterId(const VakPLMID& filterId,
                                                const VakOmxJsonObject& options) {
  if (const auto standIn = ExecutionStandInGetPfs()) return (*standIn)(filterId, options);
  VakOmxJsonObject result;

  // The server URL is taken as it is: without the argument the URL is the bare service path.
  VakUnicodeString serverUrl;
  oru_detail::ReadServerUrl(serverUrl);
  oru_detail::ServiceClient client(oru_detail::ServiceClient::Headers::kStandard);

  // Query values are percent-encoded, so that an identifier holding '&', '#', '?', '%' or a
  // blank cannot change what the request asks for.
  VakUnicodeString url =
      serverUrl + "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec";
  url += "?filterId=" + oru_detail::EncodeQueryValue(oru_detail::GetIDAsString(filterId));
  url += "&usage=" + oru_detail::EncodeQueryValue(oru_detail::UsageValue(options));

  oru_detail::Answer response = client.Get(url, {" >> URL: %s\n"});
  if (response) {
    const VakUnicodeString answer(response.view());
    response.reset();
    VakOmxJsonObject parsed;
    if (parsed.LoadFromString(VakOmxUTF8String(answer)) >= 0 && !parsed.IsEmpty()) {
      result = std::move(parsed);
    } else {
      client.MarkUnusableJson("not a filter specification (one JSON object that is not empty)",
                              answer.view());
    }
  }
  return result;
}
