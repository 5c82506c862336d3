// The body of an answer inflated as its Content-Encoding says, with every fault of the
// compressed stream named: bytes after its end (a second gzip member), a stream that stops
// before its end (a gzip without its trailer: the answer is cut), data that is not of its
// encoding. The transport inflates what it asked compressed itself rather than let the library
// do it, which takes any encoding it knows and neither of those faults.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vak_transport {

// Takes the inflated bytes piece by piece; false stops the inflation.
using InflatedSink = std::function<bool(std::string_view inflated)>;

class ContentDecoder {
 public:
  virtual ~ContentDecoder() = default;
  // Inflates the next compressed bytes into `out`. False when the stream is at fault (`why`
  // says how) or `out` stopped (`why` empty).
  virtual bool Write(std::string_view compressed, const InflatedSink& out, std::string& why) = 0;
  // The end of the body: false, with `why`, when the stream did not end there.
  virtual bool Finish(std::string& why) = 0;
};

// The decoder of one coding ("gzip", "zstd", in any case), or null for any other.
std::unique_ptr<ContentDecoder> DecoderFor(std::string_view coding);

}  // namespace vak_transport
