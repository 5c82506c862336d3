/*
 * Turns the record of how a request ended into the forms callers use: a status code, a fixed name,
 * and a sentence for people. It also manages the malloc block that holds an answer's body. The
 * code and the sentence are worked out from the outcome alone and share no state, so they may be
 * asked for in either order. The body has one owner at a time: moves and Release pass the block on
 * and leave the source empty.
 */
#include "platform/transport/http_outcome.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/data/result.h"

int VakHttpResultCode(const VakHttpOutcome& o) {
  // Once this test has passed, kCompleted below can only mean a whole answer with a status outside
  // 200 to 299, such as 404.
  if (o.Answered()) return VAK_S_OK;
  switch (o.end) {
    case VakHttpEnd::kInjected:
      return VAK_E_INJECTED;
    case VakHttpEnd::kNotSent:
    case VakHttpEnd::kCompleted:
    case VakHttpEnd::kTooLarge:
    case VakHttpEnd::kInflatesTooMuch:
    case VakHttpEnd::kOutOfMemory:
      return VAK_E_FAIL;
    // Every end not listed above counts as a transfer failure, and so would a newly added one
    // until it gets a case of its own.
    default:
      return VAK_E_HTTP;
  }
}

const char* VakHttpEndName(VakHttpEnd end) {
  switch (end) {
    case VakHttpEnd::kCompleted:
      return "completed";
    case VakHttpEnd::kNotSent:
      return "not_sent";
    case VakHttpEnd::kInjected:
      return "injected";
    case VakHttpEnd::kBadUrl:
      return "bad_url";
    case VakHttpEnd::kSchemeRefused:
      return "scheme_refused";
    case VakHttpEnd::kNotHttp:
      return "not_http";
    case VakHttpEnd::kUnknownHost:
      return "unknown_host";
    case VakHttpEnd::kRefused:
      return "refused";
    case VakHttpEnd::kNoConnection:
      return "no_connection";
    case VakHttpEnd::kTlsFailure:
      return "tls_failure";
    case VakHttpEnd::kTimedOut:
      return "timed_out";
    case VakHttpEnd::kNoAnswer:
      return "no_answer";
    case VakHttpEnd::kCutShort:
      return "cut_short";
    case VakHttpEnd::kTooLarge:
      return "too_large";
    case VakHttpEnd::kInflatesTooMuch:
      return "inflates_too_much";
    case VakHttpEnd::kUnaskedEncoding:
      return "unasked_encoding";
    case VakHttpEnd::kHeaderTooLarge:
      return "header_too_large";
    case VakHttpEnd::kOutOfMemory:
      return "out_of_memory";
    case VakHttpEnd::kStopped:
      return "stopped";
    case VakHttpEnd::kStandInFailed:
      return "stand_in_failed";
    case VakHttpEnd::kFailed:
      return "failed";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so
  // compilers that check enum switches can report a missing case.
  return "failed";
}

std::string VakHttpSizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The bound on the unit keeps the index inside the table. The largest 64-bit count comes to
  // about 16 EiB, so the last unit is enough.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // A whole number of units is printed without a decimal, so a trailing ".0" tells of rounding:
  // 2048 gives "2 KiB", 1536 gives "1.5 KiB" and 1025 gives "1.0 KiB".
  if (value == static_cast<double>(static_cast<std::uint64_t>(value))) {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string VakHttpOutcomeText(const VakHttpOutcome& o) {
  // The colon comes with the detail, so a sentence without one ends cleanly.
  const std::string detail = o.detail.empty() ? "" : ": " + o.detail;
  const std::string limit = VakHttpSizeText(o.limit) + " (" + std::to_string(o.limit) + " bytes)";
  switch (o.end) {
    case VakHttpEnd::kCompleted:
      // Empty for a 404 as well: whoever reports a non-2xx answer has to use the status.
      return "";
    case VakHttpEnd::kNotSent:
      return "the request was not sent" + detail;
    case VakHttpEnd::kInjected:
      return "an injected fault failed the request";
    case VakHttpEnd::kBadUrl:
      return "the URL cannot be read" + detail;
    case VakHttpEnd::kSchemeRefused:
      return "the URL names a scheme other than http or https";
    case VakHttpEnd::kNotHttp:
      return "the server's address answered with something that is not HTTP";
    case VakHttpEnd::kUnknownHost:
      return "the host name of the URL does not resolve" + detail;
    case VakHttpEnd::kRefused:
      return "the connection was refused";
    case VakHttpEnd::kNoConnection:
      return "no connection could be made" + detail;
    case VakHttpEnd::kTlsFailure:
      return "TLS failed" + detail;
    case VakHttpEnd::kTimedOut:
      return "no whole answer within the time-out" + detail;
    case VakHttpEnd::kNoAnswer:
      return "the connection closed without an answer" + detail;
    case VakHttpEnd::kCutShort:
      return "the answer stopped before it was whole" + detail;
    case VakHttpEnd::kTooLarge:
      return "the answer is larger than the answer limit of " + limit;
    case VakHttpEnd::kInflatesTooMuch:
      return "the compressed answer inflates past its bound of " + limit + detail;
    case VakHttpEnd::kUnaskedEncoding:
      return "the answer came compressed (Content-Encoding: " + o.encoding +
             "), which the client did not ask for";
    case VakHttpEnd::kHeaderTooLarge:
      return "the answer's header is larger than the client takes (" + limit + ")";
    case VakHttpEnd::kOutOfMemory:
      return "the client ran out of memory for the answer";
    case VakHttpEnd::kStopped:
      return "the consumer of the answer stopped it" + detail;
    case VakHttpEnd::kStandInFailed:
      return "the stand-in failed the request";
    case VakHttpEnd::kFailed:
      return "the transfer failed" + detail;
  }
  return "the transfer failed" + detail;
}

VakHttpAnswer::~VakHttpAnswer() { std::free(data_); }

// Only the pointer moves, so a view taken earlier stays valid while the new owner keeps the block.
VakHttpAnswer::VakHttpAnswer(VakHttpAnswer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

VakHttpAnswer& VakHttpAnswer::operator=(VakHttpAnswer&& other) noexcept {
  // Without this test, a self-move would free the block and then keep a pointer to it.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

char* VakHttpAnswer::Release() noexcept {
  // With the pointer nulled as well, the destructor has nothing left to free.
  size_ = 0;
  return std::exchange(data_, nullptr);
}

void VakHttpAnswer::reset() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}
