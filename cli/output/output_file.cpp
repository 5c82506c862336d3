/*
 * Opens the target of a document and puts the result in place by a rename, or removes it. Open
 * chooses between standard output, a direct write and a temporary file; the caller writes to the
 * descriptor and then calls Commit, and without a successful Commit the destructor cleans up
 * through Abandon. The temporary file's name is shared with the signal handler through one global
 * pointer, so one pending file at a time is covered.
 */
#include "cli/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli/terminal/progress_line.h"

namespace advfilter_cli {

namespace {

// The new file to remove on a signal: a zero-terminated path that the handler reads as it is.
std::atomic<const char*> g_pending{nullptr};

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

void OnTerminatingSignal(int signal) {
  const int saved = errno;
  // The exchange takes the name out as it reads it, so a second signal finds null and does not
  // unlink again.
  if (const char* path = g_pending.exchange(nullptr)) ::unlink(path);
  ProgressLine::ClearForSignal();
  // Ends the process by the same signal, as it would have ended without the handler.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // The signal is blocked while its own handler runs, so without unblocking it the raise would
  // only leave it pending.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  errno = saved;
}

std::string Reason(int error) { return std::strerror(error); }

// "a/b.json" gives "a", "/b.json" gives "/" and "b.json" gives ".".
std::string Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void InstallTerminationCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kTerminating) {
    // A null new action only reads the current one.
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

std::unique_ptr<OutputFile> OutputFile::Open(std::string path, std::string& why) {
  std::unique_ptr<OutputFile> file(new OutputFile(std::move(path)));
  const std::string& name = file->path_;
  if (name == "-") {
    file->fd_ = STDOUT_FILENO;
    return file;
  }
  if (name.empty()) {
    why = "-o needs a file name (- for standard output)";
    return nullptr;
  }
  struct stat existing {};
  const bool exists = ::stat(name.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    why = "cannot write " + name + ": it is a folder";
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    file->fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (file->fd_ < 0) {
      why = "cannot write " + name + ": " + Reason(errno);
      return nullptr;
    }
    return file;
  }
  // The new file takes the mode that FILE has, or that a new FILE would get.
  mode_t mode = existing.st_mode & 07777;
  // The mask can only be read by setting it, hence the second call that puts it back. A mask of
  // 022 gives 0666 & ~022 = 0644.
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // In the same folder, because rename cannot cross file systems: "a/out.json" gives
  // "a/.out.json.XXXXXX".
  const std::string pattern = Directory(name) + "/." + BaseName(name) + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // Before the file is created, so the handlers are in place by the time there is something to
  // remove.
  InstallTerminationCleanup();
  file->fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (file->fd_ < 0) {
    why = "cannot write " + name + ": " + Reason(errno);
    return nullptr;
  }
  file->temporary_.assign(temporary.data());
  // The text belongs to the object on the heap, so the pointer holds when the unique_ptr is moved
  // to the caller.
  g_pending.store(file->temporary_.c_str());
  ::fchmod(file->fd_, mode);
  return file;
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  if (!temporary_.empty()) {
    // Withdrawn before the string is cleared, so a handler that starts later does not read the
    // changed text.
    g_pending.store(nullptr);
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit(std::string& why) {
  if (fd_ < 0) {
    why = "it is closed";
    return false;
  }
  // Standard output stays open for the process; dropping the descriptor makes a second Commit fail
  // as closed.
  if (fd_ == STDOUT_FILENO) {
    fd_ = -1;
    return true;
  }
  bool ok = true;
  // Synced before the rename, so that FILE's name is not given to data that has not reached the
  // disk.
  if (!temporary_.empty() && ::fsync(fd_) != 0) {
    why = Reason(errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    why = Reason(errno);
    ok = false;
  }
  // Closed even when close reported an error; this keeps Abandon from closing the number a second
  // time.
  fd_ = -1;
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    why = Reason(errno);
    ok = false;
  }
  if (ok) {
    g_pending.store(nullptr);
    temporary_.clear();
  } else {
    Abandon();
  }
  return ok;
}

}  // namespace advfilter_cli
