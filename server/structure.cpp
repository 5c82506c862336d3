#include "server/structure.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace refserver {

namespace {

// A slot of the index: the upper half of the identifier's hash, then the item's index plus one
// (0: an empty slot). The hash in the slot spares reading the item for most other identifiers.
std::uint64_t Slot(std::size_t hash, std::uint32_t index) {
  return (static_cast<std::uint64_t>(hash >> 32) << 32) | (index + 1u);
}

// An open-addressing hash table of indices into `items`, at most half full.
template <typename Item>
void BuildIndex(std::vector<std::uint64_t>& slots, const std::vector<Item>& items) {
  std::size_t size = 16;
  while (size < items.size() * 2) size *= 2;
  slots.assign(size, 0);
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    const std::size_t hash = std::hash<std::string_view>{}(items[i].physicalId);
    std::size_t slot = hash & (size - 1);
    while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
    slots[slot] = Slot(hash, i);
  }
}

template <typename Item>
long FindById(const std::vector<std::uint64_t>& slots, const std::vector<Item>& items,
              std::string_view id) {
  if (slots.empty()) return -1;
  const std::size_t mask = slots.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(id);
  const std::uint64_t upper = Slot(hash, 0) >> 32;
  for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (slots[slot] >> 32 != upper) continue;
    const auto index = static_cast<std::uint32_t>(slots[slot]) - 1u;
    if (items[index].physicalId == id) return static_cast<long>(index);
  }
  return -1;
}

}  // namespace

const TypeInfo* Structure::TypeOf(TypeMap& types, const std::vector<TypeRecord>& records,
                                  std::string_view type, const std::string& prefix) {
  auto found = types.find(type);
  if (found != types.end()) return &found->second;
  TypeInfo info;
  std::string current(type);
  // A type missing from the hierarchy stands alone; a loop in the hierarchy ends the chain.
  while (!current.empty() && std::find(info.taxonomies.begin(), info.taxonomies.end(),
                                       prefix + current) == info.taxonomies.end()) {
    info.taxonomies.push_back(prefix + current);
    info.globalType = current;
    auto it = std::find_if(records.begin(), records.end(),
                           [&current](const TypeRecord& r) { return r.name == current; });
    current = it == records.end() ? std::string() : it->parent;
  }
  return &types.emplace(std::string(type), std::move(info)).first->second;
}

const std::vector<Attribute>* Structure::Intern(std::vector<Attribute> attributes) {
  return &*attributeLists_.insert(std::move(attributes)).first;
}

Structure Structure::Load(Database& db) {
  Structure s;
  const std::vector<TypeRecord> objectTypes = db.ObjectTypes();
  const std::vector<TypeRecord> relationTypes = db.RelationTypes();
  const std::vector<Attribute>* none = s.Intern({});

  db.EachObject([&](std::string_view id, std::string_view type, std::string_view name) {
    StructureObject o;
    o.physicalId = id;
    o.type = type;
    o.name = name;
    o.attributes = none;
    o.typeInfo = TypeOf(s.objectTypes_, objectTypes, type, "types/");
    s.objects_.push_back(std::move(o));
  });
  s.objects_.shrink_to_fit();
  BuildIndex(s.objectIndex_, s.objects_);

  std::vector<std::uint32_t> belowCount(s.objects_.size() + 1);
  db.EachRelation([&](std::string_view id, std::string_view type, std::string_view name,
                      std::string_view parentId, std::string_view childId) {
    const long parent = s.FindObject(parentId);
    const long child = s.FindObject(childId);
    if (parent < 0 || child < 0) return;
    StructureRelation r;
    r.physicalId = id;
    r.type = type;
    r.name = name;
    r.attributes = none;
    r.typeInfo = TypeOf(s.relationTypes_, relationTypes, type, "reltypes/");
    r.parent = static_cast<std::uint32_t>(parent);
    r.child = static_cast<std::uint32_t>(child);
    ++belowCount[r.parent + 1];
    s.relations_.push_back(std::move(r));
  });
  s.relations_.shrink_to_fit();
  BuildIndex(s.relationIndex_, s.relations_);

  // The relations below each object, in the order they were added.
  for (std::size_t i = 1; i < belowCount.size(); ++i) belowCount[i] += belowCount[i - 1];
  s.below_.resize(s.relations_.size());
  std::vector<std::uint32_t> next(belowCount.begin(), belowCount.end() - 1);
  for (std::uint32_t r = 0; r < s.relations_.size(); ++r) {
    s.below_[next[s.relations_[r].parent]++] = r;
  }
  for (std::size_t o = 0; o < s.objects_.size(); ++o) {
    s.objects_[o].relations = std::span<const std::uint32_t>(s.below_.data() + belowCount[o],
                                                             belowCount[o + 1] - belowCount[o]);
  }
  s.LoadAttributes(db);
  return s;
}

// The rows of one owner usually follow each other: their list is kept once they end. An owner
// met again later has its list extended.
void Structure::LoadAttributes(Database& db) {
  std::string owner;
  std::vector<Attribute> list;
  auto flush = [this, &owner, &list] {
    if (owner.empty() && list.empty()) return;
    const std::vector<Attribute>** target = nullptr;
    if (const long o = FindObject(owner); o >= 0) {
      target = &objects_[static_cast<std::size_t>(o)].attributes;
    } else if (const long r = FindRelation(owner); r >= 0) {
      target = &relations_[static_cast<std::size_t>(r)].attributes;
    }
    if (target) {
      std::vector<Attribute> all = **target;
      all.insert(all.end(), std::make_move_iterator(list.begin()),
                 std::make_move_iterator(list.end()));
      *target = Intern(std::move(all));
    }
    list.clear();
  };
  db.EachAttribute([&](std::string_view rowOwner, std::string_view name, std::string_view value) {
    if (rowOwner != owner) {
      flush();
      owner = rowOwner;
    }
    list.emplace_back(std::string(name), std::string(value));
  });
  flush();
}

long Structure::FindObject(std::string_view physicalId) const {
  return FindById(objectIndex_, objects_, physicalId);
}

long Structure::FindRelation(std::string_view physicalId) const {
  return FindById(relationIndex_, relations_, physicalId);
}

Subject Structure::SubjectOf(const StructureObject& o) {
  return Subject{o.physicalId, o.type, o.name, &o.typeInfo->taxonomies, o.attributes};
}

Subject Structure::SubjectOf(const StructureRelation& r) {
  return Subject{r.physicalId, r.type, r.name, &r.typeInfo->taxonomies, r.attributes};
}

}  // namespace refserver
