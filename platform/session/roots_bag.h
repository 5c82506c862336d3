// The roots of the objects that an opening put into the session, in the order they were opened.
#pragma once

#include <vector>

#include "platform/data/plmid.h"

class VakOmbLifeCycleRootsBag {
 public:
  VakOmbLifeCycleRootsBag() = default;
  int Append(const VakPLMID& root);
  int RemoveAll();
  int Size() const { return static_cast<int>(roots_.size()); }
  // Root i, 1 <= i <= Size().
  const VakPLMID& operator[](int i) const;

  auto begin() const { return roots_.begin(); }
  auto end() const { return roots_.end(); }

 private:
  std::vector<VakPLMID> roots_;
};
