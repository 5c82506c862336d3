/*
 * Compresses text handed over in pieces into one gzip stream with zlib, and reads from a
 * comma-separated list of codings whether gzip is accepted. The zlib state lives as long as the
 * GzipStream, so the pieces must be passed in order, with `last` set on the final one.
 */
#include "server/gzip.h"

#include <cctype>

namespace refserver {

GzipStream::GzipStream() {
  // 15 + 16: a gzip header and trailer around the deflate stream.
  ready_ = deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipStream::~GzipStream() {
  if (ready_) deflateEnd(&z_);
}

bool GzipStream::Compress(std::string_view in, bool last, std::string& out) {
  if (!ready_) return false;
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_.avail_in = static_cast<uInt>(in.size());
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    char buffer[64 * 1024];
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = sizeof buffer;
    const int rc = deflate(&z_, flush);
    // Z_BUF_ERROR is let through: without `last` it only means that the round before exactly
    // filled the buffer and nothing is left to write.
    if (rc == Z_STREAM_ERROR) return false;
    out.append(buffer, sizeof buffer - z_.avail_out);
    if (rc == Z_STREAM_END) return true;
    // Room left in the buffer means zlib has no more output for now. Without `last` it may hold
    // data back, so `out` can stay unchanged.
    if (z_.avail_in == 0 && z_.avail_out != 0) return !last || rc == Z_STREAM_END;
  }
}

bool AcceptsGzip(std::string_view value) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(start, end - start);
    const std::size_t semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.front())))
      coding.remove_prefix(1);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.back())))
      coding.remove_suffix(1);
    if (coding == "gzip" || coding == "*") {
      if (semicolon == std::string_view::npos) return true;
      std::string params(item.substr(semicolon + 1));
      std::string compact;
      for (char c : params) {
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
      }
      // q=0, q=0.0, q=0.000 refuse; any other weight admits.
      if (compact.rfind("q=", 0) != 0) return true;
      // The search starts after "q=": "q=0.5" admits because of its 5.
      return compact.find_first_not_of("0.", 2) != std::string::npos;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace refserver
