/*
 * Keeps the roots in the order appended, duplicates included, and numbers them from 1.
 */
#include "platform/session/roots_bag.h"

#include <cassert>

#include "platform/data/result.h"

int VakOmbLifeCycleRootsBag::Append(const VakPLMID& root) {
  roots_.push_back(root);
  return VAK_S_OK;
}

int VakOmbLifeCycleRootsBag::RemoveAll() {
  roots_.clear();
  return VAK_S_OK;
}

const VakPLMID& VakOmbLifeCycleRootsBag::operator[](int i) const {
  assert(i >= 1 && i <= Size());
  // Root 1 is element 0 of the vector.
  return roots_[static_cast<std::size_t>(i - 1)];
}
