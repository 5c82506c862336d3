// The product structure held in memory: loaded once from the database, then only read, so that
// any number of requests may walk it at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/condition.h"
#include "server/database.h"

namespace refserver {

// What a type stands for: its own taxonomy entry first, then those of its ancestors, each
// "types/<type>" for objects and "reltypes/<type>" for relations; the global type is the
// topmost ancestor.
struct TypeInfo {
  std::string name;
  std::vector<std::string> taxonomies;
  std::string globalType;
};

// An object as the structure shows it; the texts lie in the structure.
struct StructureObject {
  std::string_view physicalId;
  std::string_view type;
  std::string_view name;
  const std::vector<Attribute>* attributes = nullptr;  // shared by objects with the same ones
  const TypeInfo* typeInfo = nullptr;
  std::span<const std::uint32_t> relations;  // relations whose parent this object is, in order
};

struct StructureRelation {
  std::string_view physicalId;
  std::string_view type;
  std::string_view name;
  const std::vector<Attribute>* attributes = nullptr;
  const TypeInfo* typeInfo = nullptr;
  std::uint32_t parent = 0;  // object indices
  std::uint32_t child = 0;
};

// Held compactly, since it holds every object of the database: the identifiers and names lie in
// large blocks of text, each object and relation is a few numbers (where its texts begin, its
// type, its list of attributes), the relations below each object lie in one array, lists of
// attributes are kept once however many objects have them, and the lookup by physical
// identifier is an array of indices used as a hash table. Texts that are not valid UTF-8 are
// kept with U+FFFD in place of their faults.
class Structure {
 public:
  static Structure Load(Database& db);
  Structure();
  ~Structure();
  Structure(Structure&&) noexcept;
  Structure& operator=(Structure&&) noexcept;

  // The objects or relations in the order of the database, as values made on access.
  template <typename Item>
  class View {
   public:
    View(const Structure* s, std::size_t size) : s_(s), size_(size) {}
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Item operator[](std::size_t i) const { return s_->Make(i, static_cast<Item*>(nullptr)); }

    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Item;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = Item;
      Iterator() = default;
      Iterator(const View* v, std::size_t i) : v_(v), i_(i) {}
      Item operator*() const { return (*v_)[i_]; }
      Iterator& operator++() {
        ++i_;
        return *this;
      }
      Iterator operator++(int) {
        Iterator old = *this;
        ++i_;
        return old;
      }
      bool operator==(const Iterator& other) const { return i_ == other.i_; }
      bool operator!=(const Iterator& other) const { return i_ != other.i_; }

     private:
      const View* v_ = nullptr;
      std::size_t i_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

   private:
    const Structure* s_;
    std::size_t size_;
  };

  View<StructureObject> Objects() const { return {this, objects_.size()}; }
  View<StructureRelation> Relations() const { return {this, relations_.size()}; }
  std::size_t ObjectCount() const { return objects_.size(); }
  std::size_t RelationCount() const { return relations_.size(); }

  // What a walk needs, without making a whole item.
  std::span<const std::uint32_t> Below(std::uint32_t object) const {
    return {below_.data() + belowStart_[object], below_.data() + belowStart_[object + 1]};
  }
  std::uint32_t ChildOf(std::uint32_t relation) const { return relations_[relation].child; }
  std::string_view ObjectId(std::uint32_t object) const { return IdAt(objects_[object].text); }
  std::string_view RelationId(std::uint32_t relation) const {
    return RelationIdAt(relations_[relation].text);
  }
  const TypeInfo* ObjectType(std::uint32_t object) const {
    return &objectTypes_[objects_[object].type];
  }
  const TypeInfo* RelationType(std::uint32_t relation) const {
    return &relationTypes_[relations_[relation].type];
  }

  // Index of the object or relation with this physical identifier; -1 when there is none.
  long FindObject(std::string_view physicalId) const;
  long FindRelation(std::string_view physicalId) const;
  // FindObject of `count` identifiers at once (at most kFindGroup), into `found`: what each
  // lookup reads is fetched ahead for all of them first, so that their cache misses overlap.
  static constexpr std::size_t kFindGroup = 32;
  void FindObjects(const std::string_view* ids, std::size_t count, long* found) const;

  // The bytes that the structure holds, roughly.
  std::size_t MemoryBytes() const;

  static Subject SubjectOf(const StructureObject& o);
  static Subject SubjectOf(const StructureRelation& r);

 private:
  struct ObjectEntry {
    std::uint64_t text = 0;  // the identifier then the name, in the text blocks
    std::uint32_t attributes = 0;
    std::uint16_t type = 0;
  };
  struct RelationEntry {
    std::uint64_t text = 0;
    std::uint32_t parent = 0;
    std::uint32_t child = 0;
    std::uint32_t attributes = 0;
    std::uint16_t type = 0;
  };
  class Texts;
  class Loader;

  StructureObject Make(std::size_t i, StructureObject*) const;
  StructureRelation Make(std::size_t i, StructureRelation*) const;
  std::string_view IdAt(std::uint64_t text) const;
  std::string_view RelationIdAt(std::uint64_t text) const;

  std::unique_ptr<Texts> texts_;          // of the objects
  std::unique_ptr<Texts> relationTexts_;  // of the relations
  std::vector<ObjectEntry> objects_;
  std::vector<RelationEntry> relations_;
  std::vector<std::uint32_t> belowStart_;   // per object, where its relations begin in below_
  std::vector<std::uint32_t> below_;        // relation indices, grouped by parent object
  std::vector<std::uint64_t> objectIndex_;  // hash table of object indices by physical identifier
  std::vector<std::uint64_t> relationIndex_;
  std::vector<TypeInfo> objectTypes_;  // by number; their addresses stay once loaded
  std::vector<TypeInfo> relationTypes_;
  std::vector<const std::vector<Attribute>*> attributeLists_;  // by number; 0 is the empty list
  std::set<std::vector<Attribute>> attributeSet_;              // the lists, kept once
};

}  // namespace refserver
