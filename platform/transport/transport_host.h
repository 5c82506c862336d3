// The host's side of the transport layer: the HTTP limits, the record of the exchanges and the
// observers of the transfers. Hosts include platform/host/host.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/transport/http_outcome.h"

namespace vakhost {

// The default answer limit: 16 GiB, or half the physical memory when that is less (at least
// 1 GiB). A ten-million-object expand answer is about 2.8 GB.
std::size_t DefaultMaxAnswerBytes();

// HTTP transport settings, for every request made afterwards.
struct HttpSettings {
  long connectTimeoutMs = 30000;
  long totalTimeoutMs = 180000;
  // The answer limit: the largest body that one answer may have, as it is held by the client
  // (inflated, when it came compressed).
  std::size_t maxBodyBytes = DefaultMaxAnswerBytes();
  // The content encodings asked for ("gzip, zstd", as Accept-Encoding takes them); empty: none,
  // answers come plain and a compressed one fails. An answer asked compressed may inflate to at
  // most `maxInflation` times the bytes that came (and never past the answer limit).
  std::string acceptEncoding;
  double maxInflation = 100.0;
  // The largest body of one object resolution request: more identifiers go in several, at
  // most `resolutionsAtOnce` of them at a time, each on a connection of its own (1 MiB: eight
  // answers read at once hold little memory).
  std::size_t resolutionBatchBytes = std::size_t{1} << 20;
  unsigned resolutionsAtOnce = 8;
};
void SetHttpSettings(const HttpSettings& settings);
// The content encodings that the transport can inflate, for HttpSettings::acceptEncoding:
// "gzip, zstd".
std::string InflatableEncodings();
HttpSettings GetHttpSettings();

// Object resolution: the attributes asked of the server beside type and name, for every
// resolution made afterwards ({"physicalids": [...], "attributes": [...]}); each identifier
// that the server resolves then carries those of them that its object has
// (VakPLMID::Attributes). Empty, as at the start: none are asked. Identifiers that the session
// knows resolve as it knows them.
void SetResolutionAttributes(std::vector<std::string> names);
std::vector<std::string> ResolutionAttributes();

// HTTP exchanges. While recording is on for a thread, every request that the platform's HTTP
// clients make on that thread is kept, in order, for the host to show what happened.
struct HttpExchange {
  std::string method;          // "GET" or "POST"
  std::string url;             // as requested, without user name and password
  long status = 0;             // HTTP status of the answer; 0 when none came
  VakHttpOutcome outcome;      // how the request ended
  bool sentAgain = false;      // no answer came, and the transport sent the request again
  std::string transportError;  // how it ended, for people, when it did not complete
  long long ms = 0;
  long long bytesSent = 0;      // request body
  long long bytesReceived = 0;  // answer body, as libcurl counted it
  // A non-2xx answer, or one that the module could not use: the first 2 KiB of its body, cut at
  // a character boundary, invalid UTF-8 replaced by U+FFFD.
  std::string bodyStart;
  // The answer came whole, but the module could not use it: what it is not (for instance "not
  // a filter specification"); empty otherwise.
  std::string unusable;
  std::string partial;  // the answer's "X-Advfilter-Partial" header, when it had one
  // Object resolution: the identifiers asked of the server and those it resolved.
  bool resolution = false;
  long long asked = 0;
  long long resolved = 0;
};
// Turns recording on or off for the calling thread; either way the records so far are dropped.
void RecordHttpExchanges(bool on);
// The exchanges recorded on the calling thread, in order.
std::vector<HttpExchange> RecordedHttpExchanges();

// Observers of the HTTP transfers of every client, for a host's feedback to people (a progress
// line) and for what a host learns from the answers. Both are called on the thread that makes
// the request, inside the transfer, so they must be quick and must not make requests themselves;
// the batches of one resolution run on threads of their own at the same time, so both may be
// called from several threads at once.
struct TransferProgress {
  std::string_view method;  // "GET" or "POST"
  std::string_view url;     // without user name and password
  long long bytesSent = 0;
  long long bytesReceived = 0;   // of the answer body so far
  long long bytesExpected = -1;  // the answer body's announced length; -1 when unknown
  long long ms = 0;              // since the transfer began
};
struct TransferDone {
  std::string_view method;
  std::string_view url;          // without user name and password
  std::string_view requestBody;  // what was posted; empty for GET
  long status = 0;               // HTTP status; 0 when no answer came
  bool completed = false;        // the transfer itself completed
  std::string_view answer;       // the answer body as received (empty when a body sink had it)
  long long bodyBytes = 0;       // the answer body's size, also when a body sink had it
};
struct TransferObserver {
  std::function<void(const TransferProgress&)> progress;  // while a transfer is under way
  std::function<void(const TransferDone&)> done;  // when it has ended, before its answer is used
  // `done` is given the answer also when a body sink took it, which is then held a second time
  // for the observer while it arrives.
  bool answersOfSinks = false;
};
// Sets the observer for every transfer that starts afterwards; an empty one removes it.
void SetTransferObserver(TransferObserver observer);

}  // namespace vakhost
