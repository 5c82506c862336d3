// A constant iterator over a list, element by element from the first.
#pragma once

#include "platform/data/collections.h"

template <class T>
class VakListValConstIterator {
 public:
  // The list must outlive the iterator and stay unchanged while it is used.
  explicit VakListValConstIterator(const VakListVal<T>& list) : list_(&list) {}
  // The next element, or null after the last one.
  const T* Next() {
    if (next_ > list_->Size()) return nullptr;
    return &(*list_)[next_++];
  }

 private:
  const VakListVal<T>* list_;
  int next_ = 1;
};
