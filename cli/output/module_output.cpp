#include "cli/output/module_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

namespace advfilter_cli {

StandardOutputAside::StandardOutputAside(ProgressLine& terminal) {
  std::cout.flush();
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ < 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    // Without a pipe, standard output goes to standard error directly.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    return;
  }
  if (::dup2(ends[1], STDOUT_FILENO) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(saved_);
    saved_ = -1;
    return;
  }
  ::close(ends[1]);
  readEnd_ = ends[0];
  // The signals sent to the process are taken by the program's own threads, not the copier.
  sigset_t sent, previous;
  sigemptyset(&sent);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&sent, signal);
  pthread_sigmask(SIG_BLOCK, &sent, &previous);
  copier_ = std::thread([fd = readEnd_, &terminal] {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      terminal.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

StandardOutputAside::~StandardOutputAside() {
  std::cout.flush();
  std::fflush(stdout);
  if (saved_ < 0) return;
  // Closes the pipe's last write end, so the copier reads to its end and stops.
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  if (copier_.joinable()) copier_.join();
  if (readEnd_ >= 0) ::close(readEnd_);
}

}  // namespace advfilter_cli
