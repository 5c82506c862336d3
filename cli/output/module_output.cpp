#include "cli/output/module_output.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace advfilter_cli {

StandardOutputAside::StandardOutputAside() {
  std::cout.flush();
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
}

StandardOutputAside::~StandardOutputAside() {
  std::cout.flush();
  std::fflush(stdout);
  if (saved_ < 0) return;
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace advfilter_cli
