/*
 * Creates a uniquely named folder under the system's temporary directory and ties its lifetime to
 * the object; files are addressed by name relative to it.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace advfilter_test {

TempDir::TempDir() {
  const std::string base = (std::filesystem::temp_directory_path() / "advfilter-XXXXXX").string();
  std::vector<char> name(base.begin(), base.end());
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, as a destructor must not throw.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = path_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

void TempDir::Remove(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove(path_ + "/" + name, ec);
}

}  // namespace advfilter_test
