/*
 * Builds a comparison from two sides, each sent as a run of BeginSide, AddPath for its paths and
 * EndSide, with Finish closing the whole. The paths of the side read first are held and indexed by
 * occurrence, while those of the second are matched as they arrive, so a second path is kept only
 * where it differs or has no partner. Finish turns the pairs and leftovers into entries, then
 * FindMoves joins leftovers that are one instance under two parents. When comparing by object,
 * paths are not kept: each adds to the count of its end object. Differing fields are gathered in a
 * FieldSet and stored as a number into a shared list of field lists.
 */
#include "cli/compare/comparison.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "cli/output/hash_table.h"
#include "cli/output/occurrence_model.h"
#include "cli/output/occurrences.h"

namespace advfilter_cli::compare {

namespace {

// Stands for a missing number, path or field list, and ends the queue of held paths of an
// occurrence.
constexpr std::uint32_t kNone = Comparison::kNone;
using Entry = Comparison::Entry;

// Depends on the order of its arguments, so A below B and B below A hash apart. The high half of
// the product is taken because all the input bits reach it.
std::uint32_t Mix(std::uint32_t seed, std::uint32_t value) {
  const std::uint64_t h = (std::uint64_t{seed} << 32 | value) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

// The figures of the side being added, as `--format count` counts them: one occurrence per
// distinct (occurrence above, object, instance), and each object once.
struct ComparisonBuilder::Figures {
  // One distinct occurrence, named by the node above it (kNone at the root) and its own
  // identifiers. Paths with a common beginning share its nodes.
  struct Node {
    std::uint32_t parent;
    std::uint32_t object;    // physical identifier numbers
    std::uint32_t instance;  // 0 (the empty one) when the level names none
  };
  std::vector<Node> nodes;
  NumberTable index{MaxLoad::ThreeQuarters()};  // numbers the nodes (one per element at most)
  // Indexed by physical identifier number: whether that object was counted already.
  std::vector<bool> objects;
  std::size_t distinctObjects = 0;

  // A new node gets the next number, which equals nodes.size() at that moment; this is how a new
  // one is told from a known one. The push must follow at once, or numbers and positions drift
  // apart.
  std::uint32_t NodeOf(std::uint32_t parent, std::uint32_t object, std::uint32_t instance) {
    const std::uint32_t hash = Mix(Mix(parent, object), instance);
    const std::uint32_t n = index.Number(hash, [&](std::uint32_t at) {
      const Node& node = nodes[at];
      return node.parent == parent && node.object == object && node.instance == instance;
    });
    if (n == nodes.size()) nodes.push_back({parent, object, instance});
    return n;
  }
  // Walks down from the root, one node per level. The paths A, A/B and A/B again make two nodes
  // and two distinct objects.
  void Add(const IdentifierPool& pool, const std::vector<Level>& levels) {
    std::uint32_t at = kNone;
    for (const Level& level : levels) {
      const Element& object = pool.At(level.object);
      const std::uint32_t instance =
          level.instance == Level::kNone ? 0 : pool.At(level.instance).physicalId;
      at = NodeOf(at, object.physicalId, instance);
      // An element that is itself an instance makes a node but does not count as an object.
      if (object.instance) continue;
      // Grown to the whole pool and some room beyond, so that a stream of new identifiers does not
      // resize it at each one.
      if (objects.size() <= object.physicalId) objects.resize(pool.PhysicalIds() + 1024);
      if (!objects[object.physicalId]) {
        objects[object.physicalId] = true;
        ++distinctObjects;
      }
    }
  }
};

// Keeps a view and not a copy: the text must outlive the set. A name differing at several levels
// is listed once.
void FieldSet::AddAttribute(std::string_view name) {
  if (std::find(attributes.begin(), attributes.end(), name) == attributes.end()) {
    attributes.push_back(name);
  }
}

// The order is fixed, and attributes are sorted by name, so equal sets give equal lists whatever
// order the differences were found in. FieldListOf relies on this to share lists.
std::vector<std::string> FieldSet::List() const {
  std::vector<std::string> list;
  if (bits & kPhysicalId) list.emplace_back("physicalid");
  if (bits & kType) list.emplace_back("type");
  if (bits & kName) list.emplace_back("name");
  std::vector<std::string_view> names = attributes;
  std::sort(names.begin(), names.end());
  for (const std::string_view name : names) list.push_back("attributes." + std::string(name));
  return list;
}

std::vector<std::string> Comparison::FieldsOf(std::uint32_t left, std::uint32_t right) const {
  FieldSet set;
  AddFields(left, right, set);
  return set.List();
}

// Returns false for a field it does not know, leaving the options as they were. "attributes.title"
// stores "title"; "attributes." with no name after it is refused.
bool CompareOptions::Ignore(const std::string& field) {
  constexpr std::string_view kAttributes = "attributes.";
  if (field == "physicalid") {
    ignorePhysicalId = true;
  } else if (field == "type") {
    ignoreType = true;
  } else if (field == "name") {
    ignoreName = true;
  } else if (field.size() > kAttributes.size() && field.rfind(kAttributes, 0) == 0) {
    ignoredAttributes.push_back(field.substr(kAttributes.size()));
  } else {
    return false;
  }
  return true;
}

// kNone means no differing field and gives a shared empty list, static so that the reference stays
// valid. Another value must be a number made by FieldListOf.
const std::vector<std::string>& Comparison::FieldList(std::uint32_t fields) const {
  static const std::vector<std::string> kNoField;
  return fields == kNone ? kNoField : fieldLists_[fields];
}

// The positions here must agree with CountIndex, through which the builder writes the counts.
std::size_t Comparison::Count(Mark mark) const {
  switch (mark) {
    case Mark::kSame:
      return counts_[0];
    case Mark::kOnlyLeft:
      return counts_[1];
    case Mark::kOnlyRight:
      return counts_[2];
    case Mark::kChanged:
      return counts_[3];
    case Mark::kMoved:
      return counts_[4];
    default:
      return 0;
  }
}

namespace {

// A mark not named here falls to position 0, the count of the same: do not count an entry marked
// kNone.
std::size_t CountIndex(Mark mark) {
  switch (mark) {
    case Mark::kOnlyLeft:
      return 1;
    case Mark::kOnlyRight:
      return 2;
    case Mark::kChanged:
      return 3;
    case Mark::kMoved:
      return 4;
    default:
      return 0;
  }
}

// The shift brings high bits down, since a multiplication carries changes upwards only.
std::uint64_t Mix64(std::uint64_t seed, std::uint32_t value) {
  std::uint64_t h = (seed ^ value) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 31);
}

// Elements of the levels 0..level of a path: an instance and its object are two.
std::uint32_t ElementsUpTo(const std::vector<Level>& levels, std::size_t level) {
  // With a root that has no instance and two levels below that have one, the elements up to level
  // 1 are 1 + 2 = 3.
  std::uint32_t n = 0;
  for (std::size_t i = 0; i <= level; ++i) n += levels[i].instance == Level::kNone ? 1 : 2;
  return n;
}

}  // namespace

// The identifiers start at the root but the names start one level below it, hence the i - 1. A
// level without a name shows its identifier instead, so no level is lost from the text.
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

ComparisonBuilder::ComparisonBuilder(std::string leftSource, std::string rightSource,
                                     CompareOptions options)
    : result_(std::make_unique<Comparison>()) {
  result_->options_ = std::move(options);
  result_->left_.source = std::move(leftSource);
  result_->right_.source = std::move(rightSource);
}

// Defined here because Figures is complete here, as the unique_ptr to it needs for its deletion.
ComparisonBuilder::~ComparisonBuilder() = default;

// Path numbers restart at 0 for each side. Which side comes first is remembered, as either may be
// read first and Finish must put the numbers back on their own side.
void ComparisonBuilder::BeginSide(Side side) {
  if (sides_ == 0) first_ = side;
  ++sides_;
  current_ = side;
  figures_ = std::make_unique<Figures>();
  number_ = 0;
}

// Call it before the next BeginSide, which replaces the figures. It frees them too, so AddPath
// needs a new BeginSide after it.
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
  // levels_ is the working state of this path: CountObject, KeyHash, SameKey, Hold and Match read
  // it rather than take it as an argument.
  Levels(result_->pool_, view, levels_);
  figures_->Add(result_->pool_, levels_);
  if (result_->options_.byObject) {
    CountObject();
  } else if (sides_ == 1) {
    Hold(elements, count);
  } else {
    Match(elements, count);
  }
  // Raised after the path is handled, so the first path is 0. For the side read first this number
  // is also the path's index in paths_, which Finish relies on.
  ++number_;
}

// Made from physical identifiers and not element numbers, so an occurrence whose name or type
// differs between the sides still hashes alike.
std::uint32_t ComparisonBuilder::KeyHash() const {
  std::uint32_t hash = 0x2545F491u;
  for (const Level& level : levels_) hash = Mix(hash, result_->pool_.At(level.Key()).physicalId);
  return hash;
}

// Whether the held path has the occurrence of the levels being added, read level by level from
// its elements (the held levels are never built: a path may be millions of elements long).
bool ComparisonBuilder::SameKey(std::uint32_t heldPath) const {
  const IdentifierPool& pool = result_->pool_;
  std::size_t i = 0;
  bool same = true;
  ForEachLevel(
      result_->paths_[heldPath],
      [&pool](std::uint32_t element) { return pool.At(element).instance; },
      [&](const std::uint32_t& object, const std::uint32_t* instance) {
        // The walk has no early stop; after a first difference the remaining levels are passed
        // over.
        if (!same) return;
        same = i < levels_.size() && pool.At(instance ? *instance : object).physicalId ==
                                         pool.At(levels_[i].Key()).physicalId;
        ++i;
      });
  // The length is checked too: held A/B against added A/B/C agrees on both its levels, but i is 2
  // and not 3.
  return same && i == levels_.size();
}

// Adds to the set, so one set can gather the differences of several levels. Level::kNone is read
// as the null element: an instance present on one side alone shows as differing in the fields it
// has.
void Comparison::AddFields(std::uint32_t left, std::uint32_t right, FieldSet& set) const {
  if (left == right) return;
  const IdentifierPool& pool = pool_;
  const CompareOptions& o = options_;
  const Element& a = pool.At(left == Level::kNone ? IdentifierPool::kNull : left);
  const Element& b = pool.At(right == Level::kNone ? IdentifierPool::kNull : right);
  if (a.physicalId != b.physicalId && !o.ignorePhysicalId) set.bits |= FieldSet::kPhysicalId;
  if (a.type != b.type && !o.ignoreType) set.bits |= FieldSet::kType;
  if (a.name != b.name && !o.ignoreName) set.bits |= FieldSet::kName;
  // The same list number on both sides means the same attributes, and spares the merge.
  if (a.attributes == b.attributes) return;
  // Both lists ordered by their names' texts, a name the same number on both: one merge.
  const auto as = pool.Attributes(left == Level::kNone ? IdentifierPool::kNull : left);
  const auto bs = pool.Attributes(right == Level::kNone ? IdentifierPool::kNull : right);
  const auto differs = [&](std::uint32_t name) {
    const std::string_view text = pool.Text(name);
    if (std::find(o.ignoredAttributes.begin(), o.ignoredAttributes.end(), text) ==
        o.ignoredAttributes.end()) {
      set.AddAttribute(text);
    }
  };
  // An attribute on one side alone counts as differing. With a, c on the left and a, b on the
  // right, a is compared by value, then b is taken from the right, then c from the left.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < as.size() || j < bs.size()) {
    if (j == bs.size() || (i < as.size() && as[i].name != bs[j].name &&
                           pool.Text(as[i].name) < pool.Text(bs[j].name))) {
      differs(as[i++].name);
    } else if (i == as.size() || as[i].name != bs[j].name) {
      differs(bs[j++].name);
    } else {
      if (as[i].value != bs[j].value) differs(as[i].name);
      ++i;
      ++j;
    }
  }
}

// Returns the number of an equal list when there is one, so many changes of the same fields share
// one list.
std::uint32_t ComparisonBuilder::FieldListOf(const FieldSet& set) {
  std::vector<std::string> list = set.List();
  std::string key;
  for (const std::string& field : list) {
    key += field;
    // The separator keeps the names apart, so that two different lists do not join into one key.
    key.push_back('\0');
  }
  const auto [at, added] =
      fieldIndex_.try_emplace(key, static_cast<std::uint32_t>(result_->fieldLists_.size()));
  if (added) result_->fieldLists_.push_back(std::move(list));
  return at->second;
}

// The four lists below grow by one for each held path and are indexed by its number. The three
// lists by occurrence grow only when a new occurrence is met.
void ComparisonBuilder::Hold(const std::uint32_t* elements, std::size_t count) {
  const auto path = static_cast<std::uint32_t>(result_->paths_.Size());
  result_->paths_.Add(elements, count);
  nextOfKey_.push_back(kNone);
  partner_.push_back(kNone);
  partnerPath_.push_back(kNone);
  partnerFields_.push_back(kNone);
  const std::uint32_t hash = KeyHash();
  // firstOfKey_ stays as it was set, since SameKey reads the occurrence from it; headOfKey_ moves
  // on as Match takes paths.
  const std::uint32_t occurrence =
      occurrences_.Number(hash, [&](std::uint32_t o) { return SameKey(firstOfKey_[o]); });
  // If paths 0 and 3 have one occurrence, 0 becomes first, head and tail; then 3 is linked behind
  // 0 and becomes the tail.
  if (occurrence == firstOfKey_.size()) {
    firstOfKey_.push_back(path);
    headOfKey_.push_back(path);
    tailOfKey_.push_back(path);
    return;
  }
  // A further path of a known occurrence: queued after the last of it, so that a side
  // repeating one occurrence is read in linear time.
  if (headOfKey_[occurrence] == kNone) {
    headOfKey_[occurrence] = path;
  } else {
    nextOfKey_[tailOfKey_[occurrence]] = path;
  }
  tailOfKey_[occurrence] = path;
}

void ComparisonBuilder::Match(const std::uint32_t* elements, std::size_t count) {
  const bool secondIsLeft = current_ == Side::kLeft;
  // Looks up without adding: an occurrence unknown to the first side gets no number.
  const std::uint32_t hash = KeyHash();
  const std::uint32_t occurrence =
      occurrences_.Find(hash, [&](std::uint32_t o) { return SameKey(firstOfKey_[o]); });
  // Paths of one occurrence are matched in the order of each side: the first not matched.
  const std::uint32_t held = occurrence == NumberTable::kNone ? kNone : headOfKey_[occurrence];
  // Takes the held path off its queue, so it is paired once. If the first side has the occurrence
  // twice and the second once, the second held path stays without partner.
  if (held != kNone) {
    headOfKey_[occurrence] = nextOfKey_[held];
    partner_[held] = number_;
    const PathList::View kept = result_->paths_[held];
    // Equal element numbers settle it without looking at fields.
    bool same = kept.size() == count && std::equal(kept.begin(), kept.end(), elements);
    if (!same) {
      // The same occurrence: its levels pair up; the fields left out may make it the same.
      Levels(result_->pool_, kept, heldLevels_);
      // SameKey has made sure that both have the same number of levels, so one index serves both.
      FieldSet fields;
      for (std::size_t i = 0; i < levels_.size(); ++i) {
        AddFields(heldLevels_[i].object, levels_[i].object, fields);
        AddFields(heldLevels_[i].instance, levels_[i].instance, fields);
      }
      // Empty when all the differences are in ignored fields. The second path is then not kept,
      // and the held one stands for both sides.
      same = fields.Empty();
      if (!same) partnerFields_[held] = FieldListOf(fields);
    }
    if (same) {
      ++result_->counts_[CountIndex(Mark::kSame)];
    } else {
      // Set for a changed pair alone: Finish tells changed from same by it.
      partnerPath_[held] = static_cast<std::uint32_t>(result_->paths_.Size());
      result_->paths_.Add(elements, count);
      ++result_->counts_[CountIndex(Mark::kChanged)];
    }
    return;
  }
  const auto path = static_cast<std::uint32_t>(result_->paths_.Size());
  result_->paths_.Add(elements, count);
  if (secondIsLeft) {
    secondOnly_.push_back({Mark::kOnlyLeft, number_, kNone, path, kNone});
    ++result_->counts_[CountIndex(Mark::kOnlyLeft)];
  } else {
    secondOnly_.push_back({Mark::kOnlyRight, kNone, number_, kNone, path});
    ++result_->counts_[CountIndex(Mark::kOnlyRight)];
  }
}

void ComparisonBuilder::CountObject() {
  // An empty path has no end object. AddPath still counts it among the side's paths.
  if (levels_.empty()) return;
  const std::uint32_t end = levels_.back().object;
  const std::uint32_t id = result_->pool_.At(end).physicalId;
  if (objectIndex_.size() <= id) objectIndex_.resize(result_->pool_.PhysicalIds() + 1024, kNone);
  std::uint32_t& index = objectIndex_[id];
  if (index == kNone) {
    index = static_cast<std::uint32_t>(result_->objects_.size());
    result_->objects_.emplace_back();
  }
  Comparison::ObjectEntry& entry = result_->objects_[index];
  if (current_ == Side::kLeft) {
    // The first element met on each side stands for the object there; Finish compares the fields
    // of these two.
    if (entry.leftElement == kNone) entry.leftElement = end;
    ++entry.left;
  } else {
    if (entry.rightElement == kNone) entry.rightElement = end;
    ++entry.right;
  }
}

// Moves: a path only on the left and one only on the right whose occurrences agree from an
// instance down (the same instance and what is below it) under another parent are one move's
// pair; each left path takes the highest such level, its right path the first in order not
// taken, and the pairs that moved from one place to one place are one move.
void ComparisonBuilder::FindMoves() {
  Comparison& c = *result_;
  const IdentifierPool& pool = c.pool_;
  std::vector<std::uint32_t> lefts;
  std::vector<std::uint32_t> rights;
  // Entries are referred to by index from here on, so none may be removed before the pairing is
  // done.
  for (std::uint32_t e = 0; e < c.entries_.size(); ++e) {
    if (c.entries_[e].mark == Mark::kOnlyLeft) lefts.push_back(e);
    if (c.entries_[e].mark == Mark::kOnlyRight) rights.push_back(e);
  }
  if (lefts.empty() || rights.empty()) return;

  std::vector<Level> levels;
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> suffix;  // per level: the hash of the keys from it to the end
  // Fills the shared levels, keys and suffix, replacing those of the path read before.
  const auto read = [&](std::uint32_t path) {
    Levels(pool, c.paths_[path], levels);
    keys.clear();
    for (const Level& level : levels) keys.push_back(pool.At(level.Key()).physicalId);
    suffix.assign(keys.size() + 1, 0x51ED27A1u);
    // Built from the end up: for the keys 5, 8, 9 the hash at 1 covers 8 and 9. Equal tails so
    // hash alike whatever stands above them.
    for (std::size_t i = keys.size(); i-- > 0;) suffix[i] = Mix64(suffix[i + 1], keys[i]);
  };
  // The root has no parent to move from, and a level without an instance has nothing that could be
  // followed to another place.
  const auto movable = [&pool](const std::vector<Level>& of, std::size_t level) {
    return level > 0 && (of[level].instance != Level::kNone || pool.At(of[level].object).instance);
  };

  // Every level of an instance on the right-only paths, by the hash of its keys down.
  // Every level of an instance on the right-only paths, by the hash of its keys down, then by
  // the object that holds it there (by its physical identifier's text, so that the order does
  // not depend on which side was read first), then in the order of the right side.
  struct Candidate {
    std::uint64_t hash;
    std::uint32_t parent;  // the object of the level above; then its rank among the parents
    std::uint32_t right;   // index into rights
    std::uint32_t level;
  };
  std::vector<Candidate> candidates;
  for (std::uint32_t r = 0; r < rights.size(); ++r) {
    read(c.entries_[rights[r]].rightPath);
    for (std::size_t level = 1; level < keys.size(); ++level) {
      if (!movable(levels, level)) continue;
      candidates.push_back(
          {suffix[level], levels[level - 1].object, r, static_cast<std::uint32_t>(level)});
    }
  }
  if (candidates.empty()) return;
  std::vector<std::string_view> parents;
  for (const Candidate& cand : candidates) parents.push_back(pool.PhysicalId(cand.parent));
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  // Gives kNone for a parent that holds no candidate; no candidate has that rank, so none is then
  // passed over as standing under the same parent.
  const auto rankOf = [&parents](std::string_view id) {
    const auto at = std::lower_bound(parents.begin(), parents.end(), id);
    return at != parents.end() && *at == id ? static_cast<std::uint32_t>(at - parents.begin())
                                            : kNone;
  };
  for (Candidate& cand : candidates) cand.parent = rankOf(pool.PhysicalId(cand.parent));
  // The search needs equal hashes side by side, and the jump over a parent needs its candidates
  // side by side within them.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.hash != b.hash       ? a.hash < b.hash
           : a.parent != b.parent ? a.parent < b.parent
           : a.right != b.right   ? a.right < b.right
                                  : a.level < b.level;
  });
  // Candidates of right paths already taken are skipped once, then jumped over.
  std::vector<std::uint32_t> skip(candidates.size() + 1);
  // An index pointing to itself has not been skipped. The extra one at the end is where a search
  // that finds nothing stops.
  for (std::uint32_t i = 0; i <= candidates.size(); ++i) skip[i] = i;
  std::vector<bool> taken(rights.size(), false);
  // Returns the first candidate from i on whose right path is not taken, or candidates.size().
  // With 4 and 5 taken and 6 free, 4 leads to 5 and 5 to 6; both are then pointed straight at 6.
  const auto nextFree = [&](std::uint32_t i) {
    std::uint32_t at = i;
    while (at < candidates.size() && (skip[at] != at || taken[candidates[at].right])) {
      if (skip[at] == at) skip[at] = at + 1;
      at = skip[at];
    }
    for (std::uint32_t k = i; k != at;) {  // compress the way walked
      const std::uint32_t next = skip[k];
      skip[k] = at;
      k = next;
    }
    return at;
  };

  struct Place {
    std::vector<std::uint32_t> left;
    std::vector<std::uint32_t> right;
  };
  // Places, moveFields and the comparison's moves share one index, the number of the move, and
  // must grow together.
  std::vector<Place> places;
  std::vector<FieldSet> moveFields;
  NumberTable movesByPlace;  // numbers the pairs of places: the moves
  std::vector<Level> rightLevels;
  std::vector<std::uint32_t> rightKeys;

  for (const std::uint32_t l : lefts) {
    Comparison::Entry& left = c.entries_[l];
    read(left.leftPath);
    // Copied because the next read replaces the shared lists.
    const std::vector<Level> leftLevels = levels;
    const std::vector<std::uint32_t> leftKeys = keys;
    const std::vector<std::uint64_t> leftSuffix = suffix;
    // From the top down, so the largest moved part is found first: a path whose instance moved is
    // not reported as a move of something below it.
    for (std::size_t k = 1; k < leftKeys.size(); ++k) {
      if (!movable(leftLevels, k)) continue;
      const auto [first, last] =
          std::equal_range(candidates.begin(), candidates.end(), Candidate{leftSuffix[k], 0, 0, 0},
                           [](const Candidate& x, const Candidate& y) { return x.hash < y.hash; });
      const auto end = static_cast<std::uint32_t>(last - candidates.begin());
      // The instance under the same object on both sides is another occurrence of it (another
      // use of that object), not a move.
      const std::uint32_t parent = rankOf(pool.PhysicalId(leftLevels[k - 1].object));
      bool found = false;
      // nextFree may run past this hash's candidates, so each result is checked against end.
      for (std::uint32_t at = nextFree(static_cast<std::uint32_t>(first - candidates.begin()));
           at < end;) {
        const Candidate& cand = candidates[at];
        // Jumps over all the candidates under this parent at once, instead of testing them one by
        // one.
        if (cand.parent == parent) {
          const auto past =
              std::upper_bound(candidates.begin() + at, last, parent,
                               [](std::uint32_t p, const Candidate& x) { return p < x.parent; });
          at = nextFree(static_cast<std::uint32_t>(past - candidates.begin()));
          continue;
        }
        Comparison::Entry& right = c.entries_[rights[cand.right]];
        Levels(pool, c.paths_[right.rightPath], rightLevels);
        rightKeys.clear();
        for (const Level& level : rightLevels) rightKeys.push_back(pool.At(level.Key()).physicalId);
        const std::size_t j = cand.level;
        // An equal hash is no proof, so the keys are compared. The lengths come first, as
        // std::equal would otherwise read past the shorter right side.
        if (rightKeys.size() - j != leftKeys.size() - k ||
            !std::equal(leftKeys.begin() + static_cast<std::ptrdiff_t>(k), leftKeys.end(),
                        rightKeys.begin() + static_cast<std::ptrdiff_t>(j))) {
          at = nextFree(at + 1);  // another suffix of the same hash
          continue;
        }
        found = true;
        taken[cand.right] = true;
        // The move from this place to that one.
        Place place{{leftKeys.begin(), leftKeys.begin() + static_cast<std::ptrdiff_t>(k) + 1},
                    {rightKeys.begin(), rightKeys.begin() + static_cast<std::ptrdiff_t>(j) + 1}};
        std::uint64_t h = 0x7F4A7C15u;
        for (const std::uint32_t key : place.left) h = Mix64(h, key);
        // Marks where the left place ends, so the same keys divided otherwise between the two
        // places hash apart.
        h = Mix64(h, kNone);
        for (const std::uint32_t key : place.right) h = Mix64(h, key);
        const std::uint32_t move =
            movesByPlace.Number(static_cast<std::uint32_t>(h ^ (h >> 32)), [&](std::uint32_t m) {
              return places[m].left == place.left && places[m].right == place.right;
            });
        if (move == c.moves_.size()) {
          // The paths and numbers shown for a move are those of its first pair; the lengths cut
          // each path after the moved instance and its object.
          Comparison::Move m{};
          const Level& moved = rightLevels[j];
          m.instance = moved.instance != Level::kNone ? moved.instance : moved.object;
          m.leftPath = left.leftPath;
          m.leftLength = ElementsUpTo(leftLevels, k);
          m.rightPath = right.rightPath;
          m.rightLength = ElementsUpTo(rightLevels, j);
          m.leftNumber = left.leftNumber;
          m.rightNumber = right.rightNumber;
          m.fields = kNone;
          c.moves_.push_back(m);
          places.push_back(std::move(place));
          moveFields.emplace_back();
        }
        // Compared from the moved instance down; what is above differs by the move itself. The
        // differences of all the paths of the move gather in one set.
        for (std::size_t i = 0; k + i < leftLevels.size(); ++i) {
          AddFields(leftLevels[k + i].object, rightLevels[j + i].object, moveFields[move]);
          AddFields(leftLevels[k + i].instance, rightLevels[j + i].instance, moveFields[move]);
        }
        ++c.moves_[move].paths;
        // The left entry now carries both sides. The right one is only marked, as erasing it here
        // would shift the indices held in lefts and rights.
        left.mark = Mark::kMoved;
        left.rightNumber = right.rightNumber;
        left.rightPath = right.rightPath;
        left.move = move;
        right.mark = Mark::kNone;  // now the left's pair
        --c.counts_[CountIndex(Mark::kOnlyLeft)];
        --c.counts_[CountIndex(Mark::kOnlyRight)];
        ++c.movedPaths_;
        break;
      }
      if (found) break;
    }
  }
  // Done after the loop, when each set holds the differences of all its move's paths.
  for (std::size_t m = 0; m < c.moves_.size(); ++m) {
    if (!moveFields[m].Empty()) c.moves_[m].fields = FieldListOf(moveFields[m]);
  }
  // Counts moves and not paths: an instance moved with three paths adds 1 here and 3 to
  // movedPaths_.
  c.counts_[CountIndex(Mark::kMoved)] = c.moves_.size();
  c.entries_.erase(std::remove_if(c.entries_.begin(), c.entries_.end(),
                                  [](const Comparison::Entry& e) { return e.mark == Mark::kNone; }),
                   c.entries_.end());
  // Must follow the erase, which changes the indices of entries. Moves of 2 and 3 paths give 0, 2,
  // 5: the entries of move m stand in movedEntries_ from moveStart_[m] up to moveStart_[m + 1].
  c.moveStart_.assign(c.moves_.size() + 1, 0);
  for (const Comparison::Entry& e : c.entries_) {
    if (e.mark == Mark::kMoved) ++c.moveStart_[e.move + 1];
  }
  for (std::size_t m = 0; m < c.moves_.size(); ++m) c.moveStart_[m + 1] += c.moveStart_[m];
  c.movedEntries_.resize(c.moveStart_.back());
  // A copy of the starts, used as the next place to write for each move; the starts themselves
  // must stay.
  std::vector<std::uint32_t> fill(c.moveStart_.begin(), c.moveStart_.end() - 1);
  for (std::uint32_t e = 0; e < c.entries_.size(); ++e) {
    if (c.entries_[e].mark == Mark::kMoved) c.movedEntries_[fill[c.entries_[e].move]++] = e;
  }
}

std::unique_ptr<Comparison> ComparisonBuilder::Finish(bool complete) {
  // Hands the result over, so the builder cannot be used afterwards.
  Comparison& c = *result_;
  // FindMoves may return before it fills this; the single 0 then means no moves.
  c.moveStart_.assign(1, 0);
  // Half a comparison would show missing paths as differences, so paths, objects and counts are
  // dropped. The figures of the sides stay.
  if (!complete) {
    c.paths_ = PathList();
    c.objects_.clear();
    std::fill(std::begin(c.counts_), std::end(c.counts_), 0);
    return std::move(result_);
  }
  if (c.options_.byObject) {
    for (Comparison::ObjectEntry& o : c.objects_) {
      FieldSet fields;
      // An object on one side alone is not compared: its mark tells enough, and against nothing
      // each field it has would differ.
      if (o.leftElement != kNone && o.rightElement != kNone) {
        AddFields(o.leftElement, o.rightElement, fields);
      }
      if (!fields.Empty()) o.fields = FieldListOf(fields);
      // The counts decide first: 2 and 0 is only left, 2 and 3 is changed even with equal fields,
      // and 2 and 2 is changed only if a field differs.
      o.mark = o.left != o.right ? (o.right == 0  ? Mark::kOnlyLeft
                                    : o.left == 0 ? Mark::kOnlyRight
                                                  : Mark::kChanged)
               : fields.Empty()  ? Mark::kSame
                                 : Mark::kChanged;
      ++c.counts_[CountIndex(o.mark)];
    }
    return std::move(result_);
  }
  // The occurrences of the side read first are all matched: their tables go before the entries
  // are made.
  occurrences_ = NumberTable();
  for (std::vector<std::uint32_t>* v : {&firstOfKey_, &headOfKey_, &tailOfKey_, &nextOfKey_}) {
    // Swapping with an empty vector gives the memory back, where clear would keep it.
    std::vector<std::uint32_t>().swap(*v);
  }
  std::vector<Level>().swap(levels_);
  std::vector<Level>().swap(heldLevels_);
  const bool firstIsLeft = first_ == Side::kLeft;
  const Mark firstOnly = firstIsLeft ? Mark::kOnlyLeft : Mark::kOnlyRight;
  c.entries_.reserve(partner_.size() + secondOnly_.size());
  // The paths of the first side were added before those of the second, so held is both the index
  // of the path and its number on that side.
  for (std::uint32_t held = 0; held < partner_.size(); ++held) {
    Entry e{firstOnly, kNone, kNone, held, kNone};
    std::uint32_t otherPath = kNone;
    if (partner_[held] != kNone) {
      // A same entry uses the held path for both sides, also where ignored fields differ.
      e.mark = partnerPath_[held] == kNone ? Mark::kSame : Mark::kChanged;
      e.fields = partnerFields_[held];
      otherPath = partnerPath_[held] == kNone ? held : partnerPath_[held];
    } else {
      // Pairs were counted in Match; paths left without partner are known only now.
      ++c.counts_[CountIndex(firstOnly)];
    }
    if (firstIsLeft) {
      e.leftNumber = held;
      e.rightNumber = partner_[held];
      e.rightPath = otherPath;
    } else {
      // The entry was made with held as its left path; here that is replaced, by kNone when there
      // is no partner.
      e.rightNumber = held;
      e.rightPath = held;
      e.leftNumber = partner_[held];
      e.leftPath = otherPath;
    }
    c.entries_.push_back(e);
  }
  // The order is that of the side read first, then the unmatched paths of the second in their own
  // order. FindMoves needs both kinds in place, with their counts made.
  c.entries_.insert(c.entries_.end(), secondOnly_.begin(), secondOnly_.end());
  FindMoves();
  return std::move(result_);
}

}  // namespace advfilter_cli::compare
