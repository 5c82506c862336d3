#include "server/structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/text/utf8.h"

namespace refserver {

using vak_text::IsValidUtf8;
using vak_text::ValidUtf8;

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
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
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

  // Fetches ahead the texts at `at`.
  void Prefetch(std::uint64_t at) const {
    __builtin_prefetch(blocks_[at >> 32].get() + (at & 0xFFFFFFFFu));
  }

  // The identifier at `at`; `name` then receives the name.
  std::string_view Get(std::uint64_t at, std::string_view* name) const {
    const char* p = blocks_[at >> 32].get() + (at & 0xFFFFFFFFu);
    const std::string_view id = Take(p);
    if (name) *name = Take(p);
    return id;
  }

  // Takes the blocks of `other`, whose places then lie `returned << 32` further.
  std::uint64_t Take(Texts&& other) {
    const std::uint64_t base = blocks_.size();
    other.ShrinkLast();
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    bytes_ += other.bytes_;
    other.blocks_.clear();
    capacity_ = used_ = 0;  // the next entry starts a block of its own
    return base << 32;
  }

  // The last block at the size it holds: places stay as they are.
  void ShrinkLast() {
    if (blocks_.empty() || used_ == capacity_) return;
    auto exact = std::make_unique_for_overwrite<char[]>(used_);
    std::memcpy(exact.get(), blocks_.back().get(), used_);
    blocks_.back() = std::move(exact);
    capacity_ = used_;
  }

  std::size_t Bytes() const { return bytes_; }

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

// An open-addressing hash table of `count` indices, at most three quarters full. The slots of a
// group of identifiers are fetched ahead together, so that their cache misses overlap.
void BuildIndex(std::vector<std::uint64_t>& slots, std::size_t count,
                const std::function<std::string_view(std::uint32_t)>& idOf) {
  std::size_t size = 16;
  while (size * 3 < count * 4) size *= 2;
  slots.assign(size, 0);
  constexpr std::uint32_t kGroup = 32;
  std::size_t hashes[kGroup];
  for (std::uint32_t first = 0; first < count; first += kGroup) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kGroup, count - first));
    for (std::uint32_t k = 0; k < n; ++k) {
      hashes[k] = HashOf(idOf(first + k));
      __builtin_prefetch(&slots[hashes[k] & (size - 1)], 1);
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      std::size_t slot = hashes[k] & (size - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
      slots[slot] = Slot(hashes[k], first + k);
    }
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

// The objects found last, and their neighbours: rows usually name objects written just before
// them, or next to those that the last rows named. Those are found without the index, whose
// lookups each miss the caches on a large structure.
class Nearby {
 public:
  explicit Nearby(const Structure& s) : s_(s) {}
  long Locate(std::string_view id) {
    const auto count = static_cast<long>(s_.ObjectCount());
    for (const long recent : recent_) {
      for (long i = std::max(recent, 0L); i <= recent + 3 && i < count; ++i) {
        if (s_.ObjectId(static_cast<std::uint32_t>(i)) == id) return Remember(i);
      }
    }
    const long found = s_.FindObject(id);
    return found < 0 ? found : Remember(found);
  }

 private:
  long Remember(long index) {
    if (std::find(recent_.begin(), recent_.end(), index) == recent_.end()) {
      recent_[next_++ % recent_.size()] = index;
    }
    return index;
  }
  const Structure& s_;
  std::array<long, 4> recent_{-1, -1, -1, -1};
  std::size_t next_ = 0;
};

// Runs `work(k)` for k below `n` on threads of their own and waits; the first error is thrown.
void OnThreads(std::size_t n, const std::function<void(std::size_t)>& work) {
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < n; ++k) {
    threads.emplace_back([&, k] {
      try {
        work(k);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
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
    // The attributes of objects load on a thread of their own while the relations load.
    std::exception_ptr failed;
    std::thread attributes([this, &failed] {
      try {
        LoadAttributes();
      } catch (...) {
        failed = std::current_exception();
      }
    });
    try {
      LoadRelations();
    } catch (...) {
      attributes.join();
      throw;
    }
    attributes.join();
    if (failed) std::rethrow_exception(failed);
    AttachDeferred();
  }

 private:
  using TypeIndex = std::map<std::string, std::uint16_t, std::less<>>;

  // Types by number, shared by the reading threads; each keeps the types it met last.
  class Types {
   public:
    Types(std::vector<TypeInfo>& types, const std::vector<TypeRecord>& records, std::string prefix)
        : types_(types), records_(records), prefix_(std::move(prefix)) {}
    class Cache {
     public:
      explicit Cache(Types& types) : types_(types) {}
      std::uint16_t operator()(std::string_view type) {
        for (const auto& [name, number] : known_) {
          if (name == type) return number;
        }
        const std::uint16_t number = types_.Number(type);
        known_.emplace_back(std::string(type), number);
        return number;
      }

     private:
      Types& types_;
      std::vector<std::pair<std::string, std::uint16_t>> known_;
    };

   private:
    std::uint16_t Number(std::string_view type) {
      std::lock_guard lock(mutex_);
      auto found = index_.find(type);
      if (found != index_.end()) return found->second;
      TypeInfo info;
      std::string repaired;
      info.name = std::string(Valid(type, repaired));
      std::string current(type);
      // A type missing from the hierarchy stands alone; a loop in the hierarchy ends the chain.
      while (!current.empty() && std::find(info.taxonomies.begin(), info.taxonomies.end(),
                                           prefix_ + current) == info.taxonomies.end()) {
        info.taxonomies.push_back(ValidUtf8(prefix_ + current));
        info.globalType = ValidUtf8(current);
        auto it = std::find_if(records_.begin(), records_.end(),
                               [&current](const TypeRecord& r) { return r.name == current; });
        current = it == records_.end() ? std::string() : it->parent;
      }
      if (types_.size() > 0xFFFF) throw DatabaseError("more than 65536 types");
      const auto number = static_cast<std::uint16_t>(types_.size());
      types_.push_back(std::move(info));
      index_.emplace(std::string(type), number);
      return number;
    }

    std::vector<TypeInfo>& types_;
    const std::vector<TypeRecord>& records_;
    const std::string prefix_;
    TypeIndex index_;
    std::mutex mutex_;
  };

  // What one thread read of a table: its rows in order, their texts in blocks of its own.
  template <typename Entry>
  struct Part {
    std::vector<Entry> entries;
    Texts texts;
  };

  // The table's rows split in ranges of row numbers, one per thread: a large table is read on
  // several connections at once, a small one on the database's own.
  template <typename Entry, typename ReadRange>
  void ReadInParts(std::string_view table, std::vector<Entry>& into, Texts& texts,
                   const ReadRange& read) {
    const Database::RowRange rows = db_.Rows(table);
    const long long span = rows.last - rows.first + 1;
    constexpr long long kSmall = 4096;
    const std::size_t threads =
        span < kSmall ? 1
                      : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kThreads);
    std::vector<Part<Entry>> parts(threads);
    auto range = [&](std::size_t k) {
      const long long step =
          (span + static_cast<long long>(threads) - 1) / static_cast<long long>(threads);
      const long long first = rows.first + step * static_cast<long long>(k);
      return Database::RowRange{first, std::min(rows.last, first + step - 1)};
    };
    for (std::size_t k = 0; k < threads; ++k) {
      const Database::RowRange r = range(k);
      parts[k].entries.reserve(static_cast<std::size_t>(std::max(0LL, r.last - r.first + 1)));
    }
    if (threads == 1) {
      if (span > 0) read(db_, range(0), parts[0]);
    } else {
      OnThreads(threads, [&](std::size_t k) {
        Database reader(db_.Path(), Database::Mode::kExisting);
        read(reader, range(k), parts[k]);
      });
    }
    std::size_t total = 0;
    for (const auto& part : parts) total += part.entries.size();
    into.reserve(total);
    for (auto& part : parts) {
      const std::uint64_t base = texts.Take(std::move(part.texts));
      for (Entry e : part.entries) {
        e.text += base;
        into.push_back(e);
      }
      part.entries = {};
    }
  }

  void LoadObjects() {
    Types types(s_.objectTypes_, objectTypeRecords_, "types/");
    ReadInParts("objects", s_.objects_, *s_.texts_,
                [&](Database& db, Database::RowRange range, Part<ObjectEntry>& part) {
                  typename Types::Cache type(types);
                  std::string repairedId, repairedName;
                  db.EachObject(range, [&](std::string_view id, std::string_view typeName,
                                           std::string_view name) {
                    ObjectEntry o;
                    o.text = part.texts.Add(Valid(id, repairedId), Valid(name, repairedName));
                    o.type = type(typeName);
                    part.entries.push_back(o);
                  });
                });
    BuildIndex(s_.objectIndex_, s_.objects_.size(),
               [this](std::uint32_t i) { return s_.ObjectId(i); });
  }

  void LoadRelations() {
    Types types(s_.relationTypes_, relationTypeRecords_, "reltypes/");
    // Their texts apart from those of the objects, which the attributes' thread reads meanwhile.
    ReadInParts("relations", s_.relations_, *s_.relationTexts_,
                [&](Database& db, Database::RowRange range, Part<RelationEntry>& part) {
                  typename Types::Cache type(types);
                  Nearby nearby(s_);
                  std::string repairedId, repairedName;
                  db.EachRelation(range, [&](std::string_view id, std::string_view typeName,
                                             std::string_view name, std::string_view parentId,
                                             std::string_view childId) {
                    const long parent = nearby.Locate(parentId);
                    const long child = nearby.Locate(childId);
                    if (parent < 0 || child < 0) return;
                    RelationEntry r;
                    r.text = part.texts.Add(Valid(id, repairedId), Valid(name, repairedName));
                    r.type = type(typeName);
                    r.parent = static_cast<std::uint32_t>(parent);
                    r.child = static_cast<std::uint32_t>(child);
                    part.entries.push_back(r);
                  });
                });
    BuildIndex(s_.relationIndex_, s_.relations_.size(),
               [this](std::uint32_t i) { return s_.RelationId(i); });

    // The relations below each object, in the order they were added.
    std::vector<std::uint32_t>& count = s_.belowStart_;
    count.assign(s_.objects_.size() + 1, 0);
    for (const RelationEntry& r : s_.relations_) ++count[r.parent + 1];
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
  // Runs while the relations load: rows of owners that are not objects wait in deferred_ until
  // the relations are there (AttachDeferred).
  void LoadAttributes() {
    std::string owner;
    std::vector<Attribute> list;
    Nearby nearby(s_);
    auto flush = [&] {
      if (owner.empty() && list.empty()) return;
      if (const long o = nearby.Locate(owner); o >= 0) {
        Extend(s_.objects_[static_cast<std::size_t>(o)].attributes, std::move(list));
      } else {
        deferred_.emplace_back(owner, std::move(list));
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

  void AttachDeferred() {
    for (auto& [owner, list] : deferred_) {
      if (const long r = s_.FindRelation(owner); r >= 0) {
        Extend(s_.relations_[static_cast<std::size_t>(r)].attributes, std::move(list));
      }
    }
    deferred_.clear();
  }

  // The owner's list of attributes, `target`, with `more` after what it holds.
  void Extend(std::uint32_t& target, std::vector<Attribute> more) {
    std::vector<Attribute> all = *s_.attributeLists_[target];
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
    if (all == lastList_) {
      target = lastNumber_;
      return;
    }
    const auto [it, made] = s_.attributeSet_.insert(all);
    std::uint32_t number = 0;
    if (made) {
      number = static_cast<std::uint32_t>(s_.attributeLists_.size());
      s_.attributeLists_.push_back(&*it);
      numbers_.emplace(&*it, number);
    } else {
      number = numbers_.at(&*it);
    }
    lastList_ = std::move(all);
    lastNumber_ = number;
    target = number;
  }

  Structure& s_;
  Database& db_;
  std::vector<TypeRecord> objectTypeRecords_, relationTypeRecords_;
  std::map<const std::vector<Attribute>*, std::uint32_t> numbers_;
  std::vector<Attribute> lastList_;  // the list kept last, and its number
  std::uint32_t lastNumber_ = 0;
  std::vector<std::pair<std::string, std::vector<Attribute>>> deferred_;
  static constexpr std::size_t kThreads = 4;
};

Structure::Structure()
    : texts_(std::make_unique<Texts>()), relationTexts_(std::make_unique<Texts>()) {}
Structure::~Structure() = default;
Structure::Structure(Structure&&) noexcept = default;
Structure& Structure::operator=(Structure&&) noexcept = default;

Structure Structure::Load(Database& db) {
  Structure s;
  Loader(s, db).Run();
  return s;
}

std::string_view Structure::IdAt(std::uint64_t text) const { return texts_->Get(text, nullptr); }

std::string_view Structure::RelationIdAt(std::uint64_t text) const {
  return relationTexts_->Get(text, nullptr);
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
  r.physicalId = relationTexts_->Get(e.text, &r.name);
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

void Structure::FindObjects(const std::string_view* ids, std::size_t count, long* found) const {
  count = std::min(count, kFindGroup);
  if (objectIndex_.empty()) {
    std::fill(found, found + count, -1L);
    return;
  }
  // The slot of each, then the entry and the texts of its first candidate, then the lookups.
  const std::size_t mask = objectIndex_.size() - 1;
  std::size_t hashes[kFindGroup];
  for (std::size_t k = 0; k < count; ++k) {
    hashes[k] = HashOf(ids[k]);
    __builtin_prefetch(&objectIndex_[hashes[k] & mask]);
  }
  std::uint32_t candidates[kFindGroup];
  for (std::size_t k = 0; k < count; ++k) {
    candidates[k] = 0xFFFFFFFFu;
    const std::uint64_t upper = Slot(hashes[k], 0) >> 32;
    for (std::size_t slot = hashes[k] & mask; objectIndex_[slot] != 0; slot = (slot + 1) & mask) {
      if (objectIndex_[slot] >> 32 != upper) continue;
      candidates[k] = static_cast<std::uint32_t>(objectIndex_[slot]) - 1u;
      __builtin_prefetch(&objects_[candidates[k]]);
      break;
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (candidates[k] != 0xFFFFFFFFu) texts_->Prefetch(objects_[candidates[k]].text);
  }
  for (std::size_t k = 0; k < count; ++k) found[k] = FindObject(ids[k]);
}

long Structure::FindRelation(std::string_view physicalId) const {
  return FindById(relationIndex_, physicalId, [this](std::uint32_t i) { return RelationId(i); });
}

std::size_t Structure::MemoryBytes() const {
  return texts_->Bytes() + relationTexts_->Bytes() + objects_.capacity() * sizeof(ObjectEntry) +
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
