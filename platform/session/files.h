// File services: concatenated paths, path building and file search.
#pragma once

#include "platform/data/collections.h"
#include "platform/data/strings.h"

// Splits a concatenated path (directories separated by ':') into its directories, in order;
// empty entries are skipped, so an empty text gives an empty list.
int VakSysDecomposeConcatenatedPath(const VakUnicodeString& concatenated,
                                    VakListValVakUnicodeString& directories);

// A path built from a directory and names joined by '/'.
class PemSysPath {
 public:
  explicit PemSysPath(const VakUnicodeString& directory) : path_(directory) {}
  PemSysPath& Append(const VakUnicodeString& name);
  VakUnicodeString ToString(int* status = nullptr) const;

 private:
  VakUnicodeString path_;
};

// The full path of `fileName` in `directory` when it is a regular file there; else empty.
VakUnicodeString VakFindPath(const char* fileName, const char* directory);
