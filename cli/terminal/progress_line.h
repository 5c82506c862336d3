// One updating line of feedback on a terminal, for people watching long work: each Show replaces
// the line, Clear takes it away. It draws nothing when its file descriptor is not a terminal or
// feedback is not wanted (--quiet), so that scripts and logs never see it.
//
//   ProgressLine line(!options.quiet);   // standard error
//   line.Show("generate: 120,000 objects written");
//   ...
//   line.Clear();                        // also done by the destructor
//
// Output of others bound for the same terminal goes through Write, which moves the line out of
// the way. Safe to use from several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace advfilter_cli {

class ProgressLine {
 public:
  explicit ProgressLine(bool wanted, int fd = 2);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // True when the line is drawn at all (a terminal, and wanted).
  bool Enabled() const { return enabled_; }
  // Replaces the line with `text`, cut to the terminal's width and with control characters shown
  // as '?'. Draws at most ten times a second; `now` draws at once.
  void Show(std::string_view text, bool now = false);
  // The same with `tail` (the figures that change) kept whole after `text`: when the two are
  // wider than the terminal, `text` is cut first, with "...".
  void Show(std::string_view text, std::string_view tail, bool now = false);
  // Replaces the line at once when it is drawn; draws nothing when it is not (the end of a
  // quick step, which drew no line, draws none).
  void Replace(std::string_view text);
  // Takes the line away; the cursor is left at the start of the empty line.
  void Clear();
  // Writes the text of another writer to the descriptor with the line cleared first. While that
  // text has left a line unfinished, the line is not drawn, so that it never overwrites it.
  void Write(std::string_view text);
  // True unless text written through Write left a line unfinished.
  bool AtLineStart() const;

  // For a signal handler about to end the process: takes the drawn line away, if any. Only
  // async-signal-safe calls.
  static void ClearForSignal();

 private:
  void EraseLocked();
  void DrawLocked(std::string_view text, std::string_view tail = {});
  static bool WriteAll(int fd, std::string_view text);

  const int fd_;
  const bool enabled_;
  mutable std::mutex mutex_;
  bool shown_ = false;
  bool atLineStart_ = true;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// "12.4 MB": a byte count as people read it (decimal units).
std::string ByteCount(long long bytes);

// Installs the handlers that, on a terminating signal (SIGINT, SIGTERM, SIGPIPE, SIGHUP), take
// the progress line away and remove the file named by RemoveOnTermination before the process
// ends by that signal. Once per process.
void InstallTerminationCleanup();
// The file to remove on a terminating signal, a zero-terminated path that the handler reads as it
// is; null for none.
void RemoveOnTermination(const char* path);

}  // namespace advfilter_cli
