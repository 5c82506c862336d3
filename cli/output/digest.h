// A fingerprint of a result: one SHA-256 over its paths that does not depend on the order in
// which the server answered them, for `--format digest` and for a digest document given to
// `advfilter compare` as a side. docs/formats.md says exactly what goes in, so that another tool
// can compute the same.
//
// Per path, a record: the occurrence key (the identifiers of its levels' keys joined by '/'),
// then per element "0" for the null identifier, else "1" and its physical identifier, type and
// name, then per attribute of the digest (by name, in byte order) "0" when the element lacks it,
// else "1" and its value; every text written as its length in bytes in decimal, ':', its bytes.
// The digest is the SHA-256 of the text "advfilter-digest-1" and the attributes' names (written
// so, their number first) followed by the SHA-256 of every path's record (32 bytes each) in
// ascending byte order, written "sha256:" and 64 lower-case hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/result_document.h"
#include "cli/output/sink.h"
#include "platform/data/collections.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

// One element of a path as the digest reads it: `attributes` holds, in the order of
// ResultDigest::Attributes(), the element's value of each (nullopt where it lacks it).
struct DigestElement {
  bool null = true;
  std::string_view physicalId;
  std::string_view type;
  std::string_view name;
  const std::optional<std::string_view>* attributes = nullptr;
};

class ResultDigest {
 public:
  // `attributes`: those asked; they go in by name, each once, whatever the order given.
  explicit ResultDigest(const std::vector<std::string>& attributes);
  ~ResultDigest();
  ResultDigest(const ResultDigest&) = delete;
  ResultDigest& operator=(const ResultDigest&) = delete;

  // The attributes of the digest, in the order it takes them.
  const std::vector<std::string>& Attributes() const { return attributes_; }

  // Adds one path of `count` elements.
  void AddPath(const DigestElement* elements, std::size_t count);
  // Adds one path of identifiers, their attributes as resolution gave them.
  void AddPath(const VakListValVakPLMID& path);
  // Adds every path of an array (on several threads when it is large).
  void AddPaths(const VakPathsArray& paths);
  // Adds each identifier of a list as a path of its own.
  void AddListed(const VakPLMID& id);

  std::uint64_t Paths() const { return hashes_.size(); }
  // "sha256:" and the digest in hex; the paths added so far stay added.
  std::string Finish() const;

 private:
  using Hash = std::array<unsigned char, 32>;
  struct Hasher;
  std::vector<std::string> attributes_;
  std::vector<Hash> hashes_;
  std::unique_ptr<Hasher> hasher_;
};

// The digest document of a result document: {"rc", "paths", "digest"}, then "of" (the list it
// covers: "paths", or "objects" or "opened", each identifier a path of its own), "attributes"
// (when some were asked, in the digest's order) and the "cause" of a failure, on one line.
void WriteDigest(const ResultDocument& doc, OutputSink& out);

}  // namespace advfilter_cli
