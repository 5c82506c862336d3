#include "cli/compare/formats/change_writer.h"

#include <deque>
#include <vector>

#include "cli/output/marks.h"
#include "cli/output/wording.h"
#include "cli/page/result_page.h"

namespace advfilter_cli::compare::formats {

namespace {

// The page of a comparison (cli/page/): the summary, and every path of both sides with its mark
// (the paths of a move at their new place), each distinct identifier made once.
class PageWriter : public ChangeWriter {
 public:
  PageWriter(const CompareDocument& doc, OutputSink& out)
      : doc_(doc), c_(*doc.comparison), page_(out), ids_(c_.Pool().Elements()) {}

  void Begin() override {
    page_.SetCommand("compare");
    page_.PutValue("rc", doc_.rc);
    page_.PutValue("rc_hex", json::string(RcHex(doc_.rc)));
    if (!doc_.about.is_null()) page_.PutValue("about", doc_.about);  // the page's title and header
    page_.PutValue("left", SideValue(c_.Left()));
    page_.PutValue("right", SideValue(c_.Right()));
    for (const Mark mark : kDifferenceMarks) {
      page_.PutValue(MarkList(mark), static_cast<std::uint64_t>(c_.Count(mark)));
    }
    page_.PutValue("moved_paths", static_cast<std::uint64_t>(c_.MovedPaths()));
    page_.PutValue("same", static_cast<std::uint64_t>(c_.Count(Mark::kSame)));
    page_.PutValue("errors", doc_.errors);
    page_.PutValue("exchanges", doc_.exchanges);
    if (!doc_.cause.empty()) page_.PutValue("cause", json::string(doc_.cause));
  }
  void Write(const Change& change) override {
    if (change.move && change.entry) {  // a path of the move, below it
      page_.AddMovedPath(Path(change.entry->leftPath), Path(change.entry->rightPath));
      return;
    }
    if (change.move) {  // its row at its new place, which shows where it was
      const Move& m = *change.move;
      page_.AddMoved(Path(m.leftPath, m.leftLength), Path(m.rightPath, m.rightLength), m.paths);
      return;
    }
    const Entry& e = *change.entry;
    switch (change.mark) {
      case Mark::kOnlyLeft:
        page_.AddPath(Path(e.leftPath), Mark::kOnlyLeft);
        break;
      case Mark::kChanged:
        page_.AddChanged(Path(e.leftPath), Path(e.rightPath));
        break;
      default:  // the same, only right: at the right side's place
        page_.AddPath(Path(e.rightPath), change.mark);
        break;
    }
  }
  void End() override { page_.Finish(); }

 private:
  static json::value SideValue(const SideFigures& side) {
    json::object o;
    o["source"] = side.source;
    if (side.read) {
      o["rc"] = side.rc;
    } else {
      o["rc"] = nullptr;
    }
    o["paths"] = side.paths;
    o["occurrences"] = side.occurrences;
    o["distinct_objects"] = side.distinctObjects;
    return o;
  }
  // The path (its first `length` elements) as the page takes it, kept until the page is done.
  const VakListValVakPLMID& Path(std::uint32_t path, std::size_t length = SIZE_MAX) {
    const IdentifierPool& pool = c_.Pool();
    VakListValVakPLMID& list = paths_.emplace_back();
    std::size_t n = 0;
    for (const std::uint32_t element : c_.Paths()[path]) {
      if (n++ == length) break;
      if (!pool.IsNull(element) && ids_[element].IsNull()) {
        // With the element's attributes, which the page shows beside each identifier.
        VakPLMIDAttributes attributes;
        for (const AttributeNumbers a : pool.Attributes(element)) {
          attributes.Add(pool.Text(a.name), pool.Text(a.value));
        }
        ids_[element] = attributes.Empty()
                            ? VakPLMID::FromPhysicalId(pool.PhysicalId(element), pool.Type(element),
                                                       pool.Name(element))
                            : VakPLMID::FromPhysicalId(pool.PhysicalId(element), pool.Type(element),
                                                       pool.Name(element), attributes);
      }
      list.Append(ids_[element]);
    }
    return list;
  }

  const CompareDocument& doc_;
  const Comparison& c_;
  page::PageBuilder page_;
  std::vector<VakPLMID> ids_;
  std::deque<VakListValVakPLMID> paths_;
};

}  // namespace

std::unique_ptr<ChangeWriter> MakePageWriter(const CompareDocument& doc, OutputSink& out) {
  return std::make_unique<PageWriter>(doc, out);
}

}  // namespace advfilter_cli::compare::formats
