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
  long timeoutMs = -1;  // stop after this much time; negative: no limit; 0 stops at once
  bool collectPaths = false;
};

struct ExpandEntity {
  bool relation = false;
  std::uint32_t index = 0;  // into Structure::Objects() or Structure::Relations()
};

// What a batch of expands answers, accumulated over its expands.
class ExpandResult {
 public:
  explicit ExpandResult(const Structure& structure);

  // Objects and relations in the order they were first reached.
  const std::vector<ExpandEntity>& Entities() const { return entities_; }
  // One list of object indices per path, root first, when paths are collected.
  const std::vector<std::vector<std::uint32_t>>& Paths() const { return paths_; }

 private:
  friend struct ExpandWalk;
  void AddObject(std::uint32_t index);
  void AddRelation(std::uint32_t index);

  std::vector<ExpandEntity> entities_;
  std::vector<std::vector<std::uint32_t>> paths_;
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
