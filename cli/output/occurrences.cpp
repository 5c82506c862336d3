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
    if (nodes_.size() >= limits_.maxNodes) {
      ++cutByMaxNodes_;
      return;
    }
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

PathSteps::PathSteps(const VakPathsArray& paths) : view_(paths.View()) {
  // Numbers by key: open addressing, filled to half at most; a slot holds 32 bits of the key's
  // hash and the number + 1, so that keys are compared only when their hashes meet.
  const std::size_t count = view_.idCount;
  number_.resize(count);
  std::size_t size = 64;
  while (size < 2 * count + 2) size *= 2;
  std::vector<std::uint64_t> slots(size);
  std::vector<std::uint32_t> first;  // per number: the identifier that gave it
  first.push_back(0);                // number 0: the empty key (the null identifier's)
  for (std::size_t i = 0; i < count; ++i) {
    const VakPLMID& id = view_.ids[i];
    const std::string_view key = keys_.Of(id);
    std::uint32_t number = 0;
    if (!key.empty()) {
      const std::uint64_t h = vak_detail::HashPhysicalId(key);
      const auto tag = static_cast<std::uint32_t>(h >> 32);
      for (std::size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
        const std::uint64_t slot = slots[at];
        if (slot == 0) {
          number = static_cast<std::uint32_t>(first.size());
          first.push_back(static_cast<std::uint32_t>(i));
          slots[at] = (std::uint64_t{tag} << 32) | (std::uint64_t{number} + 1);
          break;
        }
        if (static_cast<std::uint32_t>(slot >> 32) != tag) continue;
        const auto candidate = static_cast<std::uint32_t>(slot) - 1;
        if (keys_.Of(view_.ids[first[candidate]]) == key) {
          number = candidate;
          break;
        }
      }
    }
    number_[i] = number | (IsInstance(id) ? kInstance : 0);
  }
  numbers_ = first.size();
  const std::uint64_t elements = view_.paths == 0 ? 0 : view_.ends[view_.paths - 1];
  last_.resize(elements / 64 + 1);
  for (std::size_t p = 0; p < view_.paths; ++p) {
    if (End(p) > Begin(p)) last_[(End(p) - 1) >> 6] |= std::uint64_t{1} << ((End(p) - 1) & 63);
  }
}

// The occurrences form a tree whose nodes are known without being kept: a node is the step of
// the first path that reached it, named by the element of that step's object, and its child on
// that same path is the path's next step. Only the child where a later path turns off the path
// that made its parent is kept, in a table keyed by parent and step: at most one per path, so
// that the memory follows the number of paths, not their length. A path first follows the
// nodes of the path before it as far as their steps agree (servers send paths that share a
// beginning together), for paths of up to kFollowed steps.
OccurrenceCounts CountOccurrences(const VakPathsArray& paths) {
  const PathSteps steps(paths);
  constexpr std::uint64_t kTop = UINT64_MAX;
  constexpr std::size_t kFollowed = 4096;
  struct Turn {
    std::uint64_t parent = kTop;
    std::uint64_t key = 0;
    std::uint64_t child = kTop;  // kTop: a free slot
  };
  std::size_t size = 64;
  while (size < 2 * steps.Paths() + 2) size *= 2;
  std::vector<Turn> turns(size);
  const auto slot = [&](std::uint64_t parent, std::uint64_t key) -> Turn& {
    std::uint64_t h = (parent * 0x9E3779B97F4A7C15ULL) ^ key;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL;
    std::size_t at = static_cast<std::size_t>(h ^ (h >> 32)) & (size - 1);
    while (turns[at].child != kTop && (turns[at].parent != parent || turns[at].key != key)) {
      at = (at + 1) & (size - 1);
    }
    return turns[at];
  };
  std::vector<std::uint64_t> objects((steps.Numbers() + 63) / 64);
  std::size_t occurrences = 0;
  std::size_t distinct = 0;
  // The path before: each step's key and node.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> before, now;
  for (std::size_t p = 0; p < steps.Paths(); ++p) {
    const std::uint64_t end = steps.End(p);
    std::uint64_t at = kTop;
    std::uint64_t e = steps.Begin(p);
    now.clear();
    while (e < end && now.size() < before.size()) {
      const PathSteps::Step s = steps.At(e);
      if (s.key != before[now.size()].first) break;
      at = before[now.size()].second;
      now.emplace_back(s.key, at);
      e = s.next;
    }
    while (e < end) {
      const PathSteps::Step s = steps.At(e);
      if (at != kTop && !steps.Last(at)) {
        const PathSteps::Step c = steps.At(at + 1);
        if (c.key == s.key) {
          at = c.object;
          if (now.size() < kFollowed) now.emplace_back(s.key, at);
          e = s.next;
          continue;
        }
      }
      Turn& turn = slot(at, s.key);
      if (turn.child != kTop) {
        at = turn.child;
        if (now.size() < kFollowed) now.emplace_back(s.key, at);
        e = s.next;
        continue;
      }
      turn = {at, s.key, s.object};
      // The rest of the path is new: each of its steps an occurrence.
      while (e < end) {
        const PathSteps::Step rest = steps.At(e);
        ++occurrences;
        if (now.size() < kFollowed) now.emplace_back(rest.key, rest.object);
        e = rest.next;
        if (steps.IsInstanceAt(rest.object)) continue;
        const std::uint32_t n = steps.NumberAt(rest.object);
        std::uint64_t& word = objects[n >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (n & 63);
        distinct += (word & bit) == 0;
        word |= bit;
      }
    }
    // A path longer than kFollowed is not followed: the next path starts from the roots.
    if (now.size() >= kFollowed) now.clear();
    std::swap(before, now);
  }
  return {occurrences, distinct};
}

}  // namespace advfilter_cli
