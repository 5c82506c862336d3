// How an HTTP request of the platform ended, and the answer it gave, in terms of the platform
// alone: callers (the module, the exchange record, hosts) read these types and never the
// transport library's codes or texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The ways a request ends. Only kCompleted carries an HTTP status.
enum class VakHttpEnd {
  kCompleted,        // an answer arrived whole; VakHttpOutcome::status says which
  kNotSent,          // nothing went out: an invalid argument, a header that was refused
  kInjected,         // nothing went out: a fault injected by the host (vakhost::FailNthCall)
  kBadUrl,           // the text given as URL cannot be read as one (VakHttpOutcome::detail: why)
  kSchemeRefused,    // the URL names a scheme other than http or https
  kNotHttp,          // what the server's address answered is not HTTP
  kUnknownHost,      // the host name of the URL does not resolve
  kRefused,          // the server's host refused the connection
  kNoConnection,     // no connection for another reason (unreachable, connect time-out, ...)
  kTlsFailure,       // the TLS handshake or the server's certificate failed
  kTimedOut,         // the total time-out passed before the answer was whole
  kNoAnswer,         // the connection closed before any answer came
  kCutShort,         // the answer stopped before it was whole
  kTooLarge,         // the answer passed the answer limit (VakHttpOutcome::limit)
  kInflatesTooMuch,  // a compressed answer inflated past its bound (VakHttpOutcome::limit)
  kUnaskedEncoding,  // the answer is compressed although the client asked for it plain
  kHeaderTooLarge,   // the answer's header is larger than the client takes
  kOutOfMemory,      // the client could not hold the answer
  kStopped,          // the caller's body sink stopped the transfer (detail: what it said)
  kStandInFailed,    // the host's stand-in failed the request
  kFailed,           // any other failure of the transfer (VakHttpOutcome::detail)
};

struct VakHttpOutcome {
  VakHttpEnd end = VakHttpEnd::kNotSent;
  long status = 0;          // kCompleted: the HTTP status
  std::uint64_t limit = 0;  // kTooLarge, kInflatesTooMuch, kHeaderTooLarge: the bound in bytes
  std::string encoding;     // kUnaskedEncoding: the answer's Content-Encoding
  std::string detail;       // the transport's own words, when it gave some

  bool Completed() const { return end == VakHttpEnd::kCompleted; }
  // A whole 2xx answer: the only outcome that gives an answer.
  bool Answered() const { return Completed() && status >= 200 && status <= 299; }
};

// The status that the platform's signature gives for an outcome: 0 for a whole 2xx answer,
// else negative (VAK_E_INJECTED for an injected fault, VAK_E_FAIL for a non-2xx answer and the
// limits, VAK_E_HTTP for a transfer that failed).
int VakHttpResultCode(const VakHttpOutcome& outcome);
// A short fixed name of `end` ("completed", "refused", "too_large", ...).
const char* VakHttpEndName(VakHttpEnd end);
// One sentence for people saying how a request ended that did not complete; empty for a
// completed one. Limits are given in bytes and in a rounded binary unit.
std::string VakHttpOutcomeText(const VakHttpOutcome& outcome);
// `bytes` as "16 GiB", "512 MiB", "1.5 KiB" or "100 bytes".
std::string VakHttpSizeText(std::uint64_t bytes);

// An answer body owned by its holder, with the length that arrived: it may hold any byte,
// a NUL included. The bytes are followed by a zero that is not part of the answer.
class VakHttpAnswer {
 public:
  VakHttpAnswer() = default;
  // Takes over `data`, a malloc block of at least `size` + 1 bytes.
  VakHttpAnswer(char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  ~VakHttpAnswer();
  VakHttpAnswer(VakHttpAnswer&& other) noexcept;
  VakHttpAnswer& operator=(VakHttpAnswer&& other) noexcept;
  VakHttpAnswer(const VakHttpAnswer&) = delete;
  VakHttpAnswer& operator=(const VakHttpAnswer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }
  // Hands the malloc block over to the caller, who frees it.
  char* Release() noexcept;
  void reset() noexcept;

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// What a request of the owned form gives: how it ended, and for a whole 2xx answer its body.
struct VakHttpReply {
  VakHttpOutcome outcome;
  VakHttpAnswer answer;
};
