/*
 * Writes a comparison as one JSON object, either with its changes in lists or, for count, with the
 * lengths alone. The lists are streamed: Begin leaves the object open, Write opens the list that a
 * change belongs to, and End opens those still due and closes the object. This works only if
 * changes arrive in the order of the lists, since a closed list can't be opened again.
 */
#include "cli/compare/formats/change_writer.h"

#include <string_view>
#include <vector>

#include "cli/output/marks.h"

namespace advfilter_cli::compare::formats {

namespace {

// The lists of the document in order, by path or by object; "same" (the count) stands before
// the last, which lists the same paths or objects with --same.
std::vector<std::string_view> Lists(const Comparison& c) {
  if (c.ByObject()) return {"objects", "same_objects"};
  return {"only_left", "only_right", "changed", "moved", "same_paths"};
}
// Gives an index into what Lists returns, so the two must change together.
std::size_t ListOf(const Comparison& c, Mark mark) {
  if (c.ByObject()) return mark == Mark::kSame ? 1 : 0;
  switch (mark) {
    case Mark::kOnlyLeft:
      return 0;
    case Mark::kOnlyRight:
      return 1;
    case Mark::kChanged:
      return 2;
    case Mark::kMoved:
      return 3;
    default:
      return 4;
  }
}

// --- json and compact -------------------------------------------------------------------------

class DocumentWriter : public ChangeWriter {
 public:
  DocumentWriter(const CompareDocument& doc, OutputSink& out, bool pretty)
      : doc_(doc), c_(*doc.comparison), out_(out), w_(out, pretty), lists_(Lists(c_)) {}

  void Begin() override {
    w_.BeginObject();
    WriteHead(w_, doc_);
  }
  void Write(const Change& change) override {
    OpenUpTo(ListOf(c_, change.mark));
    WriteChangeValue(w_, c_, change);
  }
  void End() override {
    // Opens the lists that no change reached, so that they appear as empty arrays. By path that is
    // up to index 4 with --same and 3 without; by object, 1 and 0.
    OpenUpTo(doc_.same ? lists_.size() - 1 : lists_.size() - 2);
    CloseList();
    // CloseList leaves open_ at the last list opened, which tells here whether OpenUpTo has
    // already written "same".
    if (open_ + 1 < lists_.size()) WriteSame();  // without --same: "same" after the lists
    w_.Key("errors");
    w_.Value(doc_.errors);
    w_.Key("exchanges");
    w_.Value(doc_.exchanges);
    WriteCause(w_, doc_);
    w_.EndObject();
    out_.Put('\n');
  }

 private:
  void WriteSame() {
    w_.Key("same");
    w_.Int(static_cast<long long>(c_.Count(Mark::kSame)));
  }
  void CloseList() {
    if (open_ != kClosed) w_.EndArray();
  }
  // Opens list `list`, the lists before it (empty) first.
  void OpenUpTo(std::size_t list) {
    // If the first change is a changed path (list 2), "only_left" and "only_right" are opened and
    // closed empty before "changed" opens. A list already open is left as it is, so the next
    // change is appended to it.
    while (open_ == kClosed || open_ < list) {
      CloseList();
      open_ = open_ == kClosed ? 0 : open_ + 1;
      if (open_ == lists_.size() - 1) WriteSame();
      w_.Key(lists_[open_]);
      w_.BeginArray();
    }
  }
  static constexpr std::size_t kClosed = SIZE_MAX;
  const CompareDocument& doc_;
  const Comparison& c_;
  OutputSink& out_;
  JsonWriter w_;
  // Built from c_ in the constructor, so it must stay declared after it.
  std::vector<std::string_view> lists_;
  std::size_t open_ = kClosed;
};

}  // namespace

std::unique_ptr<ChangeWriter> MakeDocumentWriter(const CompareDocument& doc, OutputSink& out,
                                                 bool pretty) {
  return std::make_unique<DocumentWriter>(doc, out, pretty);
}

// --- count ------------------------------------------------------------------------------------

void WriteCount(const CompareDocument& doc, OutputSink& out) {
  // Needs no stream: the figures come from the comparison itself, and errors and exchanges are
  // given as numbers, not as lists.
  const Comparison& c = *doc.comparison;
  JsonWriter w(out, false);
  w.BeginObject();
  WriteHead(w, doc);
  WriteListCounts(w, c);
  w.Key("same");
  w.Int(static_cast<long long>(c.Count(Mark::kSame)));
  w.Key("errors");
  w.Int(static_cast<long long>(doc.errors.size()));
  w.Key("exchanges");
  w.Int(static_cast<long long>(doc.exchanges.size()));
  WriteCause(w, doc);
  w.EndObject();
  out.Put('\n');
}

}  // namespace advfilter_cli::compare::formats
