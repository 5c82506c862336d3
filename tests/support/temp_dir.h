// A temporary folder for the files of one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace advfilter_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of the file `name` of the folder, which need not exist.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` of the folder (replacing it); returns its path.
  std::string Write(const std::string& name, const std::string& content) const;
  void Remove(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace advfilter_test
