// The module prints its diagnostics on standard output. While an operation runs, the host points
// the process's standard output (file descriptor 1, so C stdio and iostreams alike) at standard
// error, so that those lines reach the terminal and standard output carries the result document
// alone. They go through a pipe that a thread copies to standard error through the progress
// line, so that the line moves out of their way and the host knows whether they left a line
// unfinished.
#pragma once

#include <thread>

#include "cli/terminal/progress_line.h"

namespace advfilter_cli {

class StandardOutputAside {
 public:
  // `terminal` writes to standard error and outlives this object.
  explicit StandardOutputAside(ProgressLine& terminal);
  // Points standard output back where it was, once everything printed has been copied.
  ~StandardOutputAside();
  StandardOutputAside(const StandardOutputAside&) = delete;
  StandardOutputAside& operator=(const StandardOutputAside&) = delete;

 private:
  int saved_ = -1;
  int readEnd_ = -1;
  std::thread copier_;
};

}  // namespace advfilter_cli
