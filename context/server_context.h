// The server request context shared by the operations that call the filter services: the
// server URL, the standard request headers, and the encoding of query values. Internal to the
// module.
#pragma once

#include "platform/data/json.h"
#include "platform/data/strings.h"
#include "platform/transport/http_client.h"

namespace oru_detail {

// The tenant: the session argument "tenant" when it exists (even empty), else the value of
// "ZQ_ONLINE_INSTANCE" (read once per process), and "OnPremise" when that gives the empty text.
VakUnicodeString GetTenant();

// Reads the session argument "Url" into `url` (its 8-bit text) and returns the status of the
// read: 0 when the argument exists, negative otherwise (`url` then stays empty).
int ReadServerUrl(VakUnicodeString& url);
// The same, judged: false when the argument cannot be read or is empty.
bool ServerUrl(VakUnicodeString& url);

// Prepares a client of the filter services: gets the security context ("preferred" when there
// is none) and the tenant, and adds the four standard header lines to `client`, in order:
// "Accept", "Content-Type", "SecurityContext" and "tenant". A negative status when the client
// refuses a line (a tenant or security context holding CR or LF): the client must then send
// nothing.
int AddStandardHeaders(VakHttpClient& client);

// The usage value of the filter services: the options' "usage" when it is "internal",
// "external" or "binaryOnly"; "internal" for any other value and when it is missing.
VakUnicodeString UsageValue(const VakOmxJsonObject& options);

// `value` made safe as one query value of a URL: every byte of its UTF-8 text other than the
// unreserved characters A-Z, a-z, 0-9, '-', '.', '_' and '~' is written as '%' and two
// upper-case hex digits. An ordinary physical identifier comes back unchanged.
VakUnicodeString EncodeQueryValue(const VakUnicodeString& value);

}  // namespace oru_detail
