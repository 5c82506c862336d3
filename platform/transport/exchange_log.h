// Internal to the platform: how the HTTP client and resolution feed the exchange records of
// vakhost::RecordedHttpExchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transport/transport_seams.h"

namespace vak_detail {

// The host's transfer observer for a transfer that starts now; null when none is set.
std::shared_ptr<const vakhost::TransferObserver> CurrentTransferObserver();

// Whether the calling thread records its exchanges.
bool RecordingExchanges();
// Records one attempt of a request on the calling thread, when it records: `e` holds the
// method, the URL as requested, the outcome and the figures; `body` the bytes of the answer
// that arrived (only a non-2xx answer's start is kept). The URL is recorded without
// credentials, and the outcome's text goes into transportError.
void RecordExchange(vakhost::HttpExchange e, std::string_view body);

// The exchanges recorded on the calling thread, taken out of its record (for requests that a
// thread makes on behalf of another); and the same added at the end of the calling thread's
// record, when it records.
std::vector<vakhost::HttpExchange> TakeExchanges();
void AddExchanges(std::vector<vakhost::HttpExchange> exchanges);

// Whether a stand-in answers every request (vakhost::SetHttpStandIn): it may not be called from
// several threads at once.
bool HttpStandInSet();

// The number of exchanges recorded on the calling thread so far.
std::size_t ExchangeCount();
// Marks the last exchange recorded as the resolution of `asked` identifiers, `resolved` of which
// the server knew, when one was recorded after the first `before`.
void NoteResolution(std::size_t before, long long asked, long long resolved);
// A resolution that could not be asked: there is no usable "Url".
void NoteResolutionWithoutUrl(long long asked);

// Where an exchange is in the calling thread's record, for a note made after it was recorded.
struct ExchangePlace {
  std::uint64_t generation = 0;  // the recording it belongs to (RecordHttpExchanges starts one)
  std::size_t index = SIZE_MAX;  // none
};
// The place of the last exchange recorded on the calling thread; none when it records nothing.
ExchangePlace LastExchangePlace();
// Notes on the exchange at `place`, when it is still recorded, that its answer could not be
// used and why; the start of `answer` (what came, when the caller held it) is kept with it.
void NoteUnusable(const ExchangePlace& place, std::string_view why, std::string_view answer);

// At most the first `limit` bytes of `text` as valid UTF-8: cut before a character that would
// not fit whole, each byte that does not belong to a valid character replaced by U+FFFD.
std::string Utf8Start(std::string_view text, std::size_t limit);

}  // namespace vak_detail
