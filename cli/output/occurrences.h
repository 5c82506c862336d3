// Occurrences on the paths of a result. A PLM server's occurrence path holds the root and then,
// per level, the instance and the reference that it points to (reference, instance, reference,
// ...), so that two uses of one reference are two paths; a path of references alone names no
// instance. Both shapes read as a list of steps: the root, then one step per level.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/data/collections.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

// An instance: its type ends with "Instance" (VPMInstance), in any case.
bool IsInstance(const VakPLMID& id);

// One level of a path: the object there and the instance through which the level above holds
// it (null when the path names none).
struct OccurrenceStep {
  const VakPLMID* object;
  const VakPLMID* instance;
};

// The steps of `path`, pointing into it. An instance followed by an object that is not one is
// that object's instance; any other element (an instance that ends the path or that another
// instance follows) is a step of its own.
void OccurrenceSteps(const VakListValVakPLMID& path, std::vector<OccurrenceStep>& steps);

// The occurrence of a path as two texts, the key by which `advfilter compare` matches paths:
// `ids`, the physical identifiers of the root and then of each level's instance (of its object,
// for a level without one) joined by '/'; `names`, the names of the same levels below the root
// joined by '/' ("Wheel.1/Rim.1"; the physical identifier for a level without a name).
void OccurrenceTexts(const std::vector<OccurrenceStep>& steps, std::string& names,
                     std::string& ids);
// Appends part `index` (from 0) of such a text, after a '/' unless it is the first.
inline void JoinKey(std::string& text, std::size_t index, std::string_view part) {
  if (index > 0) text += '/';
  text.append(part);
}

// The physical identifier of an identifier, or the text of a composite one, as a view that
// lives as long as the identifier or the keys object, whichever ends first; "" for the null one.
class IdentifierKeys {
 public:
  std::string_view Of(const VakPLMID& id);

 private:
  std::unordered_set<std::string> composites_;  // each text once; its elements do not move
};

// The occurrences of a list of paths: one node for each distinct beginning of a path, so that
// paths through the same occurrence share its node. Nodes are numbered in the order first met;
// `limits` bound what is kept: the levels below the roots (`depth`) and the number of nodes.
class OccurrenceTree {
 public:
  struct Limits {
    std::size_t depth = SIZE_MAX;     // levels kept below the roots (0: the roots alone)
    std::size_t maxNodes = SIZE_MAX;  // nodes kept
  };
  static constexpr std::uint32_t kTop = UINT32_MAX;  // the parent of the roots
  struct Node {
    VakPLMID object;
    VakPLMID instance;
    std::uint32_t parent;
    std::uint32_t depth;
    std::uint32_t endingPaths = 0;      // paths that end here
    std::uint32_t continuingPaths = 0;  // paths that go on below the depth limit
    std::vector<std::uint32_t> children;
  };

  OccurrenceTree() : OccurrenceTree(Limits{}) {}
  explicit OccurrenceTree(Limits limits) : limits_(limits) {}

  void Add(const VakListValVakPLMID& path);

  const std::vector<Node>& Nodes() const { return nodes_; }
  const std::vector<std::uint32_t>& Roots() const { return roots_; }
  // Paths that reached a node beyond --max-nodes: drawn in part, or not at all.
  std::size_t PathsCutByMaxNodes() const { return cutByMaxNodes_; }
  // Paths cut at the depth limit.
  std::size_t PathsCutByDepth() const { return cutByDepth_; }

 private:
  struct ChildKey {
    std::uint32_t parent;
    std::string_view object;
    std::string_view instance;
    bool operator==(const ChildKey& o) const {
      return parent == o.parent && object == o.object && instance == o.instance;
    }
  };
  struct ChildKeyHash {
    std::size_t operator()(const ChildKey& k) const noexcept;
  };

  Limits limits_;
  IdentifierKeys keys_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> roots_;
  std::unordered_map<ChildKey, std::uint32_t, ChildKeyHash> index_;
  std::vector<OccurrenceStep> steps_;
  std::size_t cutByMaxNodes_ = 0;
  std::size_t cutByDepth_ = 0;
};

// The occurrences on a list of paths (every distinct beginning of a path that ends in an object)
// and the distinct objects on them, instances aside; the same per level (the roots are level 0)
// and per type of the objects.
struct OccurrenceCounts {
  struct Figures {
    std::size_t occurrences = 0;
    std::size_t objects = 0;
  };
  std::size_t occurrences = 0;
  std::size_t objects = 0;
  std::vector<Figures> byLevel;
  std::vector<std::pair<std::string, Figures>> byType;  // in the order of the types' names
};
OccurrenceCounts CountOccurrences(const VakPathsArray& paths);

}  // namespace advfilter_cli
