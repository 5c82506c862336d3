// Lists (1-based), arrays and hash collections of the platform.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/data/plmid.h"
#include "platform/data/pod_array.h"
#include "platform/data/result.h"
#include "platform/data/strings.h"

// A list that keeps the order of insertion, indexed from 1.
template <class T>
class VakListVal {
 public:
  VakListVal() = default;
  int Append(const T& value) {
    items_.push_back(value);
    return VAK_S_OK;
  }
  int Append(T&& value) {
    items_.push_back(std::move(value));
    return VAK_S_OK;
  }
  int Size() const { return static_cast<int>(items_.size()); }
  // Element i, 1 <= i <= Size().
  const T& operator[](int i) const {
    assert(i >= 1 && i <= Size());
    return items_[static_cast<std::size_t>(i - 1)];
  }
  T& operator[](int i) {
    assert(i >= 1 && i <= Size());
    return items_[static_cast<std::size_t>(i - 1)];
  }
  // `memoryHandling` is accepted for the platform's signature; the elements are always released.
  int RemoveAll(int memoryHandling = 1) {
    (void)memoryHandling;
    items_.clear();
    return VAK_S_OK;
  }
  void Reserve(int n) { items_.reserve(static_cast<std::size_t>(n)); }
  bool operator==(const VakListVal& other) const = default;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  std::vector<T> items_;
};

template <class T>
class VakOmxArray;

namespace vak_detail {

// Identifier lists held as handles: 32-bit positions in one table of identifiers. The paths of a
// large answer name the same few million objects again and again, each element costing four
// bytes rather than an identifier of its own.
struct PathStore {
  static constexpr std::size_t kMaxIds = 0xFFFFFFFFU;
  std::vector<VakPLMID> ids;        // what the handles name
  PodArray<std::uint32_t> handles;  // the elements of every path, one path after another
  PodArray<std::uint64_t> ends;     // ends[p]: the number of handles of paths 0 to p
  std::size_t Begin(std::size_t p) const { return p == 0 ? 0 : ends[p - 1]; }
};

// A forward iterator over the elements of a container by position, from 0: `element` gives each,
// a reference to it or a value made on the fly.
template <class Container, class Value, class Reference,
          Reference (Container::*element)(std::size_t) const>
class PositionIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<std::is_reference_v<Reference>, const Value*, void>;
  using reference = Reference;
  PositionIterator() = default;
  PositionIterator(const Container* container, std::size_t at) : container_(container), at_(at) {}
  reference operator*() const { return (container_->*element)(at_); }
  pointer operator->() const requires std::is_reference_v<Reference> {
    return &(container_->*element)(at_);
  }
  PositionIterator& operator++() {
    ++at_;
    return *this;
  }
  PositionIterator operator++(int) {
    PositionIterator before = *this;
    ++at_;
    return before;
  }
  bool operator==(const PositionIterator& other) const { return at_ == other.at_; }
  bool operator!=(const PositionIterator& other) const { return at_ != other.at_; }

 private:
  const Container* container_ = nullptr;
  std::size_t at_ = 0;
};

}  // namespace vak_detail

// The list of identifiers. It either holds its elements or is one path of an array of paths,
// sharing that array's handles (what the array's element access gives, read-only and cheap); the
// first change of such a list gives it elements of its own.
template <>
class VakListVal<VakPLMID> {
 public:
  VakListVal() = default;
  int Append(const VakPLMID& value) {
    Own().push_back(value);
    return VAK_S_OK;
  }
  int Append(VakPLMID&& value) {
    Own().push_back(std::move(value));
    return VAK_S_OK;
  }
  int Size() const { return static_cast<int>(Count()); }
  // Element i, 1 <= i <= Size().
  const VakPLMID& operator[](int i) const {
    assert(i >= 1 && i <= Size());
    return At(static_cast<std::size_t>(i - 1));
  }
  VakPLMID& operator[](int i) {
    assert(i >= 1 && i <= Size());
    return Own()[static_cast<std::size_t>(i - 1)];
  }
  // `memoryHandling` is accepted for the platform's signature; the elements are always released.
  int RemoveAll(int memoryHandling = 1) {
    (void)memoryHandling;
    items_.clear();
    store_.reset();
    from_ = count_ = 0;
    return VAK_S_OK;
  }
  void Reserve(int n) { Own().reserve(static_cast<std::size_t>(n)); }
  bool operator==(const VakListVal& other) const {
    if (Count() != other.Count()) return false;
    for (std::size_t k = 0; k < Count(); ++k) {
      if (!(At(k) == other.At(k))) return false;
    }
    return true;
  }

 private:
  friend class VakOmxArray<VakListVal<VakPLMID>>;
  VakListVal(std::shared_ptr<const vak_detail::PathStore> store, std::size_t from,
             std::size_t count)
      : store_(std::move(store)), from_(from), count_(count) {}

  std::size_t Count() const { return store_ ? count_ : items_.size(); }
  const VakPLMID& At(std::size_t k) const {
    return store_ ? store_->ids[store_->handles[from_ + k]] : items_[k];
  }

 public:
  using const_iterator =
      vak_detail::PositionIterator<VakListVal, VakPLMID, const VakPLMID&, &VakListVal::At>;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, Count()); }

 private:
  std::vector<VakPLMID>& Own() {
    if (store_) {
      std::vector<VakPLMID> items;
      items.reserve(count_);
      for (std::size_t k = 0; k < count_; ++k) items.push_back(At(k));
      items_ = std::move(items);
      store_.reset();
      from_ = count_ = 0;
    }
    return items_;
  }

  std::vector<VakPLMID> items_;
  std::shared_ptr<const vak_detail::PathStore> store_;  // set: a path of an array
  std::size_t from_ = 0;
  std::size_t count_ = 0;
};

using VakListValVakPLMID = VakListVal<VakPLMID>;
using VakListValVakUnicodeString = VakListVal<VakUnicodeString>;

// An array of values, indexed from 1.
template <class T>
class VakOmxArray : public VakListVal<T> {};

// The array of identifier lists (the paths). Its elements are read as lists that share the
// array's handles; Append copies a list in. Copies of the array share their content until one
// of them changes.
template <>
class VakOmxArray<VakListValVakPLMID> {
 public:
  int Append(const VakListValVakPLMID& path) {
    vak_detail::PathStore& s = Unique();
    const std::size_t n = path.Count();
    if (s.ids.size() + n > vak_detail::PathStore::kMaxIds) throw std::length_error("paths");
    s.handles.reserve(s.handles.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
      s.handles.push_back(static_cast<std::uint32_t>(s.ids.size()));
      s.ids.push_back(path.At(k));
    }
    s.ends.push_back(s.handles.size());
    return VAK_S_OK;
  }
  int Size() const { return store_ ? static_cast<int>(store_->ends.size()) : 0; }
  // Path i, 1 <= i <= Size().
  VakListValVakPLMID operator[](int i) const {
    assert(i >= 1 && i <= Size());
    return Path(static_cast<std::size_t>(i - 1));
  }
  int RemoveAll(int memoryHandling = 1) {
    (void)memoryHandling;
    store_.reset();
    return VAK_S_OK;
  }
  void Reserve(int n) {
    if (n > 0) Unique().ends.reserve(static_cast<std::size_t>(n));
  }
  bool operator==(const VakOmxArray& other) const {
    if (Size() != other.Size()) return false;
    for (int p = 1; p <= Size(); ++p) {
      if (!((*this)[p] == other[p])) return false;
    }
    return true;
  }
  // The array as a host reads millions of paths at once: the identifiers that the elements name,
  // and every element as its position among them, path after path (path p is the elements from
  // ends[p - 1], or 0, to ends[p]). Valid while the array is not changed.
  struct Handles {
    const VakPLMID* ids = nullptr;
    std::size_t idCount = 0;
    const std::uint32_t* elements = nullptr;
    const std::uint64_t* ends = nullptr;
    std::size_t paths = 0;
  };
  Handles View() const {
    if (!store_) return {};
    return {store_->ids.data(), store_->ids.size(), store_->handles.data(), store_->ends.data(),
            store_->ends.size()};
  }

  // Appends the paths of `ends` (the running count of handles, one per path) whose elements are
  // `handles` into `ids`; the array takes all three over.
  void AppendHandles(std::vector<VakPLMID>&& ids, vak_detail::PodArray<std::uint32_t>&& handles,
                     vak_detail::PodArray<std::uint64_t>&& ends) {
    if (ends.empty()) return;
    if (!store_) {
      auto store = std::make_shared<vak_detail::PathStore>();
      store->ids = std::move(ids);
      store->handles = std::move(handles);
      store->ends = std::move(ends);
      store_ = std::move(store);
      return;
    }
    vak_detail::PathStore& s = Unique();
    if (s.ids.size() + ids.size() > vak_detail::PathStore::kMaxIds) {
      throw std::length_error("paths");
    }
    const auto offset = static_cast<std::uint32_t>(s.ids.size());
    const std::uint64_t before = s.handles.size();
    s.ids.reserve(s.ids.size() + ids.size());
    for (VakPLMID& id : ids) s.ids.push_back(std::move(id));
    s.handles.reserve(s.handles.size() + handles.size());
    for (std::size_t e = 0; e < handles.size(); ++e) s.handles.push_back(handles[e] + offset);
    s.ends.reserve(s.ends.size() + ends.size());
    for (std::size_t p = 0; p < ends.size(); ++p) s.ends.push_back(ends[p] + before);
  }

 private:
  VakListValVakPLMID Path(std::size_t p) const {
    const std::size_t from = store_->Begin(p);
    return VakListValVakPLMID(store_, from, static_cast<std::size_t>(store_->ends[p] - from));
  }

 public:
  using const_iterator = vak_detail::PositionIterator<VakOmxArray, VakListValVakPLMID,
                                                      VakListValVakPLMID, &VakOmxArray::Path>;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<std::size_t>(Size())); }

 private:
  vak_detail::PathStore& Unique() {
    if (!store_) {
      store_ = std::make_shared<vak_detail::PathStore>();
    } else if (store_.use_count() > 1) {
      store_ = std::make_shared<vak_detail::PathStore>(*store_);
    }
    return *store_;
  }

  std::shared_ptr<vak_detail::PathStore> store_;
};

// A hash map that iterates its entries in the order they were inserted. Locate, Insert and
// Remove take constant time on average (Remove amortised).
//
// The entries sit in one vector in insertion order; an open-addressing index of 64-bit slots
// (32 bits of the key's hash, the entry's position + 1) finds them, so that a lookup compares a
// key only when its hash matches and a table of a million identifiers costs no node per entry.
// A removed entry leaves its place in the vector empty, skipped by iteration, and its slot is
// filled by the ones after it (backward shift), so that no lookup passes over it; the vector is
// compacted once half of it is empty places.
template <class K, class V, class Hash = std::hash<K>>
class VakOmxOHMap {
 public:
  using Entry = std::pair<K, V>;

  // Entries in insertion order, past the removed ones.
  template <class Map, class Item>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;
    Iterator() = default;
    Iterator(Map* map, std::size_t at) : map_(map), at_(at) { Skip(); }
    reference operator*() const { return map_->entries_[at_]; }
    pointer operator->() const { return &map_->entries_[at_]; }
    Iterator& operator++() {
      ++at_;
      Skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    void Skip() {
      if (map_->removed_ == 0) return;
      while (at_ < map_->entries_.size() && map_->gone_[at_]) ++at_;
    }
    Map* map_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = Iterator<VakOmxOHMap, Entry>;
  using const_iterator = Iterator<const VakOmxOHMap, const Entry>;

  // Inserts the key with the value; a key already present keeps its entry and value.
  // Returns 0 when inserted, 1 when the key was already there.
  int Insert(const K& key, const V& value) { return Emplace(key, value); }
  // The same, the key moved in.
  int Insert(K&& key, const V& value) { return Emplace(std::move(key), value); }
  // Inserts keys[0..count) with the value, as Insert does one by one; the slots of a group of
  // keys are fetched ahead, so that their cache misses overlap.
  void InsertMany(const K* keys, std::size_t count, const V& value) {
    constexpr std::size_t kGroup = 16;
    for (std::size_t from = 0; from < count; from += kGroup) {
      const std::size_t n = count - from < kGroup ? count - from : kGroup;
      if ((entries_.size() + n) * 2 > slots_.size()) Grow(entries_.size() + n);
      for (std::size_t k = 0; k < n; ++k) __builtin_prefetch(&slots_[Home(HashOf(keys[from + k]))]);
      for (std::size_t k = 0; k < n; ++k) Insert(keys[from + k], value);
    }
  }
  V* Locate(const K& key) {
    const std::size_t at = Find(key);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  const V* Locate(const K& key) const {
    const std::size_t at = Find(key);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  // Looks up keys[0..count) in one pass: out[i] is the value of keys[i], or null when it has no
  // entry. The slots and entries of a group of keys are fetched ahead, so that the cache misses
  // of a long run of lookups overlap instead of following one another.
  void LocateMany(const K* keys, std::size_t count, const V** out) const {
    constexpr std::size_t kGroup = 16;
    std::uint32_t hashes[kGroup];
    for (std::size_t from = 0; from < count; from += kGroup) {
      const std::size_t n = count - from < kGroup ? count - from : kGroup;
      if (entries_.empty()) {
        for (std::size_t k = 0; k < n; ++k) out[from + k] = nullptr;
        continue;
      }
      for (std::size_t k = 0; k < n; ++k) {
        hashes[k] = HashOf(keys[from + k]);
        __builtin_prefetch(&slots_[Home(hashes[k])]);
      }
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = Home(hashes[k]); slots_[i] != 0; i = (i + 1) & mask_) {
          if (Tag(slots_[i]) == hashes[k]) {
            __builtin_prefetch(&entries_[Position(slots_[i])]);
            break;
          }
        }
      }
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = Find(keys[from + k], hashes[k]);
        out[from + k] = at == kNone ? nullptr : &entries_[at].second;
      }
    }
  }
  int Remove(const K& key) {
    if (entries_.empty()) return VAK_E_NOTFOUND;
    const std::uint32_t h = HashOf(key);
    std::size_t i = Home(h);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i] == 0) return VAK_E_NOTFOUND;
      if (Tag(slots_[i]) == h && entries_[Position(slots_[i])].first == key) break;
    }
    const std::size_t at = Position(slots_[i]);
    if (Size() == 1) {
      RemoveAll();
      return VAK_S_OK;
    }
    if (gone_.empty()) gone_.assign(entries_.size(), false);  // before any change: it may fail
    Vacate(i);
    gone_[at] = true;
    ++removed_;
    entries_[at] = Entry();  // what the entry held is released now
    if (removed_ * 2 > entries_.size()) Compact();
    return VAK_S_OK;
  }
  void RemoveAll() {
    slots_.clear();
    entries_.clear();
    gone_.clear();
    removed_ = 0;
    mask_ = 0;
    shift_ = 64;
  }
  int Size() const { return static_cast<int>(entries_.size() - removed_); }
  void Reserve(int n) {
    if (n <= 0) return;
    const std::size_t places = static_cast<std::size_t>(n) + removed_;
    entries_.reserve(places);
    if (removed_ > 0) gone_.reserve(places);
    if (places * 2 > slots_.size()) Grow(places);
  }

  // Entries in insertion order; values may be changed through the iteration.
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, entries_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  template <class Key>
  int Emplace(Key&& key, const V& value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow(entries_.size() + 1);
    const std::uint32_t h = HashOf(key);
    std::size_t i = Home(h);
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      if (Tag(slots_[i]) == h && entries_[Position(slots_[i])].first == key) return 1;
    }
    if (removed_ > 0) gone_.push_back(false);
    try {
      entries_.emplace_back(std::forward<Key>(key), value);
    } catch (...) {
      if (removed_ > 0) gone_.pop_back();
      throw;
    }
    slots_[i] = Slot(h, entries_.size() - 1);
    return VAK_S_OK;
  }

  static std::uint32_t HashOf(const K& key) {
    const std::uint64_t h = static_cast<std::uint64_t>(Hash{}(key));
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  static std::uint32_t Tag(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
  static std::size_t Position(std::uint64_t slot) {
    return static_cast<std::size_t>((slot & 0xFFFFFFFFU) - 1);
  }
  static std::uint64_t Slot(std::uint32_t h, std::size_t position) {
    return (static_cast<std::uint64_t>(h) << 32) | static_cast<std::uint64_t>(position + 1);
  }
  // The first slot to probe: the top bits of the hash times the golden ratio.
  std::size_t Home(std::uint32_t h) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ULL) >>
                                    shift_);
  }

  std::size_t Find(const K& key) const {
    if (entries_.empty()) return kNone;
    return Find(key, HashOf(key));
  }
  std::size_t Find(const K& key, std::uint32_t h) const {
    for (std::size_t i = Home(h); slots_[i] != 0; i = (i + 1) & mask_) {
      if (Tag(slots_[i]) == h && entries_[Position(slots_[i])].first == key) {
        return Position(slots_[i]);
      }
    }
    return kNone;
  }

  // Empties slot `i`, moving back the slots after it that may stand there, so that every
  // chain of slots stays unbroken.
  void Vacate(std::size_t i) {
    for (std::size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      const std::size_t home = Home(Tag(slots_[j]));
      // The slot at j may move to i unless its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = 0;
  }
  // Drops the empty places of the vector; the index is built anew.
  void Compact() {
    std::size_t to = 0;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (gone_[at]) continue;
      if (to != at) entries_[to] = std::move(entries_[at]);
      ++to;
    }
    entries_.resize(to);
    gone_.clear();
    removed_ = 0;
    Rebuild(slots_.size());
  }

  // An index of at least twice `count` slots, a power of two.
  void Grow(std::size_t count) {
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (size < count * 2) size *= 2;
    std::vector<std::uint64_t> grown(size, 0);  // made first: a failure leaves the index whole
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_ = std::move(grown);
    SetSize(size);
    for (const std::uint64_t slot : old) {  // the tags spare hashing the keys again
      if (slot == 0) continue;
      std::size_t i = Home(Tag(slot));
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }
  void SetSize(std::size_t size) {
    mask_ = size - 1;
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
  }
  void Resize(std::size_t size) {
    slots_.assign(size, 0);
    SetSize(size);
  }
  void Rebuild(std::size_t size) {
    Resize(size);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      const std::uint32_t h = HashOf(entries_[at].first);
      std::size_t i = Home(h);
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = Slot(h, at);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::vector<Entry> entries_;
  std::vector<bool> gone_;  // the removed places of entries_; empty while there is none
  std::size_t removed_ = 0;
};

// The resolution table: physical identifier to resolved identifier.
using VakPLMIDTable = VakOmxOHMap<VakPLMID_Any, VakPLMID>;
