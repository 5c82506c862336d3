// The module prints its diagnostics on standard output. While an operation runs, the host points
// the process's standard output (file descriptor 1, so C stdio and iostreams alike) at standard
// error, so that those lines reach the terminal and standard output carries the result document
// alone.
#pragma once

namespace advfilter_cli {

class StandardOutputAside {
 public:
  StandardOutputAside();
  // Points standard output back where it was.
  ~StandardOutputAside();
  StandardOutputAside(const StandardOutputAside&) = delete;
  StandardOutputAside& operator=(const StandardOutputAside&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace advfilter_cli
