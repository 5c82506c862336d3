#include "cli/compare/comparison.h"

#include <algorithm>
#include <memory>

#include "cli/output/occurrences.h"

namespace advfilter_cli::compare {

namespace {

constexpr std::uint32_t kNone = Comparison::kNone;
using Entry = Comparison::Entry;

std::uint32_t Mix(std::uint32_t seed, std::uint32_t value) {
  const std::uint64_t h = (std::uint64_t{seed} << 32 | value) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

// The figures of the side being added, as `--format count` counts them: one occurrence per
// distinct (occurrence above, object, instance), and each object once.
struct ComparisonBuilder::Figures {
  struct Node {
    std::uint32_t parent;
    std::uint32_t object;    // physical identifier numbers
    std::uint32_t instance;  // 0 (the empty one) when the level names none
  };
  std::vector<Node> nodes;
  std::vector<std::uint64_t> slots;
  std::vector<bool> objects;
  std::size_t distinctObjects = 0;

  std::uint32_t NodeOf(std::uint32_t parent, std::uint32_t object, std::uint32_t instance) {
    if ((nodes.size() + 1) * 10 > slots.size() * 7) Rehash(slots);
    const std::uint32_t hash = Mix(Mix(parent, object), instance);
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots[at];
      if (slot == 0) break;
      if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
      const auto n = static_cast<std::uint32_t>(slot) - 1;
      const Node& node = nodes[n];
      if (node.parent == parent && node.object == object && node.instance == instance) return n;
    }
    nodes.push_back({parent, object, instance});
    const auto added = static_cast<std::uint32_t>(nodes.size() - 1);
    slots[at] = std::uint64_t{hash} << 32 | (added + 1);
    return added;
  }
  void Add(const IdentifierPool& pool, const std::vector<Level>& levels) {
    std::uint32_t at = kNone;
    for (const Level& level : levels) {
      const Element& object = pool.At(level.object);
      const std::uint32_t instance =
          level.instance == Level::kNone ? 0 : pool.At(level.instance).physicalId;
      at = NodeOf(at, object.physicalId, instance);
      if (object.instance) continue;
      if (objects.size() <= object.physicalId) objects.resize(pool.PhysicalIds() + 1024);
      if (!objects[object.physicalId]) {
        objects[object.physicalId] = true;
        ++distinctObjects;
      }
    }
  }
};

void Comparison::OccurrenceTexts(PathList::View path, std::string& names, std::string& ids) const {
  names.clear();
  ids.clear();
  std::vector<Level> levels;
  Levels(pool_, path, levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::uint32_t key = levels[i].Key();
    const std::string_view id = pool_.PhysicalId(key);
    JoinKey(ids, i, id);
    if (i > 0) JoinKey(names, i - 1, pool_.Name(key).empty() ? id : pool_.Name(key));
  }
}

ComparisonBuilder::ComparisonBuilder(std::string leftSource, std::string rightSource, bool byObject)
    : result_(std::make_unique<Comparison>()) {
  result_->byObject_ = byObject;
  result_->left_.source = std::move(leftSource);
  result_->right_.source = std::move(rightSource);
}

ComparisonBuilder::~ComparisonBuilder() = default;

void ComparisonBuilder::BeginSide(Side side) {
  if (sides_ == 0) first_ = side;
  ++sides_;
  current_ = side;
  figures_ = std::make_unique<Figures>();
  number_ = 0;
}

void ComparisonBuilder::EndSide(int rc) {
  SideFigures& figures = current_ == Side::kLeft ? result_->left_ : result_->right_;
  figures.read = true;
  figures.rc = rc;
  figures.paths = number_;
  figures.occurrences = figures_->nodes.size();
  figures.distinctObjects = figures_->distinctObjects;
  figures_.reset();
}

void ComparisonBuilder::AddPath(const std::uint32_t* elements, std::size_t count) {
  const PathList::View view{elements, elements + count};
  Levels(result_->pool_, view, levels_);
  figures_->Add(result_->pool_, levels_);
  if (result_->byObject_) {
    CountObject();
  } else if (sides_ == 1) {
    Hold(elements, count);
  } else {
    Match(elements, count);
  }
  ++number_;
}

std::uint32_t ComparisonBuilder::KeyHash() {
  key_.clear();
  std::uint32_t hash = 0x2545F491u;
  for (const Level& level : levels_) {
    const std::uint32_t id = result_->pool_.At(level.Key()).physicalId;
    key_.push_back(id);
    hash = Mix(hash, id);
  }
  return hash;
}

bool ComparisonBuilder::SameKey(std::uint32_t heldPath) {
  Levels(result_->pool_, result_->paths_[heldPath], heldLevels_);
  if (heldLevels_.size() != key_.size()) return false;
  for (std::size_t i = 0; i < key_.size(); ++i) {
    if (result_->pool_.At(heldLevels_[i].Key()).physicalId != key_[i]) return false;
  }
  return true;
}

void ComparisonBuilder::Hold(const std::uint32_t* elements, std::size_t count) {
  const auto path = static_cast<std::uint32_t>(result_->paths_.Size());
  result_->paths_.Add(elements, count);
  nextOfKey_.push_back(kNone);
  partner_.push_back(kNone);
  partnerPath_.push_back(kNone);
  if ((path + 1) * 10 > slots_.size() * 7) Rehash(slots_);
  const std::uint32_t hash = KeyHash();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      slots_[at] = std::uint64_t{hash} << 32 | (path + 1);
      return;
    }
    if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
    std::uint32_t held = static_cast<std::uint32_t>(slot) - 1;
    if (!SameKey(held)) continue;
    // A further path of a known occurrence: chained after the last of them.
    while (nextOfKey_[held] != kNone) held = nextOfKey_[held];
    nextOfKey_[held] = path;
    return;
  }
}

void ComparisonBuilder::Match(const std::uint32_t* elements, std::size_t count) {
  const bool secondIsLeft = current_ == Side::kLeft;
  if (!slots_.empty()) {
    const std::uint32_t hash = KeyHash();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) break;
      if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
      const std::uint32_t held = static_cast<std::uint32_t>(slot) - 1;
      if (!SameKey(held)) continue;
      if (partner_[held] != kNone) break;  // every path of it on this side is matched
      // Paths of one occurrence are matched in the order of each side.
      partner_[held] = number_;
      if (nextOfKey_[held] != kNone) {
        slots_[at] = std::uint64_t{hash} << 32 | (nextOfKey_[held] + 1);
      }
      const PathList::View kept = result_->paths_[held];
      const bool same = kept.size() == count && std::equal(kept.begin(), kept.end(), elements);
      if (same) {
        ++result_->counts_[static_cast<int>(Mark::kSame)];
      } else {
        partnerPath_[held] = static_cast<std::uint32_t>(result_->paths_.Size());
        result_->paths_.Add(elements, count);
        ++result_->counts_[static_cast<int>(Mark::kChanged)];
      }
      return;
    }
  }
  const auto path = static_cast<std::uint32_t>(result_->paths_.Size());
  result_->paths_.Add(elements, count);
  if (secondIsLeft) {
    secondOnly_.push_back({Mark::kOnlyLeft, number_, kNone, path, kNone});
    ++result_->counts_[static_cast<int>(Mark::kOnlyLeft)];
  } else {
    secondOnly_.push_back({Mark::kOnlyRight, kNone, number_, kNone, path});
    ++result_->counts_[static_cast<int>(Mark::kOnlyRight)];
  }
}

void ComparisonBuilder::CountObject() {
  if (levels_.empty()) return;
  const std::uint32_t end = levels_.back().object;
  const std::uint32_t id = result_->pool_.At(end).physicalId;
  if (objectIndex_.size() <= id) objectIndex_.resize(result_->pool_.PhysicalIds() + 1024, kNone);
  std::uint32_t& index = objectIndex_[id];
  if (index == kNone) {
    index = static_cast<std::uint32_t>(result_->objects_.size());
    result_->objects_.push_back({end, 0, 0});
  }
  Comparison::ObjectEntry& entry = result_->objects_[index];
  ++(current_ == Side::kLeft ? entry.left : entry.right);
}

std::unique_ptr<Comparison> ComparisonBuilder::Finish(bool complete) {
  Comparison& c = *result_;
  if (!complete) {
    c.paths_ = PathList();
    c.objects_.clear();
    std::fill(std::begin(c.counts_), std::end(c.counts_), 0);
    return std::move(result_);
  }
  if (c.byObject_) {
    for (const Comparison::ObjectEntry& o : c.objects_) {
      const Mark mark = o.left == o.right ? Mark::kSame
                        : o.right == 0    ? Mark::kOnlyLeft
                        : o.left == 0     ? Mark::kOnlyRight
                                          : Mark::kChanged;
      ++c.counts_[static_cast<int>(mark)];
    }
    return std::move(result_);
  }
  const bool firstIsLeft = first_ == Side::kLeft;
  const Mark firstOnly = firstIsLeft ? Mark::kOnlyLeft : Mark::kOnlyRight;
  c.entries_.reserve(partner_.size() + secondOnly_.size());
  for (std::uint32_t held = 0; held < partner_.size(); ++held) {
    Entry e{firstOnly, kNone, kNone, held, kNone};
    std::uint32_t otherPath = kNone;
    if (partner_[held] != kNone) {
      e.mark = partnerPath_[held] == kNone ? Mark::kSame : Mark::kChanged;
      otherPath = partnerPath_[held] == kNone ? held : partnerPath_[held];
    } else {
      ++c.counts_[static_cast<int>(firstOnly)];
    }
    if (firstIsLeft) {
      e.leftNumber = held;
      e.rightNumber = partner_[held];
      e.rightPath = otherPath;
    } else {
      e.rightNumber = held;
      e.rightPath = held;
      e.leftNumber = partner_[held];
      e.leftPath = otherPath;
    }
    c.entries_.push_back(e);
  }
  c.entries_.insert(c.entries_.end(), secondOnly_.begin(), secondOnly_.end());
  return std::move(result_);
}

}  // namespace advfilter_cli::compare
