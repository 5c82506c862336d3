#include "cli/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/terminal/progress_line.h"

namespace advfilter_cli {

namespace {

std::string Reason(int error) { return std::strerror(error); }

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
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string pattern = Directory(name) + "/." + BaseName(name) + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  InstallTerminationCleanup();
  file->fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (file->fd_ < 0) {
    why = "cannot write " + name + ": " + Reason(errno);
    return nullptr;
  }
  file->temporary_.assign(temporary.data());
  RemoveOnTermination(file->temporary_.c_str());
  ::fchmod(file->fd_, mode);
  return file;
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  if (!temporary_.empty()) {
    RemoveOnTermination(nullptr);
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
  if (fd_ == STDOUT_FILENO) {
    fd_ = -1;
    return true;
  }
  bool ok = true;
  if (!temporary_.empty() && ::fsync(fd_) != 0) {
    why = Reason(errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    why = Reason(errno);
    ok = false;
  }
  fd_ = -1;
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    why = Reason(errno);
    ok = false;
  }
  if (ok) {
    RemoveOnTermination(nullptr);
    temporary_.clear();
  } else {
    Abandon();
  }
  return ok;
}

}  // namespace advfilter_cli
