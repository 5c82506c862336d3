// A result document of `execute --paths` (json, compact or jsonl) read as it comes, a path at a
// time: no document is built, whatever its size.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace advfilter_cli::compare {

// One element of a path as the document writes it: {"physicalid", "type", "name"} with its
// "attributes" ({NAME: VALUE}, in the document's order; none when absent), or null.
struct ElementText {
  bool null = true;
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// What the document says of itself besides its paths.
struct ResultHeader {
  std::optional<long long> rc;
  std::string cause;  // its "cause", when it has one
};

// Called for each path, in the document's order, with its `size` elements, valid during the call.
using PathHandler = std::function<void(const ElementText* path, std::size_t size)>;

// The document given piece by piece, as it arrives; pieces may split it anywhere.
class ResultReader {
 public:
  ResultReader(PathHandler onPath, ResultHeader& header);
  ~ResultReader();
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  // False once the text read so far cannot begin such a document (Finish then says why).
  bool Write(const char* data, std::size_t size);
  // The end of the text: false, with the reason in `why`, unless it was one whole such document.
  bool Finish(std::string& why);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads the document from the file descriptor to its end. Returns false with a reason for
// people in `why` when the text is not such a document: not JSON, not a result of `execute`,
// a result without paths, a jsonl text cut short, or a read that failed.
bool ReadResultDocument(int fd, const PathHandler& onPath, ResultHeader& header, std::string& why);

// The same from a text in memory.
bool ReadResultText(std::string_view text, const PathHandler& onPath, ResultHeader& header,
                    std::string& why);

}  // namespace advfilter_cli::compare
