// Occurrences on the paths of a result, read by the rule of cli/output/occurrence_model.h: the
// levels of a path, its occurrence key, and the occurrences of a whole array.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/output/hash_table.h"
#include "cli/output/occurrence_model.h"
#include "platform/data/collections.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

// One level of a path of identifiers.
using OccurrenceStep = OccurrenceLevel<VakPLMID>;

inline constexpr auto kIsInstance = [](const VakPLMID& id) { return IsInstance(id); };

// The levels of `path`, pointing into it.
inline void OccurrenceSteps(const VakListValVakPLMID& path, std::vector<OccurrenceStep>& steps) {
  Levels(path, kIsInstance, steps);
}

// The occurrence key of a path as two texts (AppendKeyLevel): the identifiers of its levels'
// keys (the physical identifier, or the text of a composite one) and their names.
void OccurrenceTexts(const std::vector<OccurrenceStep>& steps, std::string& names,
                     std::string& ids);

// The physical identifier of an identifier, or the text of a composite one, as a view that
// lives as long as the identifier or the keys object, whichever ends first; "" for the null one.
class IdentifierKeys {
 public:
  std::string_view Of(const VakPLMID& id);

 private:
  std::unordered_set<std::string> composites_;  // each text once; its elements do not move
};

// The identifiers of path p of an array, read through its handles.
class HandleRange {
 public:
  class Iterator {
   public:
    Iterator(const VakPathsArray::Handles& h, std::uint64_t at) : h_(&h), at_(at) {}
    const VakPLMID& operator*() const { return h_->ids[h_->elements[at_]]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return at_ != o.at_; }

   private:
    const VakPathsArray::Handles* h_;
    std::uint64_t at_;
  };
  HandleRange(const VakPathsArray::Handles& h, std::size_t p)
      : h_(h), from_(p == 0 ? 0 : h.ends[p - 1]), to_(h.ends[p]) {}
  Iterator begin() const { return Iterator(h_, from_); }
  Iterator end() const { return Iterator(h_, to_); }

 private:
  const VakPathsArray::Handles& h_;
  std::uint64_t from_;
  std::uint64_t to_;
};

// Fetches ahead the identifiers that the elements after `e` (up to `end`) name, for a loop that
// reads the elements of an array in order: with millions of objects their records are far
// apart in memory, and each is fetched in three dependent steps.
inline void FetchAhead(const VakPathsArray::Handles& h, std::uint64_t e, std::uint64_t end) {
  if (e + 24 < end) __builtin_prefetch(&h.ids[h.elements[e + 24]]);
  if (e + 16 < end) h.ids[h.elements[e + 16]].Prefetch(0);
  if (e + 8 < end) h.ids[h.elements[e + 8]].Prefetch(1);
  if (e + 4 < end) h.ids[h.elements[e + 4]].Prefetch(2);
}

// Calls `f(object, instance)` for each level of `path` (a list of identifiers) in order
// (ForEachLevel).
template <class Path, class F>
void ForEachOccurrenceStep(const Path& path, F&& f) {
  ForEachLevel(path, kIsInstance, f);
}

// The physical identifier of an identifier, the text of a composite one, "" for the null one.
inline std::string_view KeyText(const VakPLMID& key, std::string& composite) {
  if (key.IsSimpleId()) return key.PhysicalId();
  composite.clear();
  if (!key.IsNull()) composite = key.ToString(0).str();
  return composite;
}

// OccurrenceTexts of a path read level by level, without the levels.
template <class Path>
void OccurrenceTexts(const Path& path, std::string& names, std::string& ids) {
  names.clear();
  ids.clear();
  std::size_t i = 0;
  std::string composite;
  ForEachOccurrenceStep(path, [&](const VakPLMID& object, const VakPLMID* instance) {
    const VakPLMID& key = OccurrenceStep{&object, instance}.Key();
    AppendKeyLevel(i++, KeyText(key, composite), key.Name(), ids, names);
  });
}

// The steps of every path of an array, read through the array's handles: each distinct key of
// an identifier (IdentifierKeys) gets a number once, 0 for the empty key, so that two steps are
// the same occurrence step when their numbers are. A step is known by the position of its
// object among all the elements of the array; the steps of a path follow one another.
class PathSteps {
 public:
  explicit PathSteps(const VakPathsArray& paths);

  struct Step {
    std::uint64_t key;     // the object's number, then the instance's (0: none)
    std::uint64_t object;  // the object's element
    std::uint64_t next;    // the element where the next step begins
  };
  std::size_t Paths() const { return view_.paths; }
  std::uint64_t Begin(std::size_t p) const { return p == 0 ? 0 : view_.ends[p - 1]; }
  std::uint64_t End(std::size_t p) const { return view_.ends[p]; }
  // The step that begins at `element`, which is not past its path's last element.
  Step At(std::uint64_t element) const {
    const LevelPlace l =
        LevelAt(element, Last(element), [this](std::uint64_t e) { return IsInstanceAt(e); });
    const std::uint64_t instance = l.held ? NumberAt(element) : 0;
    return {(std::uint64_t{NumberAt(l.object)} << 32) | instance, l.object, l.next};
  }
  // True when the element before `object` on its path is the instance of the level whose
  // object `object` is.
  bool HeldAt(std::uint64_t object) const {
    return object > 0 && LevelAt(object - 1, Last(object - 1), [this](std::uint64_t e) {
                           return IsInstanceAt(e);
                         }).held;
  }
  const VakPLMID& IdAt(std::uint64_t element) const { return view_.ids[view_.elements[element]]; }
  // True when `element` ends its path.
  bool Last(std::uint64_t element) const { return (last_[element >> 6] >> (element & 63)) & 1; }
  // Whether an element is an instance, and the number of its key.
  bool IsInstanceAt(std::uint64_t element) const {
    return (number_[view_.elements[element]] & kInstance) != 0;
  }
  std::uint32_t NumberAt(std::uint64_t element) const {
    return number_[view_.elements[element]] & ~kInstance;
  }
  // Numbers given, the empty key's included.
  std::size_t Numbers() const { return numbers_; }

 private:
  VakPathsArray::Handles view_;
  IdentifierKeys keys_;
  static constexpr std::uint32_t kInstance = 0x80000000U;
  std::vector<std::uint32_t> number_;  // per identifier of the array: its number, kInstance
  std::vector<std::uint64_t> last_;    // one bit per element: the last of its path
  std::size_t numbers_ = 0;
};

// The occurrences on a list of paths (every distinct beginning of a path that ends in an object)
// and the distinct objects on them, instances aside; the same per level (the roots are level 0)
// and per type of the objects.
struct OccurrenceCounts {
  struct Figures {
    std::size_t occurrences = 0;
    std::size_t objects = 0;
  };
  // A level's figures in 32 bits each (a path may have millions of levels).
  struct LevelFigures {
    std::uint32_t occurrences = 0;
    std::uint32_t objects = 0;
    operator Figures() const { return {occurrences, objects}; }
  };
  std::size_t occurrences = 0;
  std::size_t objects = 0;
  std::vector<LevelFigures> byLevel;
  std::vector<std::pair<std::string, Figures>> byType;  // in the order of the types' names
};

// The occurrences of a list of paths: one node for each distinct beginning of a path, so that
// paths through the same occurrence share its node. Nodes are numbered in the order first met;
// `limits` bound what is kept: the levels below the roots (`depth`) and the number of nodes.
//
// A node is the step of the first path that reached it, known by the element of that step's
// object; its child on that same path is the path's next step, found without being kept. Only
// where a later path turns off the path that made a node is the child kept (at most once per
// path), so that the memory follows the number of paths and not their length.
class OccurrenceTree {
 public:
  struct Limits {
    std::size_t depth = SIZE_MAX;     // levels kept below the roots (0: the roots alone)
    std::size_t maxNodes = SIZE_MAX;  // nodes kept
  };
  explicit OccurrenceTree(const VakPathsArray& paths);
  // `walked` false keeps only what the counts need (Walk is then not to be called).
  OccurrenceTree(const VakPathsArray& paths, Limits limits, bool walked = true);

  // One node as the walk meets it.
  struct Occurrence {
    const VakPLMID& object;
    const VakPLMID& instance;  // the null identifier when the path names none
    std::size_t depth;
    std::size_t endingPaths;      // paths that end here
    std::size_t continuingPaths;  // paths that go on below the depth limit
  };
  // Every node, depth first, the roots and each node's children in the order first met.
  void Walk(const std::function<void(const Occurrence&)>& visit) const;

  std::size_t Size() const { return nodes_; }
  // The figures in all, by level and by type, taken from a tree made with `walked` false.
  OccurrenceCounts TakeCounts();
  // The distinct objects of the nodes (by key), instances aside.
  std::size_t DistinctObjects() const { return distinctObjects_; }
  // Paths that reached a node beyond --max-nodes: drawn in part, or not at all.
  std::size_t PathsCutByMaxNodes() const { return cutByMaxNodes_; }
  // Paths cut at the depth limit.
  std::size_t PathsCutByDepth() const { return cutByDepth_; }

 private:
  static constexpr std::uint64_t kTop = UINT64_MAX;  // the parent of the roots
  // Where a path turns off the path that made a node: the parent, the step's key, the child.
  struct Turn {
    std::uint64_t parent;
    std::uint64_t key;
    std::uint64_t child;  // kTop: a free slot
  };
  struct TurnTraits {
    static constexpr Turn kFree{kTop, 0, kTop};
    static bool Free(const Turn& t) { return t.child == kTop; }
    static std::uint64_t Hash(const Turn& t) { return KeyValueTable::Mix(t.parent, t.key); }
  };
  struct Child {
    std::uint64_t node;
    std::uint64_t next;  // the next child of the same parent, in this list; kTop for none
  };
  // The child kept where a path turns from `parent` by a step of `key`, else kTop.
  std::uint64_t TurnChild(std::uint64_t parent, std::uint64_t key) const;
  bool Made(std::uint64_t element) const { return (made_[element >> 6] >> (element & 63)) & 1; }
  void Add(std::size_t p);
  void Make(std::uint64_t parent, const PathSteps::Step& s, bool turn, std::size_t level);
  void Count(const PathSteps::Step& s, std::size_t level, bool instance, std::uint32_t number,
             bool newObject);

  PathSteps steps_;
  Limits limits_;
  bool walked_;
  std::vector<std::uint64_t> made_;  // one bit per element: the object of a node
  HashTable<Turn, TurnTraits> turns_;
  std::vector<Child> children_;  // the kept children, listed per parent
  KeyValueTable lists_;          // parent: its first and (in the high half) last kept child
  KeyValueTable ending_;
  KeyValueTable continuing_;
  std::vector<std::uint64_t> objects_;  // one bit per key number: an object of a node
  // Without `walked`: the figures of each level (while a level holds one occurrence, its
  // "objects" is the number + 1 of that occurrence's object, 0 for an instance), the objects met
  // on levels that hold more by number and level, and the figures by type.
  std::vector<OccurrenceCounts::LevelFigures> levels_;
  KeyValueTable levelPairs_;
  std::map<std::string_view, OccurrenceCounts::Figures> byType_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> before_, now_;  // key and node by level
  std::size_t nodes_ = 0;
  std::size_t distinctObjects_ = 0;
  std::size_t cutByMaxNodes_ = 0;
  std::size_t cutByDepth_ = 0;
};

// The figures of OccurrenceCounts for `paths`.
OccurrenceCounts CountOccurrences(const VakPathsArray& paths);

}  // namespace advfilter_cli
