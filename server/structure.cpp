#include "server/structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "server/utf8.h"

namespace refserver {

// Blocks of text, each entry an identifier and a name, each preceded by its length. A block is
// never moved once made, so that loading never copies what it already holds; an entry's place
// is its block in the upper half and its offset in the lower.
class Structure::Texts {
 public:
  static constexpr std::size_t kBlock = std::size_t{64} << 20;

  std::uint64_t Add(std::string_view id, std::string_view name) {
    const std::size_t need = 20 + id.size() + name.size();
    if (blocks_.empty() || used_ + need > capacity_) {
      capacity_ = std::max(kBlock, need);
      blocks_.push_back(std::make_unique<char[]>(capacity_));
      used_ = 0;
    }
    const std::uint64_t at = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | used_;
    char* p = blocks_.back().get() + used_;
    p = Put(p, id);
    p = Put(p, name);
    used_ = static_cast<std::size_t>(p - blocks_.back().get());
    bytes_ += need;
    return at;
  }

  // The identifier at `at`; `name` then receives the name.
  std::string_view Get(std::uint64_t at, std::string_view* name) const {
    const char* p = blocks_[at >> 32].get() + (at & 0xFFFFFFFFu);
    const std::string_view id = Take(p);
    if (name) *name = Take(p);
    return id;
  }

  std::size_t Bytes() const { return blocks_.size() * kBlock; }

 private:
  static char* Put(char* p, std::string_view text) {
    std::uint64_t n = text.size();
    while (n >= 0x80) {
      *p++ = static_cast<char>(n | 0x80);
      n >>= 7;
    }
    *p++ = static_cast<char>(n);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  static std::string_view Take(const char*& p) {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*p++);
      n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
    const std::string_view text(p, n);
    p += n;
    return text;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
};

namespace {

// A slot of the index: the upper half of the identifier's hash, then the item's index plus one
// (0: an empty slot). The hash in the slot spares reading the item for most other identifiers.
std::uint64_t Slot(std::size_t hash, std::uint32_t index) {
  return (static_cast<std::uint64_t>(hash >> 32) << 32) | (index + 1u);
}

std::size_t HashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

// An open-addressing hash table of `count` indices, at most three quarters full.
void BuildIndex(std::vector<std::uint64_t>& slots, std::size_t count,
                const std::function<std::string_view(std::uint32_t)>& idOf) {
  std::size_t size = 16;
  while (size * 3 < count * 4) size *= 2;
  slots.assign(size, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t hash = HashOf(idOf(i));
    std::size_t slot = hash & (size - 1);
    while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
    slots[slot] = Slot(hash, i);
  }
}

template <typename IdOf>
long FindById(const std::vector<std::uint64_t>& slots, std::string_view id, const IdOf& idOf) {
  if (slots.empty()) return -1;
  const std::size_t mask = slots.size() - 1;
  const std::size_t hash = HashOf(id);
  const std::uint64_t upper = Slot(hash, 0) >> 32;
  for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (slots[slot] >> 32 != upper) continue;
    const auto index = static_cast<std::uint32_t>(slots[slot]) - 1u;
    if (idOf(index) == id) return static_cast<long>(index);
  }
  return -1;
}

// The text as stored when it is valid UTF-8, else in `repaired`.
std::string_view Valid(std::string_view text, std::string& repaired) {
  if (IsValidUtf8(text)) return text;
  repaired = ValidUtf8(text);
  return repaired;
}

}  // namespace

class Structure::Loader {
 public:
  Loader(Structure& s, Database& db) : s_(s), db_(db) {}

  void Run() {
    objectTypeRecords_ = db_.ObjectTypes();
    relationTypeRecords_ = db_.RelationTypes();
    const std::vector<Attribute>* none = &*s_.attributeSet_.insert(std::vector<Attribute>{}).first;
    s_.attributeLists_.push_back(none);
    numbers_.emplace(none, 0);
    LoadObjects();
    LoadRelations();
    LoadAttributes();
  }

 private:
  using TypeIndex = std::map<std::string, std::uint16_t, std::less<>>;

  static std::uint16_t TypeNumber(std::vector<TypeInfo>& types, TypeIndex& index,
                                  const std::vector<TypeRecord>& records, std::string_view type,
                                  const std::string& prefix) {
    auto found = index.find(type);
    if (found != index.end()) return found->second;
    TypeInfo info;
    std::string repaired;
    info.name = std::string(Valid(type, repaired));
    std::string current(type);
    // A type missing from the hierarchy stands alone; a loop in the hierarchy ends the chain.
    while (!current.empty() && std::find(info.taxonomies.begin(), info.taxonomies.end(),
                                         prefix + current) == info.taxonomies.end()) {
      info.taxonomies.push_back(ValidUtf8(prefix + current));
      info.globalType = ValidUtf8(current);
      auto it = std::find_if(records.begin(), records.end(),
                             [&current](const TypeRecord& r) { return r.name == current; });
      current = it == records.end() ? std::string() : it->parent;
    }
    if (types.size() > 0xFFFF) throw DatabaseError("more than 65536 types");
    const auto number = static_cast<std::uint16_t>(types.size());
    types.push_back(std::move(info));
    index.emplace(std::string(type), number);
    return number;
  }

  void LoadObjects() {
    std::string repairedId, repairedName;
    db_.EachObject([&](std::string_view id, std::string_view type, std::string_view name) {
      ObjectEntry o;
      o.text = s_.texts_->Add(Valid(id, repairedId), Valid(name, repairedName));
      o.type = TypeNumber(s_.objectTypes_, objectTypes_, objectTypeRecords_, type, "types/");
      s_.objects_.push_back(o);
    });
    s_.objects_.shrink_to_fit();
    BuildIndex(s_.objectIndex_, s_.objects_.size(),
               [this](std::uint32_t i) { return s_.ObjectId(i); });
  }

  // Relations usually come in the order they were written: each between objects written just
  // before it, or next to objects that the last relations named. Those are found without the
  // index, whose lookups each miss the caches on a large structure.
  long Locate(std::string_view id) {
    for (const long recent : recent_) {
      for (long i = recent; i <= recent + 3; ++i) {
        if (i >= 0 && static_cast<std::size_t>(i) < s_.objects_.size() &&
            s_.ObjectId(static_cast<std::uint32_t>(i)) == id) {
          return Remember(i);
        }
      }
    }
    const long found = s_.FindObject(id);
    return found < 0 ? found : Remember(found);
  }
  long Remember(long index) {
    if (std::find(recent_.begin(), recent_.end(), index) == recent_.end()) {
      recent_[nextRecent_++ % recent_.size()] = index;
    }
    return index;
  }

  void LoadRelations() {
    std::vector<std::uint32_t>& count = s_.belowStart_;
    count.assign(s_.objects_.size() + 1, 0);
    std::string repairedId, repairedName;
    db_.EachRelation([&](std::string_view id, std::string_view type, std::string_view name,
                         std::string_view parentId, std::string_view childId) {
      const long parent = Locate(parentId);
      const long child = Locate(childId);
      if (parent < 0 || child < 0) return;
      RelationEntry r;
      r.text = s_.texts_->Add(Valid(id, repairedId), Valid(name, repairedName));
      r.type =
          TypeNumber(s_.relationTypes_, relationTypes_, relationTypeRecords_, type, "reltypes/");
      r.parent = static_cast<std::uint32_t>(parent);
      r.child = static_cast<std::uint32_t>(child);
      ++count[r.parent + 1];
      s_.relations_.push_back(r);
    });
    s_.relations_.shrink_to_fit();
    BuildIndex(s_.relationIndex_, s_.relations_.size(),
               [this](std::uint32_t i) { return s_.RelationId(i); });

    // The relations below each object, in the order they were added.
    for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    s_.below_.resize(s_.relations_.size());
    std::vector<std::uint32_t> next(count.begin(), count.end() - 1);
    for (std::uint32_t r = 0; r < s_.relations_.size(); ++r) {
      s_.below_[next[s_.relations_[r].parent]++] = r;
    }
  }

  // The rows of one owner usually follow each other, in the order of the owners: their list is
  // kept once they end, and the owner is looked for next to the last one first. An owner met
  // again later has its list extended.
  void LoadAttributes() {
    std::string owner;
    std::vector<Attribute> list;
    std::vector<Attribute> lastList;  // the last list kept, and its number
    std::uint32_t lastNumber = 0;
    auto intern = [&](std::vector<Attribute> all) -> std::uint32_t {
      if (all == lastList) return lastNumber;
      const auto [it, made] = s_.attributeSet_.insert(all);
      std::uint32_t number = 0;
      if (made) {
        number = static_cast<std::uint32_t>(s_.attributeLists_.size());
        s_.attributeLists_.push_back(&*it);
        numbers_.emplace(&*it, number);
      } else {
        number = numbers_.at(&*it);
      }
      lastList = std::move(all);
      lastNumber = number;
      return number;
    };
    auto flush = [&] {
      if (owner.empty() && list.empty()) return;
      std::uint32_t* target = nullptr;
      if (const long o = Locate(owner); o >= 0) {
        target = &s_.objects_[static_cast<std::size_t>(o)].attributes;
      } else if (const long r = s_.FindRelation(owner); r >= 0) {
        target = &s_.relations_[static_cast<std::size_t>(r)].attributes;
      }
      if (target) {
        std::vector<Attribute> all = *s_.attributeLists_[*target];
        all.insert(all.end(), std::make_move_iterator(list.begin()),
                   std::make_move_iterator(list.end()));
        *target = intern(std::move(all));
      }
      list.clear();
    };
    std::string repairedName, repairedValue;
    db_.EachAttribute(
        [&](std::string_view rowOwner, std::string_view name, std::string_view value) {
          if (rowOwner != owner) {
            flush();
            owner = rowOwner;
          }
          list.emplace_back(std::string(Valid(name, repairedName)),
                            std::string(Valid(value, repairedValue)));
        });
    flush();
  }

  Structure& s_;
  Database& db_;
  std::vector<TypeRecord> objectTypeRecords_, relationTypeRecords_;
  TypeIndex objectTypes_, relationTypes_;
  std::map<const std::vector<Attribute>*, std::uint32_t> numbers_;
  std::array<long, 4> recent_{-1, -1, -1, -1};  // objects found last
  std::size_t nextRecent_ = 0;
};

Structure::Structure() : texts_(std::make_unique<Texts>()) {}
Structure::~Structure() = default;
Structure::Structure(Structure&&) noexcept = default;
Structure& Structure::operator=(Structure&&) noexcept = default;

Structure Structure::Load(Database& db) {
  Structure s;
  Loader(s, db).Run();
  return s;
}

std::string_view Structure::IdAt(std::uint64_t text) const { return texts_->Get(text, nullptr); }

std::string_view Structure::NameAt(std::uint64_t text) const {
  std::string_view name;
  texts_->Get(text, &name);
  return name;
}

StructureObject Structure::Make(std::size_t i, StructureObject*) const {
  const ObjectEntry& e = objects_[i];
  StructureObject o;
  o.physicalId = texts_->Get(e.text, &o.name);
  o.typeInfo = &objectTypes_[e.type];
  o.type = o.typeInfo->name;
  o.attributes = attributeLists_[e.attributes];
  o.relations = Below(static_cast<std::uint32_t>(i));
  return o;
}

StructureRelation Structure::Make(std::size_t i, StructureRelation*) const {
  const RelationEntry& e = relations_[i];
  StructureRelation r;
  r.physicalId = texts_->Get(e.text, &r.name);
  r.typeInfo = &relationTypes_[e.type];
  r.type = r.typeInfo->name;
  r.attributes = attributeLists_[e.attributes];
  r.parent = e.parent;
  r.child = e.child;
  return r;
}

long Structure::FindObject(std::string_view physicalId) const {
  return FindById(objectIndex_, physicalId, [this](std::uint32_t i) { return ObjectId(i); });
}

long Structure::FindRelation(std::string_view physicalId) const {
  return FindById(relationIndex_, physicalId, [this](std::uint32_t i) { return RelationId(i); });
}

std::size_t Structure::MemoryBytes() const {
  return texts_->Bytes() + objects_.capacity() * sizeof(ObjectEntry) +
         relations_.capacity() * sizeof(RelationEntry) +
         (belowStart_.capacity() + below_.capacity()) * sizeof(std::uint32_t) +
         (objectIndex_.capacity() + relationIndex_.capacity()) * sizeof(std::uint64_t);
}

Subject Structure::SubjectOf(const StructureObject& o) {
  return Subject{o.physicalId, o.type, o.name, &o.typeInfo->taxonomies, o.attributes};
}

Subject Structure::SubjectOf(const StructureRelation& r) {
  return Subject{r.physicalId, r.type, r.name, &r.typeInfo->taxonomies, r.attributes};
}

}  // namespace refserver
