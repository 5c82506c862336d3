/*
 * Inflates a compressed body piece by piece: DecoderFor picks a decoder by the coding's name,
 * Write pushes inflated bytes to the sink through a fixed buffer, and Finish tells whether the
 * stream had reached its end. The stream's state lives in the decoder between calls, so the pieces
 * may be cut anywhere but must come in order, and each body needs a decoder of its own. The two
 * decoders differ on what follows the end: gzip refuses any further bytes, zstd takes them as
 * another frame.
 */
#include "platform/transport/content_decoding.h"

#include <strings.h>
#include <zlib.h>
#include <zstd.h>

#include <string>

namespace vak_transport {

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;

std::string Bytes(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// One gzip member (RFC 1952); zlib checks its header, its CRC and its length.
class GzipDecoder final : public ContentDecoder {
 public:
  // Adding 16 to the window bits makes zlib accept the gzip wrapper only, not a zlib or raw
  // deflate stream.
  GzipDecoder() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipDecoder() override {
    if (ok_) inflateEnd(&z_);
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  bool Write(std::string_view in, const InflatedSink& out, std::string& why) override {
    if (!ok_) {
      why = "the client could not set up its gzip decoder";
      return false;
    }
    if (ended_) return After(in.size(), why);
    // zlib declares its input pointer without const but does not write through it.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    // On while input is left or the last round filled the buffer (zlib may hold more).
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_);
      z_.avail_out = sizeof buffer_;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t made = sizeof buffer_ - z_.avail_out;
      // A stop by the sink leaves `why` untouched, which is how the caller tells it from a corrupt
      // stream.
      if (made > 0 && !out(std::string_view(buffer_, made))) return false;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        // The member may end inside this piece; what zlib left unread is then counted as bytes
        // after the end.
        return z_.avail_in == 0 || After(z_.avail_in, why);
      }
      // This comes up when the round before filled the buffer exactly and zlib held nothing more.
      // It is not fatal: the next Write goes on from here.
      if (rc == Z_BUF_ERROR) break;  // nothing more to do without more input
      if (rc != Z_OK) {
        why = std::string("the answer's gzip stream is corrupt (") +
              (z_.msg ? z_.msg : "zlib error") + ")";
        return false;
      }
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return true;
  }
  bool Finish(std::string& why) override {
    // ended_ is set only at Z_STREAM_END, after zlib has checked the trailer, so data that
    // inflated whole but lacks its trailer still fails here.
    if (ended_) return true;
    why =
        z_.total_in == 0
            ? "the answer's gzip stream is empty"
            : "the answer's gzip stream stops short of its end (its 8-byte trailer missing or cut)";
    return false;
  }

 private:
  static bool After(std::size_t n, std::string& why) {
    why = "the answer's gzip stream is followed by " + Bytes(n) +
          " more (a second gzip member, or bytes after it)";
    return false;
  }

  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  char buffer_[kPiece];
};

// One or more zstd frames (RFC 8878), one after the other.
class ZstdDecoder final : public ContentDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool Write(std::string_view in, const InflatedSink& out, std::string& why) override {
    if (!stream_) {
      why = "the client could not set up its zstd decoder";
      return false;
    }
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    // On while input is left or the last round filled the buffer (the decoder may hold more).
    bool full = false;
    while (input.pos < input.size || full) {
      ZSTD_outBuffer output{buffer_, sizeof buffer_, 0};
      const std::size_t rc = ZSTD_decompressStream(stream_, &output, &input);
      if (ZSTD_isError(rc)) {
        why = std::string("the answer's zstd stream is corrupt (") + ZSTD_getErrorName(rc) + ")";
        return false;
      }
      if (output.pos > 0 && !out(std::string_view(buffer_, output.pos))) return false;
      // Set anew each round: bytes of a further frame make it false again until that frame is
      // complete too.
      frameEnded_ = rc == 0;  // a frame decoded and flushed whole
      seen_ = true;
      // A finished frame that fills the buffer exactly must not cause another round: with no input
      // left, that round would wait for a new frame and clear frameEnded_.
      full = rc != 0 && output.pos == output.size;
    }
    return true;
  }
  bool Finish(std::string& why) override {
    if (seen_ && frameEnded_) return true;
    why = seen_ ? "the answer's zstd stream stops short of the end of its frame"
                : "the answer's zstd stream is empty";
    return false;
  }

 private:
  ZSTD_DStream* stream_;
  bool seen_ = false;
  bool frameEnded_ = false;
  char buffer_[kPiece];
};

}  // namespace

std::unique_ptr<ContentDecoder> DecoderFor(std::string_view coding) {
  auto is = [&](const char* name) {
    // The lengths are compared first because `coding` need not end in a null, and so that a mere
    // beginning such as "gz" does not match.
    return coding.size() == std::char_traits<char>::length(name) &&
           strncasecmp(coding.data(), name, coding.size()) == 0;
  };
  if (is("gzip")) return std::make_unique<GzipDecoder>();
  if (is("zstd")) return std::make_unique<ZstdDecoder>();
  return nullptr;
}

}  // namespace vak_transport
