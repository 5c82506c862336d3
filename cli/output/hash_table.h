// The hash table of the host's identifiers and occurrences: open addressing with linear probing
// in a power-of-two array of plain entries, for tables of millions of small entries where a
// node per entry (std::unordered_map) would cost more than the entries. One growth rule for
// every table: it doubles before an entry would fill more than its maximum load, half of it
// unless the table is made with another (MaxLoad).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace advfilter_cli {

// The share of a table's slots that its entries may fill before it doubles: `num`/`den`, from
// 1/4 to 7/8 (others are read as the half). Half keeps every probe short. Three quarters, for
// tables of millions of 8-byte entries, takes half the slots at most sizes (2.5M entries: 4M
// slots, not 8M); at its fullest a probe that finds
// reads 2.5 slots on average (1.5 at half) and one that misses 8.5 (2.5), one or two cache lines.
// A table at three quarters is 3/8 full just after it doubles.
struct MaxLoad {
  std::uint32_t num = 1;
  std::uint32_t den = 2;
  static constexpr MaxLoad Half() { return {1, 2}; }
  static constexpr MaxLoad ThreeQuarters() { return {3, 4}; }
};

// `Traits` tells of an entry:
//   static constexpr Entry kFree;      the entry of a free slot
//   bool Free(const Entry&);           whether a slot is free
//   std::uint64_t Hash(const Entry&);  the hash the entry was added with, to move it
// (the last two may be static, or read the data that an entry points into). The probe sequence
// of a hash begins at its low bits.
template <class Entry, class Traits>
class HashTable {
 public:
  explicit HashTable(Traits traits = {}, MaxLoad load = MaxLoad::Half())
      : traits_(traits), load_(Checked(load)) {}

  // The smallest size for `n` entries under the growth rule of `load`, at least 64.
  static std::size_t SizeFor(std::size_t n, MaxLoad load = MaxLoad::Half()) {
    const MaxLoad checked = Checked(load);
    std::size_t size = 64;
    while (Limit(size, checked) < n + 1) size *= 2;
    return size;
  }

  // Room for `n` entries without growing (a table that holds some keeps its size).
  void Reserve(std::size_t n) {
    const std::size_t size = SizeFor(n, load_);
    if (size > slots_.size()) Resize(size);
  }
  std::size_t Size() const { return used_; }
  std::size_t Capacity() const { return slots_.size(); }

  // The entry in the probe sequence of `hash` that `same(entry)` accepts, else nullptr.
  template <class Same>
  const Entry* Find(std::uint64_t hash, Same&& same) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Entry& e = slots_[at];
      if (traits_.Free(e)) return nullptr;
      if (same(e)) return &e;
    }
  }

  // The entry that Find would give, else a free slot counted as an entry (`added` true), which
  // the caller fills before it calls the table again. Grows first when one more entry would
  // break the rule; the entry lives until the next Insert or Reserve.
  template <class Same>
  std::pair<Entry*, bool> Insert(std::uint64_t hash, Same&& same) {
    if (used_ + 1 > limit_) Resize(slots_.empty() ? 64 : 2 * slots_.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Entry& e = slots_[at];
      if (traits_.Free(e)) {
        ++used_;
        return {&e, true};
      }
      if (same(e)) return {&e, false};
    }
  }

 private:
  static MaxLoad Checked(MaxLoad load) {
    // Outside 1/4..7/8 a table is either mostly free or probes too long: the half instead.
    if (load.den == 0 || 4 * load.num < load.den || 8 * load.num > 7 * load.den) {
      return MaxLoad::Half();
    }
    return load;
  }
  // The entries that a table of `size` slots may hold; at least one slot stays free, which ends
  // every probe.
  static std::size_t Limit(std::size_t size, MaxLoad load) {
    return std::min(size / load.den * load.num, size - 1);
  }
  void Resize(std::size_t size) {
    std::vector<Entry> old(size, Traits::kFree);
    old.swap(slots_);
    limit_ = Limit(size, load_);
    const std::size_t mask = size - 1;
    for (const Entry& e : old) {
      if (traits_.Free(e)) continue;
      std::size_t at = traits_.Hash(e) & mask;
      while (!traits_.Free(slots_[at])) at = (at + 1) & mask;
      slots_[at] = e;
    }
  }

  Traits traits_;
  MaxLoad load_;
  std::vector<Entry> slots_;
  std::size_t used_ = 0;
  std::size_t limit_ = 0;  // the entries it holds before it grows
};

// 64-bit keys and values, a value 0 for a key never set. Any key may be used.
class KeyValueTable {
 public:
  void Reserve(std::size_t n) { table_.Reserve(n); }
  std::size_t Size() const { return table_.Size(); }
  // The value of `key`, added as 0 when absent; it lives until the next At or Reserve.
  std::uint64_t& At(std::uint64_t key) {
    const std::uint64_t k = Stored(key);
    const auto [entry, added] = table_.Insert(Hash(k), [k](const Entry& e) { return e.key == k; });
    if (added) *entry = {k, 0};
    return entry->value;
  }
  std::uint64_t Get(std::uint64_t key) const {
    const std::uint64_t k = Stored(key);
    const Entry* e = table_.Find(Hash(k), [k](const Entry& x) { return x.key == k; });
    return e ? e->value : 0;
  }
  // A mix of two 64-bit words whose low bits depend on every bit of both.
  static std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ b;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 32);
  }

 private:
  struct Entry {
    std::uint64_t key;  // the key stored (0: free)
    std::uint64_t value;
  };
  struct Traits {
    static constexpr Entry kFree{0, 0};
    static bool Free(const Entry& e) { return e.key == 0; }
    static std::uint64_t Hash(const Entry& e) { return KeyValueTable::Hash(e.key); }
  };
  // The key + 1, so that 0 marks a free slot; the largest key, which would wrap, apart.
  static std::uint64_t Stored(std::uint64_t key) {
    return key == UINT64_MAX ? std::uint64_t{1} << 63 : key + 1;
  }
  static std::uint64_t Hash(std::uint64_t stored) { return Mix(stored, 0); }

  HashTable<Entry, Traits> table_;
};

// Numbers given to keys held elsewhere (texts, identifiers), from 0 in the order added: each
// entry holds 32 bits of its key's hash and its number, so that keys are compared only where
// their hashes meet.
class NumberTable {
 public:
  explicit NumberTable(MaxLoad load = MaxLoad::Half()) : table_({}, load) {}
  void Reserve(std::size_t n) { table_.Reserve(n); }
  std::size_t Size() const { return table_.Size(); }

  static constexpr std::uint32_t kNone = UINT32_MAX;
  // The number of the key of 32-bit hash `hash` that `same(number)` accepts, else the next
  // number (Size() before) given to it.
  template <class Same>
  std::uint32_t Number(std::uint32_t hash, Same&& same) {
    const auto [entry, added] = table_.Insert(hash, [&](std::uint64_t e) {
      return static_cast<std::uint32_t>(e >> 32) == hash && same(static_cast<std::uint32_t>(e) - 1);
    });
    const auto number = static_cast<std::uint32_t>(table_.Size() - 1);
    if (added) *entry = std::uint64_t{hash} << 32 | (std::uint64_t{number} + 1);
    return static_cast<std::uint32_t>(*entry) - 1;
  }
  // The same without adding: kNone for a key without a number.
  template <class Same>
  std::uint32_t Find(std::uint32_t hash, Same&& same) const {
    const std::uint64_t* e = table_.Find(hash, [&](std::uint64_t x) {
      return static_cast<std::uint32_t>(x >> 32) == hash && same(static_cast<std::uint32_t>(x) - 1);
    });
    return e ? static_cast<std::uint32_t>(*e) - 1 : kNone;
  }

 private:
  struct Traits {
    static constexpr std::uint64_t kFree = 0;
    static bool Free(std::uint64_t e) { return e == 0; }
    static std::uint64_t Hash(std::uint64_t e) { return e >> 32; }
  };
  HashTable<std::uint64_t, Traits> table_;
};

}  // namespace advfilter_cli
