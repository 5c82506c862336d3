// The progressive expand: a walk down the structure from one root.
//
// From an object the walk follows a relation when the relation matches the relation condition
// and its child matches the object condition; a child reached that way is kept when it also
// matches the keep condition (the filter's own). Every object and relation on a path from the
// root to a kept object is answered, each once over a whole batch, and so is the root itself.
// An object already on the current path is not entered again, so loops in the data end.
//
// A path is an occurrence path: the root, then per level the relation followed (the instance)
// and the object it points to, so that two instances of one reference give two paths.
//
// The walk goes one path at a time and holds only the current path, so that its memory is that
// of the deepest path however many paths there are; the limits are checked while it walks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  bool collectPaths = false;  // for ExpandResult: keep the paths too
  // Asked every few thousand steps: true stops the walk (StoppedBy() "abandoned"), for a client
  // that has gone.
  std::function<bool()> abandoned;
};

// One expand, walked a path at a time.
class ExpandWalk {
 public:
  ExpandWalk(const Structure& structure, const ExpandSpec& spec);
  ExpandWalk(const ExpandWalk&) = delete;
  ExpandWalk& operator=(const ExpandWalk&) = delete;

  // Walks on to the next kept object: true when one was found (Path() then leads to it), false
  // once the walk ended or a limit stopped it (StoppedBy() then tells which).
  bool Next();

  std::uint32_t Root() const { return root_; }
  // The relations from the root to the kept object, in order; each one's child follows it.
  std::span<const std::uint32_t> Path() const { return path_; }
  std::size_t Paths() const { return paths_; }
  // Empty while the walk goes on or when it ended; else "limit_max_path",
  // "limit_timeout_in_ms" or "abandoned".
  const std::string& StoppedBy() const { return stoppedBy_; }

 private:
  // A condition with its outcomes kept per type when only the type decides them.
  class Test {
   public:
    explicit Test(const Condition* c) : c_(c), perType_(c && c->OnTypeOnly()) {}
    template <typename Make>
    bool operator()(const TypeInfo* type, const Make& subject) {
      if (!c_) return true;
      if (!perType_) return c_->Matches(subject());
      for (const auto& [t, outcome] : known_) {
        if (t == type) return outcome;
      }
      const bool outcome = c_->Matches(subject());
      known_.emplace_back(type, outcome);
      return outcome;
    }

   private:
    const Condition* c_;
    bool perType_;
    std::vector<std::pair<const TypeInfo*, bool>> known_;
  };
  struct Frame {
    std::uint32_t object;
    std::uint32_t next;  // position in the object's relations
  };
  bool TimedOut() const;
  void Stop(const char* limit);

  const Structure& st_;
  std::uint32_t root_;
  long maxPaths_;
  std::function<bool()> abandoned_;
  bool timeLimited_ = false;
  std::chrono::steady_clock::time_point deadline_;
  Test objectTest_, relationTest_, keepTest_;
  std::vector<bool> onPath_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> path_;  // the relation into each frame but the first
  std::size_t paths_ = 0;
  std::size_t steps_ = 0;
  bool ended_ = false;
  std::string stoppedBy_;
};

struct ExpandOutcome {
  std::size_t paths = 0;  // paths found by this expand
  // Empty when the walk ended; else the limit that stopped it: "limit_max_path" or
  // "limit_timeout_in_ms".
  std::string stoppedBy;
};

// Walks one expand without keeping anything: how many paths it gives and whether a limit stops
// it. Walked again with that many paths as its limit, it gives the same paths.
ExpandOutcome CountPaths(const Structure& structure, const ExpandSpec& spec);

struct ExpandEntity {
  bool relation = false;
  std::uint32_t index = 0;  // into Structure::Objects() or Structure::Relations()
};

// What a batch of expands reaches, held in memory: for tests and small structures (the server
// writes its answers while it walks).
class ExpandResult {
 public:
  explicit ExpandResult(const Structure& structure);

  // Objects and relations in the order they were first reached.
  const std::vector<ExpandEntity>& Entities() const { return entities_; }
  // One path per element when paths are collected: the root's object index, then the
  // relation indices (each relation's child follows it on the path).
  const std::vector<std::vector<std::uint32_t>>& Paths() const { return paths_; }

 private:
  friend ExpandOutcome Expand(const Structure&, const ExpandSpec&, ExpandResult&);
  void AddObject(std::uint32_t index);
  void AddRelation(std::uint32_t index);

  std::vector<ExpandEntity> entities_;
  std::vector<std::vector<std::uint32_t>> paths_;
  std::vector<bool> objectSeen_;
  std::vector<bool> relationSeen_;
};

// Runs one expand of a batch and adds what it reaches to `result`.
ExpandOutcome Expand(const Structure& structure, const ExpandSpec& spec, ExpandResult& result);

}  // namespace refserver
