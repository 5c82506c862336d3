// The one way the module calls a service of the server: one HTTP client per operation, with the
// standard headers or none, the request's dump lines, and the answer held until it has been
// read. Internal to the module.
#pragma once

#include <string_view>

#include "platform/data/strings.h"
#include "platform/transport/http_client.h"

namespace oru_detail {

// An answer of the server: the bytes that arrived, with their length (a NUL among them is a
// byte of the answer like any other), released when the holder goes.
using Answer = VakHttpAnswer;

// The dump lines of one request (debug level 2 or more); each is written when its format is
// given: the URL (without credentials) and the body before the request is sent, the client's
// result code after.
struct RequestDumps {
  const char* url = nullptr;
  const char* body = nullptr;
  const char* rc = nullptr;
};

// What an answer must be to be of use; one that is not counts as no answer, and its record
// (vakhost::RecordedHttpExchanges) says that it is not `what`.
struct AnswerRule {
  bool (*usable)(std::string_view answer) = nullptr;
  const char* what = "";
};

// The client of one operation; its requests share the connection.
class ServiceClient {
 public:
  enum class Headers { kNone, kStandard };
  explicit ServiceClient(Headers headers);

  // The answer to a POST of `body` (sent as UTF-8) or to a GET of `url`. Empty when no answer
  // came, when the answer breaks `rule`, or when the client refused a standard header: such a
  // request is not sent at all, rather than sent without the header.
  Answer Post(const VakUnicodeString& url, const VakUnicodeString& body, const RequestDumps& dumps,
              AnswerRule rule = {});
  Answer Get(const VakUnicodeString& url, const RequestDumps& dumps);
  // The same POST, its 2xx answer given to `sink` piece by piece as it arrives instead of held:
  // true when the whole answer went to the sink.
  bool Post(const VakUnicodeString& url, const VakUnicodeString& body, const RequestDumps& dumps,
            const VakHttpBodySink& sink);

  // How the last request ended.
  const VakHttpOutcome& LastOutcome() const { return last_; }
  // Records that the answer to the last request came but is not `what` (held by the caller as
  // `answer`, when it was).
  void MarkUnusable(std::string_view what, std::string_view answer = {}) {
    client_.MarkAnswerUnusable(what, answer);
  }
  // The same for an answer held as `answer` that is read as JSON: when it is no JSON at all,
  // the record says why too ("..., nor JSON (syntax error at offset 0)").
  void MarkUnusableJson(std::string_view what, std::string_view answer);

 private:
  Answer Judge(VakHttpReply reply, const RequestDumps& dumps, AnswerRule rule);

  VakHttpClient client_;
  int headers_ = 0;  // negative: a standard header was refused
  VakHttpOutcome last_;
};

}  // namespace oru_detail
