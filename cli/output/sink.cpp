#include "cli/output/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace advfilter_cli {

namespace {

// A pipe is made to hold as much as the system lets it (8 MiB at most): with the default 64 KiB
// the writer and the reader wake each other every 64 KiB, and the writer waits for a reader
// that is still busy with what came before.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  for (int bytes = 8 << 20; bytes >= 128 << 10; bytes /= 2) {
    if (::fcntl(fd, F_SETPIPE_SZ, bytes) >= 0) return;
  }
#else
  (void)fd;
#endif
}

}  // namespace

OutputSink::OutputSink(int fd, std::size_t refuseBeyond) : fd_(fd), refuseBeyond_(refuseBeyond) {
  Grow(kFlushAt + kRoom);
  WidenPipe(fd);
}

OutputSink::OutputSink(std::string& text) : text_(&text) { Grow(kFlushAt + kRoom); }

OutputSink::OutputSink() : memory_(true) { Grow(kRoom * 16); }

OutputSink::~OutputSink() { std::free(data_); }

void OutputSink::WriteFrom(const OutputSink& other) {
  const std::string_view text = other.Buffered();
  if (memory_ || text_ || refuseBeyond_ > 0 || text.size() < kFlushAt / 4) return Write(text);
  Flush();
  WriteOut(text);
}

// Room for `more` bytes beyond those buffered. A refused document keeps a buffer of kRoom
// bytes, overwritten at will, so that writers need not ask whether it was refused.
void OutputSink::Grow(std::size_t more) {
  if (refused_) {
    size_ = 0;
    if (more <= capacity_) return;
  }
  std::size_t capacity = capacity_ == 0 ? more : capacity_;
  while (capacity - size_ < more) capacity *= 2;
  char* data = static_cast<char*>(std::realloc(data_, capacity));
  if (!data) throw std::bad_alloc();
  data_ = data;
  capacity_ = capacity;
}

void OutputSink::WriteLong(std::string_view text) {
  while (!text.empty()) {
    if (capacity_ == size_) Grow(text.size() < kRoom ? text.size() : kRoom);
    const std::size_t n = text.size() < capacity_ - size_ ? text.size() : capacity_ - size_;
    std::memcpy(data_ + size_, text.data(), n);
    size_ += n;
    text.remove_prefix(n);
    if (size_ >= kFlushAt) Spill();
  }
}

void OutputSink::Spill() {
  if (memory_) {
    if (capacity_ - size_ < kRoom) Grow(kRoom);
    return;
  }
  if (refused_) {
    size_ = 0;
    return;
  }
  if (refuseBeyond_ == 0) {
    Flush();
    return;
  }
  if (size_ <= refuseBeyond_) return;
  refused_ = true;
  size_ = 0;
  std::free(data_);
  data_ = static_cast<char*>(std::malloc(kRoom));
  if (!data_) throw std::bad_alloc();
  capacity_ = kRoom;
}

bool OutputSink::Flush() {
  if (refuseBeyond_ > 0 && size_ > refuseBeyond_) Spill();
  if (refused_) return false;
  if (text_) {
    text_->append(data_, size_);
    size_ = 0;
    return true;
  }
  if (memory_) return true;
  WriteOut(std::string_view(data_, size_));
  size_ = 0;
  return !failed_;
}

void OutputSink::WriteOut(std::string_view text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0 && !failed_) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace advfilter_cli
