// The context of every request to the PLM server, one rule for the module's services and the
// platform's own resolution: the server URL, the tenant and the four standard request headers.
#pragma once

#include <vector>

#include "platform/data/strings.h"
#include "platform/transport/http_client.h"

// Reads the session argument "Url" into `url` (its 8-bit text): 0 when the argument exists, a
// negative status otherwise (`url` then empty). A request URL is this text followed directly by
// the service path.
int VakReadServerUrl(VakUnicodeString& url);

// The tenant, never empty: the session argument "tenant" when it exists (even empty), else the
// value of "ZQ_ONLINE_INSTANCE" as first read in the process, and "OnPremise" when that gives
// the empty text.
VakUnicodeString VakCurrentTenant();

// Adds to `client`, in this order, "Accept: application/json", "Content-Type: application/json",
// "SecurityContext:" with the connection's security context ("preferred" when there is none) and
// "tenant:" with the tenant. A negative status when the client refuses a line (a value holding CR
// or LF): the request must then not be sent, rather than sent without it.
int VakAddStandardHeaders(VakHttpClient& client);
// The same four lines, each ending in "\r\n", for clients made on other threads (the session's
// security context is the calling thread's).
std::vector<VakUnicodeString> VakStandardHeaderLines();
