// The identifiers of the paths of two results, each distinct one held once and numbered, so that
// a path is a list of numbers and two paths compare as lists of numbers. A result document of a
// million paths holds its identifiers hundreds of times over; the pool keeps one copy of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace advfilter_cli::compare {

// The slots of an open-addressing table of 64-bit entries (0 empty, the hash in the upper 32
// bits) made twice as many, at least 1024, the entries placed again by their kept hashes.
void Rehash(std::vector<std::uint64_t>& slots);

// Distinct texts, each kept once in blocks that never move, numbered from 0 in the order first
// met.
class TextTable {
 public:
  TextTable() = default;
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  std::uint32_t Intern(std::string_view text);
  std::string_view Text(std::uint32_t number) const;
  std::size_t Size() const { return starts_.size(); }

 private:
  void Grow();
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
  std::vector<std::unique_ptr<char[]>> own_;  // long texts, one block each
  std::vector<const char*> starts_;   // each text: its length (1 or 5 bytes), then its bytes
  std::vector<std::uint64_t> slots_;  // open addressing: hash << 32 | (number + 1); 0 is empty
};

// One element of a path: the identifier's physical identifier, type, name and attributes, each a
// number of the pool's tables. The null identifier is element 0.
struct Element {
  std::uint32_t physicalId;
  std::uint32_t type;
  std::uint32_t name;
  std::uint32_t attributes;  // 0: none
  bool instance;             // its type ends with "Instance", in any case
};

// An element's attributes as one text: per attribute its name and value, each after its length
// in 4 bytes, in the document's order (an attribute named twice: its last value, at its first
// place). The empty text is no attribute.
void PackAttributes(const std::vector<std::pair<std::string, std::string>>& attributes,
                    std::string& packed);
// Calls f(name, value) for each attribute of such a text, in order.
template <class F>
void ForEachAttribute(std::string_view packed, F&& f) {
  const auto take = [&packed]() {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= std::uint32_t{static_cast<unsigned char>(packed[i])} << (8 * i);
    const std::string_view text = packed.substr(4, length);
    packed.remove_prefix(4 + length);
    return text;
  };
  while (packed.size() >= 8) {
    const std::string_view name = take();
    const std::string_view value = take();
    f(name, value);
  }
}

class IdentifierPool {
 public:
  static constexpr std::uint32_t kNull = 0;

  IdentifierPool();
  IdentifierPool(const IdentifierPool&) = delete;
  IdentifierPool& operator=(const IdentifierPool&) = delete;

  // The number of the identifier (physicalid, type, name and packed attributes, as
  // PackAttributes writes them); the same for the same four texts.
  std::uint32_t Intern(std::string_view physicalId, std::string_view type, std::string_view name,
                       std::string_view attributes = {});

  const Element& At(std::uint32_t element) const { return elements_[element]; }
  bool IsNull(std::uint32_t element) const { return element == kNull; }
  std::string_view PhysicalId(std::uint32_t element) const {
    return physicalIds_.Text(elements_[element].physicalId);
  }
  std::string_view Type(std::uint32_t element) const {
    return texts_.Text(elements_[element].type);
  }
  std::string_view Name(std::uint32_t element) const {
    return texts_.Text(elements_[element].name);
  }
  // The element's attributes, packed (ForEachAttribute reads them).
  std::string_view Attributes(std::uint32_t element) const {
    return attributes_.Text(elements_[element].attributes);
  }
  // Distinct physical identifiers so far (element 0's empty one included).
  std::size_t PhysicalIds() const { return physicalIds_.Size(); }
  std::size_t Elements() const { return elements_.size(); }

 private:
  TextTable physicalIds_;
  TextTable texts_;                         // types and names
  TextTable attributes_;                    // packed attributes, text 0 the empty one
  std::vector<std::uint8_t> instanceType_;  // per text: 1 when, as a type, it names an instance
  std::vector<Element> elements_;
  std::vector<std::uint64_t> slots_;  // as TextTable's, over elements_
};

// Paths as lists of element numbers, one after the other.
class PathList {
 public:
  void Add(const std::uint32_t* elements, std::size_t count) {
    elements_.insert(elements_.end(), elements, elements + count);
    ends_.push_back(elements_.size());
  }
  std::size_t Size() const { return ends_.size(); }
  struct View {
    const std::uint32_t* begin_;
    const std::uint32_t* end_;
    const std::uint32_t* begin() const { return begin_; }
    const std::uint32_t* end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    std::uint32_t operator[](std::size_t i) const { return begin_[i]; }
  };
  View operator[](std::size_t path) const {
    const std::size_t from = path == 0 ? 0 : ends_[path - 1];
    return {elements_.data() + from, elements_.data() + ends_[path]};
  }

 private:
  std::vector<std::uint32_t> elements_;
  std::vector<std::size_t> ends_;
};

// The levels of a path as OccurrenceSteps reads them (cli/output/occurrences.h): the root, then
// per level the object and the instance through which the level above holds it (kNone when the
// path names none). An instance that ends the path or that another instance follows is a level
// of its own.
struct Level {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t object;
  std::uint32_t instance;
  // What names the level in an occurrence: the instance, else the object.
  std::uint32_t Key() const { return instance == kNone ? object : instance; }
};
void Levels(const IdentifierPool& pool, PathList::View path, std::vector<Level>& levels);

}  // namespace advfilter_cli::compare
