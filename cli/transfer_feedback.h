// What the host does while the module's HTTP transfers run: the progress line (the exchange under
// way and the bytes received), the session structure learnt from the expand answers, and the
// request of the last refused exchange, so that the server's words about it can be mapped back to
// the command line.
#pragma once

#include <mutex>
#include <string>

#include "cli/terminal/progress_line.h"
#include "platform/host/host.h"

namespace advfilter_cli {

struct FeedbackOptions {
  // Teach the session the structure of what the operation loads.
  bool learnStructure = false;
  // Keep the line after a transfer ("working on it") until the next one or the end of the
  // work; otherwise it goes when the transfer ends.
  bool keepLineBetweenTransfers = true;
};

// Observes every transfer while it lives (vakhost::SetTransferObserver); one at a time.
class TransferFeedback {
 public:
  TransferFeedback(ProgressLine& line, FeedbackOptions options);
  ~TransferFeedback();
  TransferFeedback(const TransferFeedback&) = delete;
  TransferFeedback& operator=(const TransferFeedback&) = delete;

  // The body posted by the last transfer that the server answered with an error status.
  std::string RefusedRequest() const;

 private:
  void Progress(const vakhost::TransferProgress& p);
  void Done(const vakhost::TransferDone& d);

  ProgressLine& line_;
  FeedbackOptions options_;
  mutable std::mutex mutex_;
  int finished_ = 0;  // transfers ended so far
  std::string refusedRequest_;
};

// The path of a URL with its query, for a short line ("/cvservlet/progressiveexpand/v2").
std::string UrlPath(std::string_view url);

}  // namespace advfilter_cli
