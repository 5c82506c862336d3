// A gzip stream at zlib's fastest level, for large answers sent piece by piece.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace refserver {

class GzipStream {
 public:
  GzipStream();
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Appends to `out` what compressing `in` gives; `last` ends the stream. False on a zlib fault.
  bool Compress(std::string_view in, bool last, std::string& out);

 private:
  z_stream z_{};
  bool ready_ = false;
};

// True when an Accept-Encoding value admits gzip (a q of 0 refuses it).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace refserver
