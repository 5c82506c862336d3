// Internal to the platform: how the HTTP client and resolution feed the exchange records of
// vakhost::RecordedHttpExchanges.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/transport/transport_seams.h"

namespace vak_detail {

// Records one transfer of `curl`: created before curl_easy_perform, Finish after it. Records
// nothing when the thread is not recording; tells the host's transfer observer, when one is set.
class ExchangeRecorder {
 public:
  ExchangeRecorder(CURL* curl, const char* method, const char* url, const char* body = nullptr,
                   std::size_t bodyLength = 0);
  ~ExchangeRecorder();
  ExchangeRecorder(const ExchangeRecorder&) = delete;
  ExchangeRecorder& operator=(const ExchangeRecorder&) = delete;

  // `body` holds the `size` bytes of the answer received.
  void Finish(CURLcode code, long status, const char* body, std::size_t size);

 private:
  CURL* curl_;
  const char* method_;
  const char* url_;
  std::string_view body_;
  bool on_;
  std::shared_ptr<const vakhost::TransferObserver> observer_;
  std::string observedUrl_;
  std::chrono::steady_clock::time_point start_;
  char error_[CURL_ERROR_SIZE];

  static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded);
};

// The number of exchanges recorded on the calling thread so far.
std::size_t ExchangeCount();
// Marks the last exchange recorded as the resolution of `asked` identifiers, `resolved` of which
// the server knew, when one was recorded after the first `before`.
void NoteResolution(std::size_t before, long long asked, long long resolved);
// A resolution that could not be asked: there is no usable "Url".
void NoteResolutionWithoutUrl(long long asked);

// `url` without the user name and password of its authority.
std::string WithoutCredentials(const char* url);

}  // namespace vak_detail
