// One buffered writer to a file descriptor: the result document goes out through it whatever its
// format, in large writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace advfilter_cli {

class OutputSink {
 public:
  // With `refuseBeyond` > 0 nothing is written until Flush, and a document longer than that many
  // bytes is not written at all (Refused): for a terminal, which a huge document would flood.
  explicit OutputSink(int fd, std::size_t refuseBeyond = 0) : fd_(fd), refuseBeyond_(refuseBeyond) {
    buffer_.reserve(kFlushAt + 4096);
  }
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Write(std::string_view text) {
    if (refused_) return;
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Spill();
  }
  void Put(char c) {
    if (refused_) return;
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushAt) Spill();
  }
  // Writes out what is buffered; false once any write failed or the document was refused.
  bool Flush();
  // True when the document grew past `refuseBeyond` and was dropped.
  bool Refused() const { return refused_; }
  // The system's error number of the write that failed; 0 when none did.
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  void Spill();

  int fd_;
  std::size_t refuseBeyond_;
  std::string buffer_;
  bool failed_ = false;
  bool refused_ = false;
  int error_ = 0;
};

}  // namespace advfilter_cli
