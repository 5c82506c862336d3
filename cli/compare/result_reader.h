// A result document of `execute --paths` (json, compact or jsonl) read as it comes, an element
// of a path at a time: no document is built and no path is held, whatever their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace advfilter_cli::compare {

// One attribute of an identifier, as its "attributes" object gives it.
struct AttributeText {
  std::string name;
  std::string value;
};

// One element of a path as the document writes it: {"physicalid", "type", "name"} with
// "attributes" when the run asked for some, or null.
struct ElementText {
  bool null = true;
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<AttributeText> attributes;  // in the document's order, each name once
};

// What the document says of itself besides its paths.
struct ResultHeader {
  std::optional<std::int32_t> rc;
  std::string cause;  // its "cause", when it has one
};

// Where the reader hands the paths, in the document's order: each element of a path as it is
// read (valid during the call), then the path's end.
class PathSink {
 public:
  virtual void Element(const ElementText& element) = 0;
  virtual void EndPath() = 0;

 protected:
  ~PathSink() = default;
};

// The document given piece by piece, as it arrives; pieces may split it anywhere.
//
// A member that the reader reads ("rc", "rc_hex", "paths", "cause"; an identifier's
// "physicalid", "type", "name", "attributes" and each attribute) given twice in one object is
// refused rather than one of them guessed. "rc" is a signed 32-bit integer and, when the document
// has "rc_hex", the same code in hexadecimal.
class ResultReader {
 public:
  ResultReader(PathSink& sink, ResultHeader& header);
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
bool ReadResultDocument(int fd, PathSink& sink, ResultHeader& header, std::string& why);

// The same from a text in memory.
bool ReadResultText(std::string_view text, PathSink& sink, ResultHeader& header, std::string& why);

}  // namespace advfilter_cli::compare
