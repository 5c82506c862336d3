/*
 * Splits colon-separated directory lists, joins path parts with '/', and looks for a named file in
 * one directory.
 */
#include "platform/session/files.h"

#include <filesystem>
#include <system_error>

#include "platform/data/faults.h"
#include "platform/data/result.h"

int VakSysDecomposeConcatenatedPath(const VakUnicodeString& concatenated,
                                    VakListValVakUnicodeString& directories) {
  const std::string_view text = concatenated.view();
  std::size_t start = 0;
  // With "/a:" the start ends up equal to the size, which gives one last empty entry that is
  // skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) directories.Append(VakUnicodeString(text.substr(start, end - start)));
    start = end + 1;
  }
  return VAK_S_OK;
}

PemSysPath& PemSysPath::Append(const VakUnicodeString& name) {
  // No separator goes after an empty path or a trailing '/': "/" and "a" give "/a".
  if (!path_.IsEmpty() && path_.view().back() != '/') path_ += "/";
  path_ += name;
  return *this;
}

VakUnicodeString PemSysPath::ToString(int* status) const {
  if (status) *status = VAK_S_OK;
  return path_;
}

VakUnicodeString VakFindPath(const char* fileName, const char* directory) {
  if (vak_detail::CountCallAndCheckFault(vakhost::Operation::kFindPath)) return {};
  if (!fileName || !directory || !*fileName) return {};
  std::error_code ec;
  const std::filesystem::path candidate = std::filesystem::path(directory) / fileName;
  // The error_code overload turns a failed file query into false instead of an exception.
  if (!std::filesystem::is_regular_file(candidate, ec)) return {};
  return VakUnicodeString(candidate.string());
}
