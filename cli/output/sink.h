// One buffered writer to a file descriptor (or to a text in memory): the result document goes
// out through it whatever its format, in large writes.
#pragma once

#include <string>
#include <string_view>

namespace advfilter_cli {

class OutputSink {
 public:
  explicit OutputSink(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 4096); }
  // Appends to `text` at each flush.
  explicit OutputSink(std::string& text) : text_(&text) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes out what is buffered; false once any write failed.
  bool Flush();

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  int fd_ = -1;
  std::string* text_ = nullptr;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace advfilter_cli
