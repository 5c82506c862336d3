// Lists (1-based), arrays and hash collections of the platform.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/plmid.h"
#include "platform/result.h"
#include "platform/strings.h"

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

using VakListValVakPLMID = VakListVal<VakPLMID>;
using VakListValVakUnicodeString = VakListVal<VakUnicodeString>;

// An array of values, indexed from 1 (the paths: an array of identifier lists).
template <class T>
class VakOmxArray : public VakListVal<T> {};

// A hash map that iterates its entries in the order they were first inserted. Locate, Insert
// and Remove take constant time on average (Remove is linear in the entries after the removed
// one).
template <class K, class V, class Hash = std::hash<K>>
class VakOmxOHMap {
 public:
  using Entry = std::pair<K, V>;

  // Inserts the key with the value; a key already present keeps its entry and value.
  // Returns 0 when inserted, 1 when the key was already there.
  int Insert(const K& key, const V& value) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (!inserted) return 1;
    entries_.emplace_back(key, value);
    return VAK_S_OK;
  }
  V* Locate(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* Locate(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  int Remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return VAK_E_NOTFOUND;
    const std::size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [k, i] : index_) {
      if (i > at) --i;
    }
    return VAK_S_OK;
  }
  void RemoveAll() {
    index_.clear();
    entries_.clear();
  }
  int Size() const { return static_cast<int>(entries_.size()); }
  void Reserve(int n) {
    index_.reserve(static_cast<std::size_t>(n));
    entries_.reserve(static_cast<std::size_t>(n));
  }

  // Entries in insertion order; values may be changed through the iteration.
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::unordered_map<K, std::size_t, Hash> index_;
  std::vector<Entry> entries_;
};

// The resolution table: physical identifier to resolved identifier.
using VakPLMIDTable = VakOmxOHMap<VakPLMID_Any, VakPLMID>;
