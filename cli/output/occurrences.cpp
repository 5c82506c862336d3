#include "cli/output/occurrences.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <thread>

namespace advfilter_cli {

void OccurrenceTexts(const std::vector<OccurrenceStep>& steps, std::string& names,
                     std::string& ids) {
  names.clear();
  ids.clear();
  std::string composite;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const VakPLMID& key = steps[i].Key();
    AppendKeyLevel(i, KeyText(key, composite), key.Name(), ids, names);
  }
}

std::string_view IdentifierKeys::Of(const VakPLMID& id) {
  if (id.IsNull()) return {};
  if (id.IsSimpleId()) return id.PhysicalId();
  return *composites_.insert(id.ToString(0).str()).first;
}

PathSteps::PathSteps(const VakPathsArray& paths) : view_(paths.View()) {
  const std::size_t count = view_.idCount;
  number_.resize(count);
  // First each identifier's hash (0 for the empty key) and whether it is an instance, reading
  // the identifiers' records on several threads for large arrays; composite identifiers, whose
  // keys are texts made here, are left to the numbering below.
  constexpr std::uint32_t kComposite = 0x40000000U;
  std::vector<std::uint64_t> hashes(count);
  const auto hash = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const VakPLMID& id = view_.ids[i];
      number_[i] = IsInstance(id) ? kInstance : 0;
      if (id.IsNull()) continue;
      if (!id.IsSimpleId()) {
        number_[i] |= kComposite;
        continue;
      }
      const std::string_view key = id.PhysicalId();
      if (!key.empty()) hashes[i] = vak_detail::HashPhysicalId(key) | 1;
    }
  };
  const std::size_t threads =
      count < 65536 ? 1
                    : std::min<std::size_t>(std::max(std::thread::hardware_concurrency(), 1U), 8);
  if (threads == 1) {
    hash(0, count);
  } else {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back(hash, count * t / threads, count * (t + 1) / threads);
    }
    for (std::thread& w : workers) w.join();
  }
  // Then numbers by key, from 1 (0 is the empty key's): a key's hash meets another's in the
  // table, and the keys are compared then.
  NumberTable numbers;
  numbers.Reserve(count);
  std::vector<std::uint32_t> first;  // per number: the identifier that gave it
  first.push_back(0);                // number 0: the empty key (the null identifier's)
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t h = hashes[i];
    if (number_[i] & kComposite) h = vak_detail::HashPhysicalId(keys_.Of(view_.ids[i])) | 1;
    std::uint32_t number = 0;
    if (h != 0) {
      number = 1 + numbers.Number(static_cast<std::uint32_t>(h >> 32), [&](std::uint32_t n) {
        return keys_.Of(view_.ids[first[n + 1]]) == keys_.Of(view_.ids[i]);
      });
      if (number == first.size()) first.push_back(static_cast<std::uint32_t>(i));
    }
    number_[i] = number | (number_[i] & kInstance);
  }
  numbers_ = first.size();
  const std::uint64_t elements = view_.paths == 0 ? 0 : view_.ends[view_.paths - 1];
  last_.resize(elements / 64 + 1);
  for (std::size_t p = 0; p < view_.paths; ++p) {
    if (End(p) > Begin(p)) last_[(End(p) - 1) >> 6] |= std::uint64_t{1} << ((End(p) - 1) & 63);
  }
}

OccurrenceTree::OccurrenceTree(const VakPathsArray& paths) : OccurrenceTree(paths, Limits{}) {}

OccurrenceTree::OccurrenceTree(const VakPathsArray& paths, Limits limits, bool walked)
    : steps_(paths), limits_(limits), walked_(walked) {
  const std::uint64_t elements = steps_.Paths() == 0 ? 0 : steps_.End(steps_.Paths() - 1);
  made_.resize(elements / 64 + 1);
  turns_.Reserve(steps_.Paths());  // a path keeps at most one turn
  objects_.resize(steps_.Numbers() / 64 + 1);
  if (walked_) {
    ending_.Reserve(steps_.Paths());
    lists_.Reserve(steps_.Paths());
  }
  for (std::size_t p = 0; p < steps_.Paths(); ++p) Add(p);
  before_ = {};
  now_ = {};
}

std::uint64_t OccurrenceTree::TurnChild(std::uint64_t parent, std::uint64_t key) const {
  const Turn* turn = turns_.Find(KeyValueTable::Mix(parent, key),
                                 [&](const Turn& t) { return t.parent == parent && t.key == key; });
  return turn ? turn->child : kTop;
}

// A node for step `s` below `parent`; `turn` when the step is not the next one of the path that
// made the parent, so that the parent keeps it as a child of its own.
void OccurrenceTree::Make(std::uint64_t parent, const PathSteps::Step& s, bool turn,
                          std::size_t level) {
  ++nodes_;
  made_[s.object >> 6] |= std::uint64_t{1} << (s.object & 63);
  bool newObject = false;
  const bool instance = steps_.IsInstanceAt(s.object);
  const std::uint32_t n = steps_.NumberAt(s.object);
  if (!instance) {
    std::uint64_t& word = objects_[n >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (n & 63);
    newObject = (word & bit) == 0;
    distinctObjects_ += newObject;
    word |= bit;
  }
  if (!walked_) Count(s, level, instance, n, newObject);
  if (!turn) return;
  const std::uint64_t key = s.key;
  *turns_
       .Insert(KeyValueTable::Mix(parent, key),
               [&](const Turn& t) { return t.parent == parent && t.key == key; })
       .first = {parent, key, s.object};
  if (!walked_) return;
  const std::uint64_t added = children_.size();
  children_.push_back({s.object, kTop});
  std::uint64_t& list = lists_.At(parent);  // first + 1 in the low half, last + 1 in the high
  if (list == 0) {
    list = (added + 1) | ((added + 1) << 32);
  } else {
    children_[(list >> 32) - 1].next = added;
    list = (list & 0xFFFFFFFFULL) | ((added + 1) << 32);
  }
}

void OccurrenceTree::Add(std::size_t p) {
  constexpr std::size_t kFollowed = 4096;  // levels of the path before that a path follows
  const std::uint64_t end = steps_.End(p);
  std::uint64_t e = steps_.Begin(p);
  if (e == end) return;
  std::uint64_t at = kTop;
  now_.clear();
  // The levels that this path shares with the path before are its nodes already.
  while (e < end && now_.size() < before_.size() && now_.size() <= limits_.depth) {
    const PathSteps::Step s = steps_.At(e);
    if (s.key != before_[now_.size()].first) break;
    at = before_[now_.size()].second;
    now_.push_back(before_[now_.size()]);
    e = s.next;
  }
  std::size_t level = now_.size();
  bool made = false;  // the path made the node `at`
  for (; e < end; ++level) {
    if (level > limits_.depth) {
      if (walked_) ++continuing_.At(at);
      ++cutByDepth_;
      break;
    }
    const PathSteps::Step s = steps_.At(e);
    e = s.next;
    std::uint64_t child = kTop;
    if (!made) {
      if (at != kTop && !steps_.Last(at)) {
        const PathSteps::Step next = steps_.At(at + 1);
        if (next.key == s.key && Made(next.object)) child = next.object;
      }
      if (child == kTop) {
        child = TurnChild(at, s.key);
      }
    }
    if (child == kTop) {
      if (nodes_ >= limits_.maxNodes) {
        ++cutByMaxNodes_;
        at = kTop;
        break;
      }
      Make(at, s, !made, level);
      made = true;
      child = s.object;
    }
    at = child;
    if (now_.size() < kFollowed) now_.emplace_back(s.key, at);
  }
  if (e == end && at != kTop && walked_) ++ending_.At(at);
  if (now_.size() >= kFollowed) now_.clear();
  std::swap(before_, now_);
}

// The figures by level and by type of a node at `level`. A level's first occurrence keeps its
// object in the level's figures, so that objects are looked up by level only on levels that
// hold more than one occurrence.
void OccurrenceTree::Count(const PathSteps::Step& s, std::size_t level, bool instance,
                           std::uint32_t number, bool newObject) {
  if (level >= levels_.size()) levels_.resize(level + 1);
  OccurrenceCounts::LevelFigures& figures = levels_[level];
  if (figures.occurrences == UINT32_MAX) throw std::length_error("occurrences on a level");
  OccurrenceCounts::Figures& type = byType_[steps_.IdAt(s.object).Type()];
  ++type.occurrences;
  if (!instance && newObject) ++type.objects;
  const auto seen = [&](std::uint32_t n) {
    std::uint64_t& mark = levelPairs_.At((std::uint64_t{n} << 32) | level);
    const bool before = mark != 0;
    mark = 1;
    return before;
  };
  if (figures.occurrences++ == 0) {
    figures.objects = instance ? 0 : number + 1;
    return;
  }
  if (figures.occurrences == 2) {  // the first one's object, kept until now
    const std::uint32_t first = figures.objects;
    figures.objects = 0;
    if (first != 0) {
      seen(first - 1);
      ++figures.objects;
    }
  }
  if (!instance && !seen(number)) ++figures.objects;
}

OccurrenceCounts OccurrenceTree::TakeCounts() {
  OccurrenceCounts counts;
  counts.occurrences = nodes_;
  counts.objects = distinctObjects_;
  for (OccurrenceCounts::LevelFigures& figures : levels_) {
    if (figures.occurrences == 1) figures.objects = figures.objects != 0 ? 1 : 0;
  }
  counts.byLevel = std::move(levels_);
  for (const auto& [name, figures] : byType_)
    counts.byType.emplace_back(std::string(name), figures);
  return counts;
}

void OccurrenceTree::Walk(const std::function<void(const Occurrence&)>& visit) const {
  if (!walked_) throw std::logic_error("an occurrence tree made for its counts is not walked");
  // Depth first with a stack rather than recursion, since a path may be as deep as the server
  // makes it; each entry a node and its depth.
  std::vector<std::pair<std::uint64_t, std::size_t>> stack;
  std::vector<std::uint64_t> kept;
  const auto push = [&](std::uint64_t parent, std::size_t depth) {
    kept.clear();
    if (parent != kTop && !steps_.Last(parent)) {
      const std::uint64_t next = steps_.At(parent + 1).object;
      if (Made(next)) kept.push_back(next);
    }
    const std::uint64_t list = lists_.Get(parent);
    for (std::uint64_t c = list == 0 ? kTop : (list & 0xFFFFFFFFULL) - 1; c != kTop;
         c = children_[c].next) {
      kept.push_back(children_[c].node);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) stack.emplace_back(*it, depth);
  };
  push(kTop, 0);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // The node's step names an instance when the element before it is one of the same path.
    const bool held = steps_.HeldAt(node);
    visit({steps_.IdAt(node), held ? steps_.IdAt(node - 1) : VakPLMID_Null, depth,
           static_cast<std::size_t>(ending_.Get(node)),
           static_cast<std::size_t>(continuing_.Get(node))});
    push(node, depth + 1);
  }
}

OccurrenceCounts CountOccurrences(const VakPathsArray& paths) {
  OccurrenceTree tree(paths, {}, false);
  return tree.TakeCounts();
}

}  // namespace advfilter_cli
