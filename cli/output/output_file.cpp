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

// The file that `path` names once its symbolic links are followed, as open() follows them; a
// link whose target does not exist yet names that target, which is then created. False, with
// the reason, for a loop of links.
bool FollowLinks(std::string& path, std::string& why) {
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    if (links == 40) {
      why = Reason(ELOOP);
      return false;
    }
    std::vector<char> target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      why = Reason(errno);
      return false;
    }
    if (static_cast<std::size_t>(n) == target.size()) continue;  // it changed meanwhile: again
    const std::string to(target.data(), static_cast<std::size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : Directory(path) + "/" + to;
  }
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
  // Through a symbolic link the document goes to its target, replaced beside it, as a shell's
  // '>' writes through the link; the link stays.
  std::string target = name;
  if (!FollowLinks(target, why)) {
    why = "cannot write " + name + ": " + why;
    return nullptr;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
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
  // A file that may not be written is not replaced either, as a shell's '>' refuses it; the
  // super-user, whom the system lets write anything, is held to the file's mode all the same.
  if (exists && (::access(target.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0)) {
    why = "cannot write " + name + ": it is read-only";
    return nullptr;
  }
  file->target_ = target;
  // The new file takes the mode that FILE has, or that a new FILE would get.
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string pattern = Directory(target) + "/." + BaseName(target) + ".XXXXXX";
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
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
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
