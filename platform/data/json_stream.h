// JSON text read piece by piece, as it arrives, into a handler's events: no document is built.
//
// The reader checks the text as the whole-text reader of VakOmxJsonObject does (strict JSON,
// valid UTF-8, at most 512 levels, no number beyond the range of a double) and gives each string
// and member name whole, whatever the pieces: a text that crosses pieces is gathered in the
// reader, one that lies inside a piece is given where it lies. Given pieces are not kept, nor
// the text of a string that the handler does not take (VakJsonEvents::TakesString).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// What a handler of the reader receives, in document order. A view is valid during the call
// only. A handler that returns false stops the reading, which then fails.
class VakJsonEvents {
 public:
  virtual ~VakJsonEvents() = default;
  virtual bool ObjectBegin() = 0;
  virtual bool ObjectEnd() = 0;
  virtual bool ArrayBegin() = 0;
  virtual bool ArrayEnd() = 0;
  virtual bool Key(std::string_view name) = 0;
  virtual bool String(std::string_view text) = 0;
  // A number, true, false or null.
  virtual bool Scalar() = 0;

  // Asked when a string crosses pieces, at its first part: whether the handler takes its text.
  // One that it does not take is passed over without being kept, and String() then gets an
  // empty view. A string that lies inside one piece is given where it lies, taken or not.
  virtual bool TakesString() { return true; }
  // The longest member name that the handler tells apart from the others: a longer name that
  // crosses pieces is given as its first KeyBound() + 1 bytes, which match none of them.
  virtual std::size_t KeyBound() { return static_cast<std::size_t>(-1) - 1; }
};

class VakJsonStreamReader {
 public:
  explicit VakJsonStreamReader(VakJsonEvents& events);
  ~VakJsonStreamReader();
  VakJsonStreamReader(const VakJsonStreamReader&) = delete;
  VakJsonStreamReader& operator=(const VakJsonStreamReader&) = delete;

  // Reads the next piece. A negative status once the text cannot be one JSON document (or the
  // handler stopped); every later call then fails as well.
  int Write(const char* data, std::size_t size);
  // The end of the text: a negative status unless exactly one whole JSON document was read.
  int Finish();
  // The number of bytes given so far.
  std::size_t BytesRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
