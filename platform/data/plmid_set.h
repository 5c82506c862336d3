// Sets of PLM identifiers, each identifier held once, in the order of first insertion.
#pragma once

#include <cstddef>

#include "platform/data/ordered_set.h"
#include "platform/data/plmid.h"

// Hashes identifiers consistently with VakPLMID::operator==.
struct VakPLMIDHash {
  std::size_t operator()(const VakPLMID& id) const noexcept;
};

class VakPLMIDSet : public VakOrderedSet<VakPLMID, VakPLMIDHash> {};
