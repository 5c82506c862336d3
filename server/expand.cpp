#include "server/expand.h"

#include <chrono>

namespace refserver {

ExpandResult::ExpandResult(const Structure& structure)
    : objectSeen_(structure.Objects().size()), relationSeen_(structure.Relations().size()) {}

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

struct ExpandWalk {
  struct Frame {
    std::uint32_t object;
    std::size_t next;  // position in the object's relations
  };

  // A condition with its outcomes kept per type when only the type decides them.
  class Test {
   public:
    explicit Test(const Condition* c) : c_(c), perType_(c && c->OnTypeOnly()) {}
    bool operator()(const Subject& s, const TypeInfo* type) {
      if (!c_) return true;
      if (!perType_) return c_->Matches(s);
      for (const auto& [t, outcome] : known_) {
        if (t == type) return outcome;
      }
      const bool outcome = c_->Matches(s);
      known_.emplace_back(type, outcome);
      return outcome;
    }

   private:
    const Condition* c_;
    bool perType_;
    std::vector<std::pair<const TypeInfo*, bool>> known_;
  };

  static ExpandOutcome Run(const Structure& st, const ExpandSpec& spec, ExpandResult& out) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Beyond about 30 years a time-out no longer fits the clock's nanoseconds: no limit then.
    constexpr long kLongestMs = 1'000'000'000'000;
    const bool timeLimited = spec.timeoutMs >= 0 && spec.timeoutMs <= kLongestMs;
    const auto timeout = std::chrono::milliseconds(timeLimited ? spec.timeoutMs : 0);
    auto timedOut = [&] { return timeLimited && Clock::now() - start >= timeout; };
    const auto& objects = st.Objects();
    const auto& relations = st.Relations();

    Test objectTest(spec.objectCondition), relationTest(spec.relationCondition),
        keepTest(spec.keepCondition);
    ExpandOutcome outcome;
    out.AddObject(spec.root);
    if (timedOut()) {
      outcome.stoppedBy = "limit_timeout_in_ms";
      return outcome;
    }

    std::vector<bool> onPath(objects.size());
    std::vector<Frame> stack{{spec.root, 0}};
    std::vector<std::uint32_t> pathRelations;  // the relation into each frame but the first
    onPath[spec.root] = true;
    std::size_t steps = 0;
    while (!stack.empty()) {
      if ((++steps & 63) == 0 && timedOut()) {
        outcome.stoppedBy = "limit_timeout_in_ms";
        break;
      }
      Frame& frame = stack.back();
      const auto& below = objects[frame.object].relations;
      if (frame.next == below.size()) {
        onPath[frame.object] = false;
        stack.pop_back();
        if (!pathRelations.empty()) pathRelations.pop_back();
        continue;
      }
      const std::uint32_t rel = below[frame.next++];
      const StructureRelation& r = relations[rel];
      if (onPath[r.child]) continue;
      if (!relationTest(Structure::SubjectOf(r), r.typeInfo)) continue;
      const StructureObject& childObject = objects[r.child];
      const Subject child = Structure::SubjectOf(childObject);
      if (!objectTest(child, childObject.typeInfo)) continue;

      if (keepTest(child, childObject.typeInfo)) {
        if (spec.maxPaths >= 0 && outcome.paths >= static_cast<std::size_t>(spec.maxPaths)) {
          outcome.stoppedBy = "limit_max_path";
          break;
        }
        ++outcome.paths;
        for (std::size_t i = 0; i < stack.size(); ++i) {
          out.AddObject(stack[i].object);
          if (i < pathRelations.size()) out.AddRelation(pathRelations[i]);
        }
        out.AddRelation(rel);
        out.AddObject(r.child);
        if (spec.collectPaths) {
          for (const Frame& f : stack) out.paths_.objects_.push_back(f.object);
          out.paths_.objects_.push_back(r.child);
          out.paths_.ends_.push_back(out.paths_.objects_.size());
        }
      }
      onPath[r.child] = true;
      pathRelations.push_back(rel);
      stack.push_back({r.child, 0});
    }
    return outcome;
  }
};

ExpandOutcome Expand(const Structure& structure, const ExpandSpec& spec, ExpandResult& result) {
  return ExpandWalk::Run(structure, spec, result);
}

}  // namespace refserver
