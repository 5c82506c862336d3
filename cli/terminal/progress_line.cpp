#include "cli/terminal/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace advfilter_cli {

namespace {

constexpr char kErase[] = "\r\033[K";
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The descriptor on which a line is drawn now; -1 when none is.
std::atomic<int> g_drawnOn{-1};

std::size_t Width(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

// At most `width` bytes of `text`, cut at a character boundary, its control characters shown
// as '?'.
std::string Fitted(std::string_view text, std::size_t width) {
  std::string out;
  out.reserve(text.size() < width ? text.size() : width);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (out.size() >= width) {
      // A cut inside a character drops its first bytes too.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
        out.pop_back();
      }
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      break;
    }
    out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  }
  return out;
}

// The file to remove on a signal (RemoveOnTermination): a zero-terminated path that the handler
// reads as it is.
std::atomic<const char*> g_pending{nullptr};

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

void OnTerminatingSignal(int signal) {
  const int saved = errno;
  if (const char* path = g_pending.exchange(nullptr)) ::unlink(path);
  ProgressLine::ClearForSignal();
  // Ends the process by the same signal, as it would have ended without the handler.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  errno = saved;
}

}  // namespace

void InstallTerminationCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kTerminating) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // A signal that the caller of the program ignores stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = &OnTerminatingSignal;
    sigemptyset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
}

void RemoveOnTermination(const char* path) { g_pending.store(path); }

ProgressLine::ProgressLine(bool wanted, int fd) : fd_(fd), enabled_(wanted && ::isatty(fd) == 1) {
  // A signal that ends the process takes the line away first.
  if (enabled_) InstallTerminationCleanup();
}

ProgressLine::~ProgressLine() { Clear(); }

bool ProgressLine::WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ProgressLine::EraseLocked() {
  if (!shown_) return;
  WriteAll(fd_, kErase);
  shown_ = false;
  g_drawnOn.store(-1);
}

void ProgressLine::Show(std::string_view text, bool now) { Show(text, {}, now); }

void ProgressLine::Show(std::string_view text, std::string_view tail, bool now) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (!atLineStart_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && shown_ && at - lastDraw_ < kRedrawEvery) return;
  DrawLocked(text, tail);
}

void ProgressLine::Replace(std::string_view text) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (shown_ && atLineStart_) DrawLocked(text);
}

void ProgressLine::DrawLocked(std::string_view text, std::string_view tail) {
  lastDraw_ = std::chrono::steady_clock::now();
  std::string line = kErase;
  const std::size_t width = Width(fd_);
  constexpr std::string_view kCut = "...";
  if (text.size() + tail.size() <= width || tail.size() + kCut.size() >= width) {
    line += Fitted(std::string(text) + std::string(tail), width);
  } else {
    line += Fitted(text, width - tail.size() - kCut.size());
    line += kCut;
    line += Fitted(tail, tail.size());
  }
  // Marked as drawn before the write, so that a signal in between still takes it away.
  shown_ = true;
  g_drawnOn.store(fd_);
  WriteAll(fd_, line);
}

void ProgressLine::Clear() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  EraseLocked();
}

void ProgressLine::Write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(mutex_);
  EraseLocked();
  WriteAll(fd_, text);
  atLineStart_ = text.back() == '\n';
}

bool ProgressLine::AtLineStart() const {
  std::lock_guard lock(mutex_);
  return atLineStart_;
}

void ProgressLine::ClearForSignal() {
  const int fd = g_drawnOn.exchange(-1);
  if (fd < 0) return;
  const ssize_t ignored = ::write(fd, kErase, sizeof kErase - 1);
  (void)ignored;
}

std::string ByteCount(long long bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (value >= 1000.0 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace advfilter_cli
