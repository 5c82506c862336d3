// The identifiers of the paths of two results, each distinct one held once and numbered, so that
// a path is a list of numbers and two paths compare as lists of numbers. A result document of a
// million paths holds its identifiers hundreds of times over; the pool keeps one copy of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cli/output/hash_table.h"

namespace advfilter_cli::compare {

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
  std::vector<const char*> starts_;  // each text: its length (1 or 5 bytes), then its bytes
  // The texts by their hashes; a table of one entry per distinct text, as large as the document
  // has identifiers, so filled up to three quarters.
  NumberTable numbers_{MaxLoad::ThreeQuarters()};
};

// One element of a path: the identifier's physical identifier, type, name and attributes, each a
// number of the pool's tables. The null identifier is element 0.
struct Element {
  std::uint32_t physicalId;
  std::uint32_t type;
  std::uint32_t name;
  std::uint32_t attributes;  // its set of attributes; 0, the empty set
  bool instance;             // its type ends with "Instance", in any case
};

// An attribute as given to the pool: its name and value.
struct AttributeView {
  std::string_view name;
  std::string_view value;
};
// An attribute as the pool holds it: the numbers of its name and value among the pool's texts.
struct AttributeNumbers {
  std::uint32_t name;
  std::uint32_t value;
};

class IdentifierPool {
 public:
  static constexpr std::uint32_t kNull = 0;

  IdentifierPool();
  IdentifierPool(const IdentifierPool&) = delete;
  IdentifierPool& operator=(const IdentifierPool&) = delete;

  // The number of the identifier (physicalid, type, name, attributes); the same for the same
  // texts and the same attributes in any order. Each attribute's name is given once.
  std::uint32_t Intern(std::string_view physicalId, std::string_view type, std::string_view name,
                       std::span<const AttributeView> attributes = {});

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
  // The element's attributes, ordered by their names' texts (byte by byte), so that two lists
  // merge in one pass; the same name is the same number in both.
  std::span<const AttributeNumbers> Attributes(std::uint32_t element) const {
    const std::uint32_t set = elements_[element].attributes;
    return {attributeNumbers_.data() + setStarts_[set],
            attributeNumbers_.data() + setStarts_[set + 1]};
  }
  // A type, a name, an attribute's name or value by its number.
  std::string_view Text(std::uint32_t text) const { return texts_.Text(text); }
  // Distinct physical identifiers so far (element 0's empty one included).
  std::size_t PhysicalIds() const { return physicalIds_.Size(); }
  std::size_t Elements() const { return elements_.size(); }

 private:
  TextTable physicalIds_;
  TextTable texts_;                         // types and names
  std::vector<std::uint8_t> instanceType_;  // per text: 1 when, as a type, it names an instance
  std::vector<Element> elements_;
  // The elements but the null one, by the hashes of their texts (up to three quarters full).
  NumberTable numbers_{MaxLoad::ThreeQuarters()};

  // Distinct sets of attributes, set N being attributeNumbers_[setStarts_[N], setStarts_[N+1]);
  // set 0 is the empty one.
  std::uint32_t InternAttributes(std::span<const AttributeView> attributes);
  std::vector<AttributeNumbers> attributeNumbers_;
  std::vector<std::uint32_t> setStarts_;
  NumberTable sets_;                     // the sets but the empty one
  std::vector<AttributeNumbers> given_;  // the set being interned, sorted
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

// The levels of a path by the occurrence model's rule (cli/output/occurrence_model.h): the root,
// then per level the object and the instance through which the level above holds it (kNone when
// the path names none).
struct Level {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t object;
  std::uint32_t instance;
  // What names the level in an occurrence: the instance, else the object.
  std::uint32_t Key() const { return instance == kNone ? object : instance; }
};
void Levels(const IdentifierPool& pool, PathList::View path, std::vector<Level>& levels);

}  // namespace advfilter_cli::compare
