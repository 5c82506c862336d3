// The product structure known to the session, and the roots of a set of opened objects in it.

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/data/result.h"
#include "platform/session/session_seams.h"
#include "platform/session/session_state.h"

namespace {

// Looks keys up by view, so that a lookup allocates nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

struct Structure {
  std::shared_mutex mutex;
  // Physical identifier to the physical identifiers directly below it.
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> children;
};

Structure& TheStructure() {
  static Structure structure;
  return structure;
}

// True when `to` is `from` or lies below it. Caller holds the lock.
bool Reaches(const Structure& s, const std::string& from, const std::string& to) {
  // The common case while a structure is told from the top down: nothing below `from` yet.
  if (from == to) return true;
  if (s.children.find(std::string_view(from)) == s.children.end()) return false;
  std::vector<const std::string*> pending{&from};
  std::unordered_set<std::string_view> seen{from};
  while (!pending.empty()) {
    const std::string& at = *pending.back();
    pending.pop_back();
    if (at == to) return true;
    auto it = s.children.find(at);
    if (it == s.children.end()) continue;
    for (const std::string& child : it->second) {
      if (seen.insert(child).second) pending.push_back(&child);
    }
  }
  return false;
}

}  // namespace

namespace vakhost {

int AddStructureLink(const VakPLMID& parent, const VakPLMID& child) {
  if (!parent.IsSimpleId() || !child.IsSimpleId()) return VAK_E_INVALIDARG;
  const std::string p(parent.PhysicalId());
  const std::string c(child.PhysicalId());
  auto& s = TheStructure();
  std::unique_lock lock(s.mutex);
  if (Reaches(s, c, p)) return VAK_E_INVALIDARG;  // the parent would be below itself
  auto& below = s.children[p];
  for (const std::string& known : below) {
    if (known == c) return VAK_S_OK;
  }
  below.push_back(c);
  return VAK_S_OK;
}

void ClearStructure() {
  auto& s = TheStructure();
  std::unique_lock lock(s.mutex);
  s.children.clear();
}

}  // namespace vakhost

namespace vak_detail {

std::vector<VakPLMID> SessionRootsOf(const std::vector<VakPLMID>& opened) {
  auto& s = TheStructure();
  std::shared_lock lock(s.mutex);
  if (s.children.empty()) return opened;

  // Everything below any opened object, walked once from all of them. The structure has no
  // cycle, so an opened object is marked only when another opened object lies above it.
  std::unordered_set<std::string_view> below;
  below.reserve(opened.size());
  std::vector<const std::string*> pending;
  for (const VakPLMID& id : opened) {
    if (!id.IsSimpleId()) continue;
    auto it = s.children.find(id.PhysicalId());
    if (it == s.children.end()) continue;
    for (const std::string& child : it->second) {
      if (below.insert(child).second) pending.push_back(&child);
    }
  }
  while (!pending.empty()) {
    const std::string& at = *pending.back();
    pending.pop_back();
    auto it = s.children.find(at);
    if (it == s.children.end()) continue;
    for (const std::string& child : it->second) {
      if (below.insert(child).second) pending.push_back(&child);
    }
  }

  std::vector<VakPLMID> roots;
  for (const VakPLMID& id : opened) {
    if (!id.IsSimpleId() || below.count(id.PhysicalId()) == 0) roots.push_back(id);
  }
  return roots;
}

}  // namespace vak_detail
