/*
 * Turns paths of identifiers into steps, merges many paths into one tree and counts what it holds.
 * An added path is first paired up by OccurrenceSteps, then walked from the top, following or
 * creating one node per step. Children are found by parent index and text views; those views can
 * point into the added paths, so the paths must stay alive while more are added.
 */
#include "cli/output/occurrences.h"

#include <algorithm>
#include <cctype>

namespace advfilter_cli {

bool IsInstance(const VakPLMID& id) {
  const std::string_view type = id.Type();
  constexpr std::string_view kSuffix = "instance";
  if (type.size() < kSuffix.size()) return false;
  const std::string_view end = type.substr(type.size() - kSuffix.size());
  return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

void OccurrenceSteps(const VakListValVakPLMID& path, std::vector<OccurrenceStep>& steps) {
  steps.clear();
  // Held until the next element shows whether it has an object. R, I1, A, I2, B gives (R, none),
  // (A, I1), (B, I2); I1, I2, A gives (I1, none), (A, I2).
  const VakPLMID* instance = nullptr;
  for (const VakPLMID& id : path) {
    if (IsInstance(id)) {
      if (instance) steps.push_back({instance, nullptr});
      instance = &id;
      continue;
    }
    steps.push_back({&id, instance});
    instance = nullptr;
  }
  if (instance) steps.push_back({instance, nullptr});
}

std::string_view IdentifierKeys::Of(const VakPLMID& id) {
  if (id.IsNull()) return {};
  if (id.IsSimpleId()) return id.PhysicalId();
  return *composites_.insert(id.ToString(0).str()).first;
}

std::size_t OccurrenceTree::ChildKeyHash::operator()(const ChildKey& k) const noexcept {
  const std::hash<std::string_view> h;
  std::size_t seed = h(k.object);
  seed ^= h(k.instance) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= std::size_t{k.parent} + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

void OccurrenceTree::Add(const VakListValVakPLMID& path) {
  OccurrenceSteps(path, steps_);
  if (steps_.empty()) return;
  std::uint32_t at = kTop;
  for (std::size_t level = 0; level < steps_.size(); ++level) {
    // With a depth of 1, the path R, A, B stops at level 2 and is counted on A. Level 0 passes
    // under any limit, so `at` is a real node here.
    if (level > limits_.depth) {
      ++nodes_[at].continuingPaths;
      ++cutByDepth_;
      return;
    }
    const OccurrenceStep& step = steps_[level];
    const ChildKey key{at, keys_.Of(*step.object),
                       step.instance ? keys_.Of(*step.instance) : std::string_view()};
    const auto found = index_.find(key);
    if (found != index_.end()) {
      at = found->second;
      continue;
    }
    // Tested only after the lookup fails, so a full tree still takes paths whose steps all exist.
    if (nodes_.size() >= limits_.maxNodes) {
      ++cutByMaxNodes_;
      return;
    }
    // An index stays good when the vector grows and moves its nodes; a pointer would not.
    const auto added = static_cast<std::uint32_t>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.object = *step.object;
    if (step.instance) node.instance = *step.instance;
    node.parent = at;
    node.depth = static_cast<std::uint32_t>(level);
    index_.emplace(key, added);
    (at == kTop ? roots_ : nodes_[at].children).push_back(added);
    at = added;
  }
  ++nodes_[at].endingPaths;
}

OccurrenceCounts CountOccurrences(const VakPathsArray& paths) {
  OccurrenceTree tree;
  for (const VakListValVakPLMID& path : paths) tree.Add(path);
  IdentifierKeys keys;
  std::unordered_set<std::string_view> objects;
  for (const OccurrenceTree::Node& node : tree.Nodes()) {
    if (!IsInstance(node.object)) objects.insert(keys.Of(node.object));
  }
  return {tree.Nodes().size(), objects.size()};
}

}  // namespace advfilter_cli
