#include "context/service_call.h"

#include <vector>

#include "context/diagnostics.h"
#include "context/server_context.h"
#include "platform/data/result.h"

namespace oru_detail {

ServiceClient::ServiceClient(Headers headers)
    : client_(nullptr, kVakHttpClientOption, kVakHttpClientOption) {
  if (headers == Headers::kStandard) headers_ = AddStandardHeaders(client_);
}

Answer ServiceClient::Post(const VakUnicodeString& url, const VakUnicodeString& body,
                           const RequestDumps& dumps, AnswerRule rule) {
  if (dumps.url) Dump(dumps.url, url.ConvertToChar());
  if (dumps.body) Dump(dumps.body, body.ConvertToChar());
  int size = 0;
  body.ConvertToUTF8(nullptr, &size);
  std::vector<char> bytes(static_cast<std::size_t>(size) + 1);
  body.ConvertToUTF8(bytes.data(), &size);
  bytes[static_cast<std::size_t>(size)] = '\0';

  char* answer = nullptr;
  int rc = headers_;
  if (rc >= 0) {
    int length = 0;
    int status = 0;
    rc = client_.Post(url.ConvertToChar(), kVakHttpRequestMode, bytes.data(), size,
                      kVakHttpBodyFormat, &length, &answer, &status);
  }
  return Judge(rc, answer, dumps, rule);
}

Answer ServiceClient::Get(const VakUnicodeString& url, const RequestDumps& dumps) {
  if (dumps.url) Dump(dumps.url, url.ConvertToChar());
  char* answer = nullptr;
  int rc = headers_;
  if (rc >= 0) {
    int length = 0;
    rc = client_.Get(url.ConvertToChar(), kVakHttpRequestMode, &answer, &length, nullptr);
  }
  return Judge(rc, answer, dumps, nullptr);
}

Answer ServiceClient::Judge(int rc, char* answer, const RequestDumps& dumps, AnswerRule rule) {
  Answer owned(answer);
  if (dumps.rc) Dump(dumps.rc, rc);
  if (owned && rule && !rule(owned.get())) owned.reset();
  return owned;
}

}  // namespace oru_detail
