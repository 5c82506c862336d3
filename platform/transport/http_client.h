// The HTTP client of the platform. One client per request preparation, used on the thread that
// made it. The clients of a thread share their connections while one of them lives: a request
// reuses the connection that an earlier one of the thread left open.
//
// Two forms of each request:
// - the owned form, Get(url) and Post(url, body): a VakHttpReply, with how the request ended
//   (VakHttpOutcome) and, for a 2xx answer that arrived whole within the time-outs and the
//   answer limit (vakhost::HttpSettings), the answer with its length;
// - the platform's signature, with a response buffer: zero-terminated text from malloc,
//   released by the caller with free, set only when the owned form would give an answer; every
//   other outcome leaves it null ("no answer") and returns a negative status.
//
// Answers are asked for uncompressed ("Accept-Encoding: identity") and never inflated by the
// transport: an answer that comes compressed all the same ends as kUnaskedEncoding. Only when
// vakhost::HttpSettings::acceptEncoding asks for encodings is an answer inflated, and then its
// inflated size is held to the answer limit and to a ratio of the bytes that came.
//
// Every attempt is recorded (vakhost::RecordHttpExchanges): when the transport sends a request
// again because the reused connection closed before answering, the record holds one exchange
// for the attempt that got nothing and one for the attempt that followed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/transport/http_outcome.h"

// The fixed values of the client's signature, as every caller passes them.
inline constexpr int kVakHttpClientOption = 1;                         // both constructor values
inline constexpr int kVakHttpRequestMode = 1;                          // mode of Get and Post
inline constexpr int kVakHttpBodyFormat = 7;                           // body format of Post
inline constexpr unsigned int kVakHeaderForAllRequests = 0x40000000u;  // AddRequestHeaders

// A consumer of a 2xx answer's body, given each piece as it arrives, in order; the pieces
// together are the body. Returning false stops the transfer (kStopped), with what the sink put
// in `why` as the outcome's detail (what it could not do, for people). The answer limit still
// counts every byte; the reply then holds no answer, since the sink had it. A non-2xx answer
// never reaches the sink.
using VakHttpBodySink = std::function<bool(std::string_view piece, std::string& why)>;

class VakHttpClient {
 public:
  // The arguments are accepted for the platform's signature.
  VakHttpClient(void* reserved, int a, int b);
  ~VakHttpClient();
  VakHttpClient(const VakHttpClient&) = delete;
  VakHttpClient& operator=(const VakHttpClient&) = delete;

  // Adds a header line that goes with every later request. The line may end in "\r\n"; a line
  // holding CR or LF anywhere else is refused with a negative status.
  int AddRequestHeaders(const char* line, unsigned int modifier);

  // The owned form. `sink`, when given, takes a 2xx body piece by piece instead of the reply.
  VakHttpReply Get(const std::string& url, const VakHttpBodySink* sink = nullptr);
  VakHttpReply Post(const std::string& url, std::string_view body,
                    const VakHttpBodySink* sink = nullptr);

  // Marks the record of this client's last request (vakhost::RecordedHttpExchanges) as an
  // answer that came but could not be used, because it is not `what` ("not a filter
  // specification"); `answer` is what came, when the caller held it (else the start of what
  // went to the body sink is kept). Nothing when the request was not recorded.
  void MarkAnswerUnusable(std::string_view what, std::string_view answer = {});

  // The platform's signature. GET `url`; `responseLength` and `httpStatus` may be null.
  int Get(const char* url, int mode, char** response, int* responseLength, int* httpStatus);
  // POST `bodyLength` bytes of `body` (never read past its terminating zero) to `url`.
  int Post(const char* url, int mode, const char* body, int bodyLength, int format,
           int* responseLength, char** response, int* httpStatus);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `url` as it may be shown to people: the user name, password and login options of its
// authority taken out, as the URL parser of the transport reads them. A text that the parser
// cannot read as a URL is not shown at all: the result is then "(a URL that cannot be read)".
std::string VakHttpUrlForDisplay(std::string_view url);
