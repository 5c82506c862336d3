// The product structure held in memory: loaded once from the database, then only read, so that
// any number of requests may walk it at the same time.
#pragma once

#include <cstdint>
#include <map>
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
  std::vector<std::string> taxonomies;
  std::string globalType;
};

struct StructureObject {
  std::string physicalId;
  std::string type;
  std::string name;
  const std::vector<Attribute>* attributes = nullptr;  // shared by objects with the same ones
  const TypeInfo* typeInfo = nullptr;
  std::span<const std::uint32_t> relations;  // relations whose parent this object is, in order
};

struct StructureRelation {
  std::string physicalId;
  std::string type;
  std::string name;
  const std::vector<Attribute>* attributes = nullptr;
  const TypeInfo* typeInfo = nullptr;
  std::uint32_t parent = 0;  // object indices
  std::uint32_t child = 0;
};

// Held compactly: the rows are read once, without records; the relations below each object lie
// in one array; lists of attributes are kept once however many objects have them; the lookup
// by physical identifier is an array of indices used as a hash table.
class Structure {
 public:
  static Structure Load(Database& db);
  Structure() = default;
  Structure(Structure&&) noexcept = default;
  Structure& operator=(Structure&&) noexcept = default;

  const std::vector<StructureObject>& Objects() const { return objects_; }
  const std::vector<StructureRelation>& Relations() const { return relations_; }

  // Index of the object or relation with this physical identifier; -1 when there is none.
  long FindObject(std::string_view physicalId) const;
  long FindRelation(std::string_view physicalId) const;

  static Subject SubjectOf(const StructureObject& o);
  static Subject SubjectOf(const StructureRelation& r);

 private:
  using TypeMap = std::map<std::string, TypeInfo, std::less<>>;  // stable addresses
  static const TypeInfo* TypeOf(TypeMap& types, const std::vector<TypeRecord>& records,
                                std::string_view type, const std::string& prefix);
  const std::vector<Attribute>* Intern(std::vector<Attribute> attributes);
  void LoadAttributes(Database& db);

  std::vector<StructureObject> objects_;
  std::vector<StructureRelation> relations_;
  std::vector<std::uint32_t> below_;        // relation indices, grouped by parent object
  std::vector<std::uint64_t> objectIndex_;  // hash table of object indices by physical identifier
  std::vector<std::uint64_t> relationIndex_;
  TypeMap objectTypes_;
  TypeMap relationTypes_;
  std::set<std::vector<Attribute>> attributeLists_;  // stable addresses
};

}  // namespace refserver
