#include "cli/output/occurrences.h"

#include <algorithm>
#include <cctype>
#include <map>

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

void OccurrenceTexts(const std::vector<OccurrenceStep>& steps, std::string& names,
                     std::string& ids) {
  names.clear();
  ids.clear();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const VakPLMID& key = steps[i].instance ? *steps[i].instance : *steps[i].object;
    std::string composite;
    if (!key.IsNull() && !key.IsSimpleId()) composite = key.ToString(0).str();
    const std::string_view id = key.IsSimpleId() ? key.PhysicalId() : std::string_view(composite);
    JoinKey(ids, i, id);
    if (i > 0) JoinKey(names, i - 1, key.Name().empty() ? id : key.Name());
  }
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

OccurrenceCounts CountOccurrences(const VakPathsArray& paths) {
  OccurrenceTree tree;
  for (const VakListValVakPLMID& path : paths) tree.Add(path);
  struct LevelKey {
    std::string_view object;
    std::uint32_t level;
    bool operator==(const LevelKey& o) const { return level == o.level && object == o.object; }
  };
  struct LevelKeyHash {
    std::size_t operator()(const LevelKey& k) const noexcept {
      return std::hash<std::string_view>{}(k.object) ^
             (std::size_t{k.level} * 0x9e3779b97f4a7c15ULL);
    }
  };
  IdentifierKeys keys;
  std::unordered_set<std::string_view> objects;
  std::unordered_set<LevelKey, LevelKeyHash> onLevels;
  std::map<std::string_view, OccurrenceCounts::Figures> byType;
  OccurrenceCounts counts;
  for (const OccurrenceTree::Node& node : tree.Nodes()) {
    if (counts.byLevel.size() <= node.depth) counts.byLevel.resize(node.depth + 1);
    OccurrenceCounts::Figures& level = counts.byLevel[node.depth];
    OccurrenceCounts::Figures& type = byType[node.object.Type()];
    ++level.occurrences;
    ++type.occurrences;
    if (IsInstance(node.object)) continue;
    const std::string_view key = keys.Of(node.object);
    if (objects.insert(key).second) ++type.objects;
    if (onLevels.insert({key, node.depth}).second) ++level.objects;
  }
  counts.occurrences = tree.Nodes().size();
  counts.objects = objects.size();
  for (const auto& [name, figures] : byType) counts.byType.emplace_back(std::string(name), figures);
  return counts;
}

}  // namespace advfilter_cli
