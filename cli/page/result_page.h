// --format html: one self-contained page for a browser that shows a result (or a comparison of
// two): the summary, the tree of occurrences, a search. The page's own HTML, CSS and JavaScript
// (page.html, page.css, page.js beside this file) are built into the program; the result goes
// into it as data blocks of bounded size, written while the paths are read: each distinct
// identifier once, the occurrences as numbers into them.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/marks.h"
#include "cli/output/result_document.h"
#include "cli/output/sink.h"
#include "platform/data/paths.h"
#include "platform/data/plmid.h"

namespace advfilter_cli::page {

// How a path of a comparison stands (cli/output/marks.h, the one of every format): bits, so
// that an occurrence holds the marks of the paths that end there.
using Mark = advfilter_cli::Mark;

// The page, written into `out` as it is given: the head at once, each path's data as it comes,
// the summary and the script at Finish. The identifiers given must live until Finish.
class PageBuilder {
 public:
  explicit PageBuilder(OutputSink& out);
  ~PageBuilder();
  PageBuilder(const PageBuilder&) = delete;
  PageBuilder& operator=(const PageBuilder&) = delete;

  // "execute", "open" or "compare": the page's title. "compare" marks every path.
  void SetCommand(std::string_view command);
  // A member of the summary as it stands in the document (rc, rc_hex, cause, errors, exchanges,
  // a comparison's sides and counts, what the result is).
  void PutValue(std::string_view key, const boost::json::value& value);
  void AddRoot(const VakPLMID& root);
  // A path of the tree, with its mark in a comparison.
  void AddPath(const VakListValVakPLMID& path, Mark mark = Mark::kNone);
  // A changed path of a comparison: the same occurrence on both sides, some element differing.
  // The tree shows the right side's elements, and the left side's where they differ.
  void AddChanged(const VakListValVakPLMID& left, const VakListValVakPLMID& right);
  // A move of a comparison: the occurrence that `right` leads to (its last element an instance
  // or an object) stands on the left at `left`, with `paths` paths below it. The tree marks the
  // right's occurrence and shows where it was on the left.
  void AddMoved(const VakListValVakPLMID& left, const VakListValVakPLMID& right,
                std::uint64_t paths);
  // A path of the move added last, at its new place `right` (`left` where it was): marked
  // moved, with the left's elements beside the right's where the same element reads otherwise.
  void AddMovedPath(const VakListValVakPLMID& left, const VakListValVakPLMID& right);
  // An identifier of a list without paths (a result's "objects", the "opened" of open): a row
  // of its own at the top of the tree. `list` names the list.
  void AddListed(std::string_view list, const VakPLMID& id);

  // The rest of the page; nothing may be added after it.
  void Finish();

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// The page of a result document (execute, open): its roots, paths or identifier lists, and the
// summary members.
void WriteResultPage(const ResultDocument& doc, OutputSink& out);

// A path of a comparison: `right` for the same paths and those only on the right, `left` for
// those only on the left, both for a changed one and for a move (then the paths to the moved
// occurrence, and `paths` the number below it).
struct ComparedPath {
  const VakListValVakPLMID* left = nullptr;
  const VakListValVakPLMID* right = nullptr;
  Mark mark = Mark::kSame;
  std::uint64_t paths = 0;
};

// The page of a comparison: `summary` holds its value members (rc, left, right, same, errors,
// exchanges; its path lists are left aside), `paths` every path of both sides with its mark.
void WriteComparisonPage(const ResultDocument& summary, const std::vector<ComparedPath>& paths,
                         OutputSink& out);

// The page's template, style and script as built into the program (for the tests).
std::string_view PageTemplate();
std::string_view PageStyle();
std::string_view PageScript();

}  // namespace advfilter_cli::page
