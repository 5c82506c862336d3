// A digest document (execute --format digest) as a side of `advfilter compare`: the comparison
// then says only whether the other side has the same digest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/global_options.h"

namespace advfilter_cli::compare {

// What a digest document says.
struct DigestDocument {
  long long rc = 0;
  long long paths = 0;
  std::string digest;  // "sha256:..."
  std::string of = "paths";
  std::vector<std::string> attributes;
  std::string cause;
};

// The digest document that the side names (a file, or the standard input when it is one),
// or nullopt when the side is anything else (a result document, filter:ID). A file is taken for
// a digest document when it is small and holds one JSON object with a "digest"; one whose other
// members are not as the digest format writes them throws UsageError.
std::optional<DigestDocument> ReadDigestSide(const std::string& given, const std::string& named);

// Compares two sides of which at least one is a digest document (`leftDigest`, `rightDigest`):
// the other is a digest document too, a result document of execute --paths, or filter:ID (run
// now with the digest's attributes; `root` as compare's --root). Writes {"rc", "match",
// "left", "right", "errors", "exchanges"} (json, compact) or its lines (tree); returns the exit
// status (3 with `exitCode` when they do not match).
int CompareWithDigest(const std::string& left, const std::string& right,
                      const std::optional<DigestDocument>& leftDigest,
                      const std::optional<DigestDocument>& rightDigest,
                      const std::optional<std::string>& root, bool exitCode,
                      const GlobalOptions& global);

}  // namespace advfilter_cli::compare
