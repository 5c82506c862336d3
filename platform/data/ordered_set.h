// A set that keeps its elements in the order they were first inserted.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/data/list_iterator.h"
#include "platform/data/result.h"

template <class T, class Hash = std::hash<T>>
class VakOrderedSet {
 public:
  // Returns 0 when inserted, 1 when the element was already there.
  int Insert(const T& value) {
    if (!index_.insert(value).second) return 1;
    items_.push_back(value);
    return VAK_S_OK;
  }
  // Inserts every element that the iterator gives, in that order.
  int InsertItems(VakListValConstIterator<T> items) {
    while (const T* value = items.Next()) Insert(*value);
    return VAK_S_OK;
  }
  bool Contains(const T& value) const { return index_.count(value) != 0; }
  int Size() const { return static_cast<int>(items_.size()); }
  void RemoveAll() {
    index_.clear();
    items_.clear();
  }

  // Elements in insertion order.
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::unordered_set<T, Hash> index_;
  std::vector<T> items_;
};
