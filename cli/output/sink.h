// One buffered writer to a file descriptor (or to a text in memory): the result document goes
// out through it whatever its format, in large writes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace advfilter_cli {

class OutputSink {
 public:
  // With `refuseBeyond` > 0 nothing is written until Flush, and a document longer than that many
  // bytes is not written at all (Refused): for a terminal, which a huge document would flood.
  explicit OutputSink(int fd, std::size_t refuseBeyond = 0);
  // Appends to `text` at each flush.
  explicit OutputSink(std::string& text);
  // Keeps everything written in memory (Buffered) until Clear.
  OutputSink();
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Write(std::string_view text) {
    if (text.size() > capacity_ - size_) return WriteLong(text);
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
    if (size_ >= kFlushAt) Spill();
  }
  void Put(char c) {
    if (size_ == capacity_) return WriteLong(std::string_view(&c, 1));
    data_[size_++] = c;
    if (size_ >= kFlushAt) Spill();
  }
  // Room for `n` bytes (at most kRoom) written in place, then Commit of as many or fewer: for
  // writers that assemble small pieces themselves.
  static constexpr std::size_t kRoom = 4096;
  char* Room(std::size_t n) {
    if (n > capacity_ - size_) Grow(n);
    return data_ + size_;
  }
  void Commit(std::size_t n) {
    size_ += n;
    if (size_ >= kFlushAt) Spill();
  }
  // Writes out what is buffered; false once any write failed or the document was refused.
  bool Flush();
  // What a sink that keeps everything in memory holds, and its emptying.
  std::string_view Buffered() const { return std::string_view(data_, size_); }
  void Clear() { size_ = 0; }
  // Writes what `other` holds (in memory), straight to the file when nothing needs to see it
  // in this sink's buffer.
  void WriteFrom(const OutputSink& other);
  // True when the document grew past `refuseBeyond` and was dropped.
  bool Refused() const { return refused_; }
  // The system's error number of the write that failed; 0 when none did.
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  void Spill();
  void WriteLong(std::string_view text);
  void WriteOut(std::string_view text);  // to the file, unbuffered
  void Grow(std::size_t more);

  int fd_ = -1;
  std::string* text_ = nullptr;
  bool memory_ = false;
  std::size_t refuseBeyond_ = 0;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
  bool refused_ = false;
  int error_ = 0;
};

}  // namespace advfilter_cli
