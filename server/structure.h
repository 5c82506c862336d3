// The product structure held in memory: loaded once from the database, then only read, so that
// any number of requests may walk it at the same time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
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
  std::vector<Attribute> attributes;
  const TypeInfo* typeInfo = nullptr;
  std::vector<std::uint32_t> relations;  // relations whose parent this object is, in order
};

struct StructureRelation {
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<Attribute> attributes;
  const TypeInfo* typeInfo = nullptr;
  std::uint32_t parent = 0;  // object indices
  std::uint32_t child = 0;
};

class Structure {
 public:
  static Structure Load(Database& db);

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
                                const std::string& type, const std::string& prefix);

  std::vector<StructureObject> objects_;
  std::vector<StructureRelation> relations_;
  std::unordered_map<std::string, std::uint32_t> objectIndex_;
  std::unordered_map<std::string, std::uint32_t> relationIndex_;
  TypeMap objectTypes_;
  TypeMap relationTypes_;
};

}  // namespace refserver
