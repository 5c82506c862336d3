// The file of -o FILE, replaced whole or not at all. The document is written to a new file beside
// FILE and renamed onto it once complete, so that a failed write or a signal (SIGINT, SIGTERM,
// SIGPIPE, SIGHUP) leaves FILE as it was and no partial file behind. A FILE that exists and is not
// a regular file (a terminal, a pipe, /dev/null) is written directly. A symbolic link is written
// through: its target is the file replaced. A FILE that may not be written is refused, as a
// shell's '>' refuses it. "-" is standard output.
#pragma once

#include <memory>
#include <string>

namespace advfilter_cli {

class OutputFile {
 public:
  // Creates the new file (or opens FILE itself); null, with the reason in `why` ("cannot write
  // FILE: Permission denied"), when that cannot be done, so that the command stops before
  // anything is sent.
  static std::unique_ptr<OutputFile> Open(std::string path, std::string& why);
  // Removes the new file when Commit did not rename it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the document is written.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  bool IsStandardOutput() const { return path_ == "-"; }
  // Puts the written document in place: syncs and renames the new file onto FILE. False, with
  // the system's reason in `why`, when that fails; FILE is then left as it was.
  bool Commit(std::string& why);
  // Gives up: removes the new file; FILE is left as it was.
  void Abandon();

 private:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}

  std::string path_;
  std::string target_;     // FILE with its symbolic links followed
  std::string temporary_;  // empty: FILE is written directly
  int fd_ = -1;
};

}  // namespace advfilter_cli
