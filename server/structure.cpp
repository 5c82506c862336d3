#include "server/structure.h"

#include <algorithm>

namespace refserver {

const TypeInfo* Structure::TypeOf(TypeMap& types, const std::vector<TypeRecord>& records,
                                  const std::string& type, const std::string& prefix) {
  auto found = types.find(type);
  if (found != types.end()) return &found->second;
  TypeInfo info;
  std::string current = type;
  // A type missing from the hierarchy stands alone; a loop in the hierarchy ends the chain.
  while (!current.empty() && std::find(info.taxonomies.begin(), info.taxonomies.end(),
                                       prefix + current) == info.taxonomies.end()) {
    info.taxonomies.push_back(prefix + current);
    info.globalType = current;
    auto it = std::find_if(records.begin(), records.end(),
                           [&current](const TypeRecord& r) { return r.name == current; });
    current = it == records.end() ? std::string() : it->parent;
  }
  return &types.emplace(type, std::move(info)).first->second;
}

Structure Structure::Load(Database& db) {
  Structure s;
  const std::vector<TypeRecord> objectTypes = db.ObjectTypes();
  const std::vector<TypeRecord> relationTypes = db.RelationTypes();

  std::vector<ObjectRecord> objects = db.Objects();
  s.objects_.reserve(objects.size());
  s.objectIndex_.reserve(objects.size());
  for (ObjectRecord& o : objects) {
    StructureObject so;
    so.typeInfo = TypeOf(s.objectTypes_, objectTypes, o.type, "types/");
    so.physicalId = std::move(o.physicalId);
    so.type = std::move(o.type);
    so.name = std::move(o.name);
    so.attributes = std::move(o.attributes);
    s.objectIndex_.emplace(so.physicalId, static_cast<std::uint32_t>(s.objects_.size()));
    s.objects_.push_back(std::move(so));
  }

  std::vector<RelationRecord> relations = db.Relations();
  s.relations_.reserve(relations.size());
  s.relationIndex_.reserve(relations.size());
  for (RelationRecord& r : relations) {
    const long parent = s.FindObject(r.parent);
    const long child = s.FindObject(r.child);
    if (parent < 0 || child < 0) continue;
    StructureRelation sr;
    sr.typeInfo = TypeOf(s.relationTypes_, relationTypes, r.type, "reltypes/");
    sr.physicalId = std::move(r.physicalId);
    sr.type = std::move(r.type);
    sr.name = std::move(r.name);
    sr.attributes = std::move(r.attributes);
    sr.parent = static_cast<std::uint32_t>(parent);
    sr.child = static_cast<std::uint32_t>(child);
    const auto index = static_cast<std::uint32_t>(s.relations_.size());
    s.relationIndex_.emplace(sr.physicalId, index);
    s.objects_[sr.parent].relations.push_back(index);
    s.relations_.push_back(std::move(sr));
  }
  return s;
}

long Structure::FindObject(std::string_view physicalId) const {
  auto it = objectIndex_.find(std::string(physicalId));
  return it == objectIndex_.end() ? -1 : static_cast<long>(it->second);
}

long Structure::FindRelation(std::string_view physicalId) const {
  auto it = relationIndex_.find(std::string(physicalId));
  return it == relationIndex_.end() ? -1 : static_cast<long>(it->second);
}

Subject Structure::SubjectOf(const StructureObject& o) {
  return Subject{o.physicalId, o.type, o.name, &o.typeInfo->taxonomies, &o.attributes};
}

Subject Structure::SubjectOf(const StructureRelation& r) {
  return Subject{r.physicalId, r.type, r.name, &r.typeInfo->taxonomies, &r.attributes};
}

}  // namespace refserver
