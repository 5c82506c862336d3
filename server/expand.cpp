/*
 * Walks the structure depth first with an explicit stack and hands out one kept object per call,
 * so a caller can write its answer between calls. The walk's position lives in the stack, the
 * current path and the on-path flags, which change together on entering and leaving an object. One
 * caller here only counts the paths; the other gathers what they touch into a result shared by a
 * batch.
 */
#include "server/expand.h"

namespace refserver {

namespace {
// Beyond about 30 years a time-out no longer fits the clock's nanoseconds: no limit then.
constexpr long kLongestMs = 1'000'000'000'000;
}  // namespace

ExpandWalk::ExpandWalk(const Structure& structure, const ExpandSpec& spec)
    : st_(structure),
      root_(spec.root),
      maxPaths_(spec.maxPaths),
      abandoned_(spec.abandoned),
      objectTest_(spec.objectCondition),
      relationTest_(spec.relationCondition),
      keepTest_(spec.keepCondition),
      onPath_(structure.ObjectCount()) {
  timeLimited_ = spec.timeoutMs >= 0 && spec.timeoutMs <= kLongestMs;
  if (timeLimited_) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(spec.timeoutMs);
  }
  // The root is entered untested: no condition applies to it, and it does not count as a path.
  stack_.push_back({root_, 0});
  onPath_[root_] = true;
}

bool ExpandWalk::TimedOut() const {
  return timeLimited_ && std::chrono::steady_clock::now() >= deadline_;
}

void ExpandWalk::Stop(const char* limit) {
  stoppedBy_ = limit;
  ended_ = true;
}

bool ExpandWalk::Next() {
  if (ended_) return false;
  // The periodic check first fires at step 64, so without this one a small walk with a time-out of
  // 0 would finish.
  if (steps_ == 0 && TimedOut()) {
    Stop("limit_timeout_in_ms");
    return false;
  }
  while (!stack_.empty()) {
    if ((++steps_ & 63) == 0 && TimedOut()) {
      Stop("limit_timeout_in_ms");
      return false;
    }
    if ((steps_ & 16383) == 0 && abandoned_ && abandoned_()) {
      Stop("abandoned");
      return false;
    }
    Frame& frame = stack_.back();
    const std::span<const std::uint32_t> below = st_.Below(frame.object);
    if (frame.next == below.size()) {
      onPath_[frame.object] = false;
      stack_.pop_back();
      // The root's frame has no relation leading into it, so the path is already empty when that
      // frame goes.
      if (!path_.empty()) path_.pop_back();
      continue;
    }
    const std::uint32_t rel = below[frame.next++];
    const std::uint32_t child = st_.ChildOf(rel);
    // Only the current path counts: with A to B, A to C, B to D and C to D, D is reached twice.
    if (onPath_[child]) continue;
    if (!relationTest_(st_.RelationType(rel),
                       [&] { return Structure::SubjectOf(st_.Relations()[rel]); })) {
      continue;
    }
    const StructureObject childObject = st_.Objects()[child];
    if (!objectTest_(childObject.typeInfo, [&] { return Structure::SubjectOf(childObject); })) {
      continue;
    }
    const bool kept =
        keepTest_(childObject.typeInfo, [&] { return Structure::SubjectOf(childObject); });
    // Tested before the path is counted, so a limit of 2 stops the walk only when a third kept
    // object turns up; exactly two end it normally.
    if (kept && maxPaths_ >= 0 && paths_ >= static_cast<std::size_t>(maxPaths_)) {
      Stop("limit_max_path");
      return false;
    }
    // An object that is not kept is entered too, since kept ones may lie below it.
    onPath_[child] = true;
    path_.push_back(rel);
    stack_.push_back({child, 0});
    if (kept) {
      ++paths_;
      return true;
    }
  }
  ended_ = true;
  return false;
}

ExpandOutcome CountPaths(const Structure& structure, const ExpandSpec& spec) {
  ExpandWalk walk(structure, spec);
  while (walk.Next()) {
  }
  return {walk.Paths(), walk.StoppedBy()};
}

ExpandResult::ExpandResult(const Structure& structure)
    : objectSeen_(structure.ObjectCount()), relationSeen_(structure.RelationCount()) {}

void ExpandResult::AddObject(std::uint32_t index) {
  if (objectSeen_[index]) return;
  objectSeen_[index] = true;
  entities_.push_back({false, index});
}

void ExpandResult::AddRelation(std::uint32_t index) {
  if (relationSeen_[index]) return;
  relationSeen_[index] = true;
  entities_.push_back({true, index});
}

ExpandOutcome Expand(const Structure& structure, const ExpandSpec& spec, ExpandResult& result) {
  ExpandWalk walk(structure, spec);
  result.AddObject(walk.Root());
  while (walk.Next()) {
    // Objects passed through without being kept are added only here, once a kept one is found
    // below them.
    for (const std::uint32_t rel : walk.Path()) {
      result.AddRelation(rel);
      result.AddObject(structure.ChildOf(rel));
    }
    if (spec.collectPaths) {
      std::vector<std::uint32_t> path{walk.Root()};
      path.insert(path.end(), walk.Path().begin(), walk.Path().end());
      result.paths_.push_back(std::move(path));
    }
  }
  return {walk.Paths(), walk.StoppedBy()};
}

}  // namespace refserver
