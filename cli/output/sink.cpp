/*
 * Buffers output and writes it in large pieces or, when a limit is set, holds it back until Flush
 * and drops it once it is too long.
 */
#include "cli/output/sink.h"

#include <unistd.h>

#include <cerrno>

namespace advfilter_cli {

void OutputSink::Spill() {
  if (refuseBeyond_ == 0) {
    Flush();
    return;
  }
  if (buffer_.size() <= refuseBeyond_) return;
  refused_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

bool OutputSink::Flush() {
  // Write and Put check the limit only from kFlushAt on, so a smaller overrun is caught here.
  if (refuseBeyond_ > 0 && buffer_.size() > refuseBeyond_) Spill();
  if (refused_) return false;
  const char* at = buffer_.data();
  std::size_t left = buffer_.size();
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
  buffer_.clear();
  return !failed_;
}

}  // namespace advfilter_cli
