// Internal to the platform: the request headers that the platform's own server requests carry.
#pragma once

#include "platform/transport/http_client.h"

namespace vak_detail {

// Adds "Accept", "Content-Type", "SecurityContext" and "tenant" to the client. A negative
// status when the client refuses one of them; the request must then not be sent.
int AddStandardHeaders(VakHttpClient& client);

}  // namespace vak_detail
