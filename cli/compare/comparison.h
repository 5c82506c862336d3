// Two results compared path by path, as occurrences: the occurrence of a path is the root's
// physical identifier, then per level the instance's (the object's, for a level without an
// instance); two paths are the same occurrence when these lists are equal. Each path of either
// side is then the same on both sides, changed (the same occurrence, an element differing in a
// field: physical identifier, type, name or an attribute), on one side only, or part of a move
// (an instance on both sides under another parent, with the paths below it). With objects
// instead of paths, each distinct end object is counted on each side.
//
// The formats read a comparison as one stream of changes (Comparison::Stream): the paths of
// each list in the order of the document, each with its mark, fields and places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/compare/identifier_pool.h"
#include "cli/output/hash_table.h"
#include "cli/output/marks.h"

namespace advfilter_cli::compare {

using advfilter_cli::Mark;

// What each side is, and the figures that `--format count` gives for its paths.
struct SideFigures {
  std::string source;  // as the command line named it: a file, "-" or filter:ID
  bool read = false;   // its paths were had (its rc says whether they were a success)
  int rc = 0;
  std::size_t paths = 0;
  std::size_t occurrences = 0;      // distinct beginnings of its paths (the roots included)
  std::size_t distinctObjects = 0;  // the objects on its paths, instances aside
};

// What is compared: by path or by object, and the fields left out (--ignore).
struct CompareOptions {
  bool byObject = false;
  bool ignorePhysicalId = false;
  bool ignoreType = false;
  bool ignoreName = false;
  std::vector<std::string> ignoredAttributes;  // names, without "attributes."

  // Takes one --ignore FIELD: physicalid, type, name or attributes.NAME. False for another.
  bool Ignore(const std::string& field);
};

// The fields in which two paths (or two objects) differ: bits for the identifier's own fields,
// the names of the attributes (views into the pool's texts, which never move).
struct FieldSet {
  static constexpr unsigned kPhysicalId = 1;
  static constexpr unsigned kType = 2;
  static constexpr unsigned kName = 4;
  unsigned bits = 0;
  std::vector<std::string_view> attributes;
  bool Empty() const { return bits == 0 && attributes.empty(); }
  void AddAttribute(std::string_view name);
  // "physicalid", "type", "name", then "attributes.NAME" by name.
  std::vector<std::string> List() const;
};

class Comparison {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // A path of either side, or the two paths of one occurrence (or of a move). Numbers count the
  // paths of each side's document from 0; `leftPath` and `rightPath` index Paths() (the same
  // path when the mark is kSame). kNone where the side lacks it.
  struct Entry {
    Mark mark;
    std::uint32_t leftNumber;
    std::uint32_t rightNumber;
    std::uint32_t leftPath;
    std::uint32_t rightPath;
    std::uint32_t fields = kNone;  // changed: FieldList(fields) names what differs
    std::uint32_t move = kNone;    // moved: the index of its move in Moves()
  };
  // An instance on both sides under another parent, at the highest level that moved: its place
  // on each side (the path from the root to the moved level, `leftLength` and `rightLength`
  // elements of the first pair's paths) and the pairs of paths below it.
  struct Move {
    std::uint32_t instance;  // the element, as the right side names it
    std::uint32_t leftPath;
    std::uint32_t leftLength;
    std::uint32_t rightPath;
    std::uint32_t rightLength;
    std::size_t paths = 0;         // pairs of paths that moved with it
    std::uint32_t fields = kNone;  // what differs besides the place, over all those pairs
    std::uint32_t leftNumber;      // the first pair's numbers in each side's document
    std::uint32_t rightNumber;
  };
  // --by object: an end object of either side, as each side first names it, and the paths that
  // end in it on each.
  struct ObjectEntry {
    std::uint32_t leftElement = kNone;
    std::uint32_t rightElement = kNone;
    std::size_t left = 0;
    std::size_t right = 0;
    Mark mark = Mark::kSame;
    std::uint32_t fields = kNone;  // the fields in which the sides' identifiers differ
    std::uint32_t Element() const { return leftElement != kNone ? leftElement : rightElement; }
  };
  // One item of the stream: a path of a list (its entry), a move (with `movedPaths`, then each
  // pair of paths of the move: entry and move), or with ByObject an object.
  struct Change {
    Mark mark;
    const Entry* entry = nullptr;
    const Move* move = nullptr;
    const ObjectEntry* object = nullptr;
  };

  const IdentifierPool& Pool() const { return pool_; }
  const SideFigures& Left() const { return left_; }
  const SideFigures& Right() const { return right_; }
  bool ByObject() const { return options_.byObject; }

  const PathList& Paths() const { return paths_; }
  // Every path of both sides: those of the side read first in its order (each with its
  // counterpart, if any), then those of the other side that it lacks. Empty with ByObject.
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<Move>& Moves() const { return moves_; }
  // Every end object of both sides, in the order first met (ByObject only).
  const std::vector<ObjectEntry>& Objects() const { return objects_; }
  // The fields of a changed entry, move or object: "physicalid", "type", "name",
  // "attributes.NAME" (in that order, attributes by name).
  const std::vector<std::string>& FieldList(std::uint32_t fields) const;

  // The fields in which two elements differ (kNone for a side without one), those left out
  // aside, as FieldList names them; empty when they agree.
  std::vector<std::string> FieldsOf(std::uint32_t left, std::uint32_t right) const;

  // Paths (with ByObject objects) per mark; for kMoved the moves, MovedPaths() their pairs.
  std::size_t Count(Mark mark) const;
  std::size_t MovedPaths() const { return movedPaths_; }
  bool Differ() const {
    return Count(Mark::kOnlyLeft) + Count(Mark::kOnlyRight) + Count(Mark::kChanged) +
               Count(Mark::kMoved) >
           0;
  }

  // What a stream holds, and in which order.
  struct StreamOptions {
    bool same = false;        // the same paths (or objects) too
    bool movedPaths = false;  // after each move, its pairs of paths
    // In the order of the paths (those of the side read first, then the other's), each move
    // where its first pair stands, rather than list after list as the document has them.
    bool pathOrder = false;
  };
  // The changes in the order of the document: the paths only on the left, only on the right,
  // changed, the moves, and with `same` the same paths last; with ByObject the objects listed
  // (and with `same` those that agree). `f(const Change&)` is called for each.
  template <class F>
  void Stream(const StreamOptions& o, F&& f) const {
    if (ByObject()) {
      for (const bool agree : {false, true}) {
        if (agree && !o.same) break;
        for (const ObjectEntry& obj : objects_) {
          if ((obj.mark == Mark::kSame) == agree) f(Change{obj.mark, nullptr, nullptr, &obj});
        }
      }
      return;
    }
    const auto move = [&](std::size_t m) {
      f(Change{Mark::kMoved, nullptr, &moves_[m], nullptr});
      if (!o.movedPaths) return;
      for (std::uint32_t i = moveStart_[m]; i < moveStart_[m + 1]; ++i) {
        f(Change{Mark::kMoved, &entries_[movedEntries_[i]], &moves_[m], nullptr});
      }
    };
    if (o.pathOrder) {
      for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.mark == Mark::kMoved) {
          if (movedEntries_[moveStart_[e.move]] == i) move(e.move);
        } else if (e.mark != Mark::kSame || o.same) {
          f(Change{e.mark, &e, nullptr, nullptr});
        }
      }
      return;
    }
    for (const Mark mark : {Mark::kOnlyLeft, Mark::kOnlyRight, Mark::kChanged}) {
      for (const Entry& e : entries_) {
        if (e.mark == mark) f(Change{mark, &e, nullptr, nullptr});
      }
    }
    for (std::size_t m = 0; m < moves_.size(); ++m) move(m);
    if (!o.same) return;
    for (const Entry& e : entries_) {
      if (e.mark == Mark::kSame) f(Change{Mark::kSame, &e, nullptr, nullptr});
    }
  }

  // The occurrence of a path as text: its instances' names below the root joined by '/'
  // ("Wheel.1/Rim.1"), and the physical identifiers of the root and of each level's instance
  // (or object) joined by '/'.
  void OccurrenceTexts(PathList::View path, std::string& names, std::string& ids) const;

 private:
  friend class ComparisonBuilder;
  void AddFields(std::uint32_t left, std::uint32_t right, FieldSet& set) const;
  IdentifierPool pool_;
  SideFigures left_;
  SideFigures right_;
  CompareOptions options_;
  PathList paths_;
  std::vector<Entry> entries_;
  std::vector<Move> moves_;
  std::vector<std::uint32_t> movedEntries_;  // the entries of each move, one move after the other
  std::vector<std::uint32_t> moveStart_;     // where each move's begin there, and the end
  std::vector<ObjectEntry> objects_;
  std::vector<std::vector<std::string>> fieldLists_;
  std::size_t counts_[5] = {0, 0, 0, 0, 0};  // same, only left, only right, changed, moves
  std::size_t movedPaths_ = 0;
};

// Builds a comparison from the paths of its two sides, one side after the other: the side read
// first is held whole, the other is matched against it as it comes and only what the first
// lacks or has otherwise is held.
class ComparisonBuilder {
 public:
  enum class Side { kLeft, kRight };

  ComparisonBuilder(std::string leftSource, std::string rightSource, CompareOptions options);
  ~ComparisonBuilder();
  ComparisonBuilder(const ComparisonBuilder&) = delete;
  ComparisonBuilder& operator=(const ComparisonBuilder&) = delete;

  // The pool in which the caller numbers the elements of the paths it adds.
  IdentifierPool& Pool() { return result_->pool_; }

  void BeginSide(Side side);
  void AddPath(const std::uint32_t* elements, std::size_t count);
  // The side's paths are all in; `rc` is the result code of its run.
  void EndSide(int rc);

  // Once both sides are in: the comparison. When a side failed (`complete` false), the figures
  // of the sides alone: nothing is compared.
  std::unique_ptr<Comparison> Finish(bool complete = true);

 private:
  struct Figures;
  void Hold(const std::uint32_t* elements, std::size_t count);
  void Match(const std::uint32_t* elements, std::size_t count);
  void CountObject();
  std::uint32_t KeyHash() const;
  bool SameKey(std::uint32_t heldPath) const;
  void AddFields(std::uint32_t left, std::uint32_t right, FieldSet& set) const {
    result_->AddFields(left, right, set);
  }
  std::uint32_t FieldListOf(const FieldSet& set);
  void FindMoves();

  std::unique_ptr<Comparison> result_;
  int sides_ = 0;  // sides begun
  Side first_ = Side::kLeft;
  Side current_ = Side::kLeft;
  std::unique_ptr<Figures> figures_;
  std::uint32_t number_ = 0;  // the path being added, in its side's document

  // The side read first: its occurrences numbered by their keys, each with its first path (whose
  // key stands for it) and the queue of its paths not yet matched, in order.
  NumberTable occurrences_{MaxLoad::ThreeQuarters()};  // a path each: up to three quarters full
  std::vector<std::uint32_t> firstOfKey_;
  std::vector<std::uint32_t> headOfKey_;  // kNone once every path of it is matched
  std::vector<std::uint32_t> tailOfKey_;
  std::vector<std::uint32_t> nextOfKey_;      // per held path: the next of its occurrence
  std::vector<std::uint32_t> partner_;        // per held path: the other side's number, or kNone
  std::vector<std::uint32_t> partnerPath_;    // and its held path when changed, else kNone
  std::vector<std::uint32_t> partnerFields_;  // and the fields that differ, when changed
  std::vector<Comparison::Entry> secondOnly_;
  std::map<std::string, std::uint32_t> fieldIndex_;  // each distinct list of fields once

  // --by object: per physical identifier, the paths of each side that end there.
  std::vector<std::uint32_t> objectIndex_;  // into result_->objects_, kNone when not met

  std::vector<Level> levels_;      // of the path being added
  std::vector<Level> heldLevels_;  // of the held path a changed one is matched with
};

}  // namespace advfilter_cli::compare
