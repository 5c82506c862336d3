#include "context/service_call.h"

#include <string>

#include "context/diagnostics.h"
#include "context/server_context.h"
#include "platform/data/json.h"
#include "platform/data/result.h"

namespace oru_detail {

ServiceClient::ServiceClient(Headers headers)
    : client_(nullptr, kVakHttpClientOption, kVakHttpClientOption) {
  if (headers == Headers::kStandard) headers_ = AddStandardHeaders(client_);
}

Answer ServiceClient::Post(const VakUnicodeString& url, const VakUnicodeString& body,
                           const RequestDumps& dumps, AnswerRule rule) {
  if (dumps.url) Dump(dumps.url, VakHttpUrlForDisplay(url.view()).c_str());
  if (dumps.body) Dump(dumps.body, body.ConvertToChar());
  // The text is held as UTF-8: its bytes go as they are.
  VakHttpReply reply;
  if (headers_ >= 0) reply = client_.Post(std::string(url.view()), body.view());
  return Judge(std::move(reply), dumps, rule);
}

// Pieces reach the sink during the transfer, so after false it may already hold part of an answer.
bool ServiceClient::Post(const VakUnicodeString& url, const VakUnicodeString& body,
                         const RequestDumps& dumps, const VakHttpBodySink& sink) {
  if (dumps.url) Dump(dumps.url, VakHttpUrlForDisplay(url.view()).c_str());
  if (dumps.body) Dump(dumps.body, body.ConvertToChar());
  VakHttpReply reply;
  if (headers_ >= 0) reply = client_.Post(std::string(url.view()), body.view(), &sink);
  last_ = reply.outcome;
  // An unsent request has only a default outcome, so the refused header's status is used instead.
  const int rc = headers_ < 0 ? headers_ : VakHttpResultCode(reply.outcome);
  if (dumps.rc) Dump(dumps.rc, rc);
  return rc >= 0;
}

Answer ServiceClient::Get(const VakUnicodeString& url, const RequestDumps& dumps) {
  if (dumps.url) Dump(dumps.url, VakHttpUrlForDisplay(url.view()).c_str());
  VakHttpReply reply;
  if (headers_ >= 0) reply = client_.Get(std::string(url.view()));
  return Judge(std::move(reply), dumps, {});
}

void ServiceClient::MarkUnusableJson(std::string_view what, std::string_view answer) {
  // An empty answer is told by its size ("0 bytes"), not as JSON cut short.
  const std::string fault = answer.empty() ? std::string() : VakJsonTextFault(answer);
  std::string text(what);
  if (!fault.empty()) text += ", nor JSON (" + fault + ")";
  MarkUnusable(text, answer);
}

Answer ServiceClient::Judge(VakHttpReply reply, const RequestDumps& dumps, AnswerRule rule) {
  last_ = reply.outcome;
  const int rc = headers_ < 0 ? headers_ : VakHttpResultCode(reply.outcome);
  if (dumps.rc) Dump(dumps.rc, rc);
  Answer owned = std::move(reply.answer);
  if (owned && rule.usable && !rule.usable(owned.view())) {
    MarkUnusableJson(rule.what, owned.view());
    owned.reset();
  }
  return owned;
}

}  // namespace oru_detail
