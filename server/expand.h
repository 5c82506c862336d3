// The progressive expand: a walk down the structure from one root.
//
// From an object the walk follows a relation when the relation matches the relation condition
// and its child matches the object condition; a child reached that way is kept when it also
// matches the keep condition (the filter's own). Every object and relation on a path from the
// root to a kept object is answered, each once over a whole batch, and so is the root itself.
// An object already on the current path is not entered again, so loops in the data end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/condition.h"
#include "server/structure.h"

namespace refserver {

struct ExpandSpec {
  std::uint32_t root = 0;                        // object index
  const Condition* objectCondition = nullptr;    // null: every object
  const Condition* relationCondition = nullptr;  // null: every relation
  const Condition* keepCondition = nullptr;      // null: every object reached
  long maxPaths = -1;   // stop once this many paths are found; negative: no limit
  long timeoutMs = -1;  // stop after this much time; negative or beyond 10^12: no limit; 0 stops
                        // at once
  bool collectPaths = false;
};

struct ExpandEntity {
  bool relation = false;
  std::uint32_t index = 0;  // into Structure::Objects() or Structure::Relations()
};

// Paths held in two flat arrays, so that a million of them are two blocks rather than a
// million: the object indices of every path one after the other, and where each path ends.
class PathList {
 public:
  using Path = std::span<const std::uint32_t>;

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  Path operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return Path(objects_.data() + begin, ends_[i] - begin);
  }

  class Iterator {
   public:
    Iterator(const PathList& list, std::size_t i) : list_(&list), i_(i) {}
    Path operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const PathList* list_;
    std::size_t i_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

 private:
  friend struct ExpandWalk;
  std::vector<std::uint32_t> objects_;
  std::vector<std::size_t> ends_;
};

// What a batch of expands answers, accumulated over its expands.
class ExpandResult {
 public:
  explicit ExpandResult(const Structure& structure);

  // Objects and relations in the order they were first reached.
  const std::vector<ExpandEntity>& Entities() const { return entities_; }
  // One list of object indices per path, root first, when paths are collected.
  const PathList& Paths() const { return paths_; }

 private:
  friend struct ExpandWalk;
  void AddObject(std::uint32_t index);
  void AddRelation(std::uint32_t index);

  std::vector<ExpandEntity> entities_;
  PathList paths_;
  std::vector<bool> objectSeen_;
  std::vector<bool> relationSeen_;
};

struct ExpandOutcome {
  std::size_t paths = 0;  // paths found by this expand
  // Empty when the walk ended; else the limit that stopped it: "limit_max_path" or
  // "limit_timeout_in_ms".
  std::string stoppedBy;
};

// Runs one expand of a batch and adds what it reaches to `result`.
ExpandOutcome Expand(const Structure& structure, const ExpandSpec& spec, ExpandResult& result);

}  // namespace refserver
