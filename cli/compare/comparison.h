// Two results compared path by path, as occurrences: the occurrence of a path is the root's
// physical identifier, then per level the instance's (the object's, for a level without an
// instance); two paths are the same occurrence when these lists are equal. Each path of either
// side is then the same on both sides, changed (the same occurrence, an element differing in
// identifier, type or name), or on one side only. With objects instead of paths, each distinct
// end object is counted on each side.
//
// Comparison is what the formats (and a page) draw: the figures of each side, the paths kept and
// one entry per path of both sides with its mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/compare/identifier_pool.h"

namespace advfilter_cli::compare {

enum class Mark { kSame, kOnlyLeft, kOnlyRight, kChanged };

// What each side is, and the figures that `--format count` gives for its paths.
struct SideFigures {
  std::string source;  // as the command line named it: a file, "-" or filter:ID
  bool read = false;   // its paths were had (its rc says whether they were a success)
  int rc = 0;
  std::size_t paths = 0;
  std::size_t occurrences = 0;      // distinct beginnings of its paths (the roots included)
  std::size_t distinctObjects = 0;  // the objects on its paths, instances aside
};

class Comparison {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // A path of either side, or the two paths of one occurrence. Numbers count the paths of each
  // side's document from 0; `leftPath` and `rightPath` index Paths() (the same path when the
  // mark is kSame). kNone where the side lacks it.
  struct Entry {
    Mark mark;
    std::uint32_t leftNumber;
    std::uint32_t rightNumber;
    std::uint32_t leftPath;
    std::uint32_t rightPath;
  };
  // --by object: an end object of either side and the paths that end in it on each.
  struct ObjectEntry {
    std::uint32_t element;  // the object as the side that first had it names it
    std::size_t left;
    std::size_t right;
  };

  const IdentifierPool& Pool() const { return pool_; }
  const SideFigures& Left() const { return left_; }
  const SideFigures& Right() const { return right_; }
  bool ByObject() const { return byObject_; }

  const PathList& Paths() const { return paths_; }
  // Every path of both sides: those of the side read first in its order (each with its
  // counterpart, if any), then those of the other side that it lacks. Empty with ByObject.
  const std::vector<Entry>& Entries() const { return entries_; }
  // Every end object of both sides, in the order first met (ByObject only).
  const std::vector<ObjectEntry>& Objects() const { return objects_; }

  // Paths, or with ByObject objects, per mark.
  std::size_t Count(Mark mark) const { return counts_[static_cast<int>(mark)]; }
  bool Differ() const {
    return Count(Mark::kOnlyLeft) + Count(Mark::kOnlyRight) + Count(Mark::kChanged) > 0;
  }

  // The occurrence of a path as text: its instances' names below the root joined by '/'
  // ("Wheel.1/Rim.1"), and the physical identifiers of the root and of each level's instance
  // (or object) joined by '/'.
  void OccurrenceTexts(PathList::View path, std::string& names, std::string& ids) const;

 private:
  friend class ComparisonBuilder;
  IdentifierPool pool_;
  SideFigures left_;
  SideFigures right_;
  bool byObject_ = false;
  PathList paths_;
  std::vector<Entry> entries_;
  std::vector<ObjectEntry> objects_;
  std::size_t counts_[4] = {0, 0, 0, 0};
};

// Builds a comparison from the paths of its two sides, one side after the other: the side read
// first is held whole, the other is matched against it as it comes and only what the first
// lacks or has otherwise is held.
class ComparisonBuilder {
 public:
  enum class Side { kLeft, kRight };

  ComparisonBuilder(std::string leftSource, std::string rightSource, bool byObject);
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
  std::uint32_t KeyHash();
  bool SameKey(std::uint32_t heldPath);

  std::unique_ptr<Comparison> result_;
  int sides_ = 0;  // sides begun
  Side first_ = Side::kLeft;
  Side current_ = Side::kLeft;
  std::unique_ptr<Figures> figures_;
  std::uint32_t number_ = 0;  // the path being added, in its side's document

  // The side read first: its occurrences, by the hash of their keys (hash << 32 | path + 1),
  // pointing to the first path of that occurrence not yet matched; paths of one occurrence are
  // chained in order.
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> nextOfKey_;
  std::vector<std::uint32_t> partner_;      // per held path: the other side's number, or kNone
  std::vector<std::uint32_t> partnerPath_;  // and its held path when changed, else kNone
  std::vector<Comparison::Entry> secondOnly_;

  // --by object: per physical identifier, the paths of each side that end there.
  std::vector<std::uint32_t> objectIndex_;  // into result_->objects_, kNone when not met

  std::vector<Level> levels_;
  std::vector<std::uint32_t> key_;
  std::vector<Level> heldLevels_;
};

}  // namespace advfilter_cli::compare
