/*
 * Writes a comparison as CSV: a header, then rows ended by CRLF, each written out as its change
 * arrives, with nothing held back for the end of the stream. Write tells objects, moves and paths
 * apart; an object has a short row of its own, while moves and paths share Row, which splits a
 * path into levels and describes the last one. The header from Begin and the cells written later
 * must agree on the columns, which depend on by-object mode and on the attributes asked.
 */
#include "cli/compare/formats/change_writer.h"

#include <string>
#include <vector>

#include "cli/output/formats.h"
#include "cli/output/marks.h"
#include "cli/output/occurrences.h"

namespace advfilter_cli::compare::formats {

namespace {

// A row per path of the lists after its side, as the csv of a result writes it; a changed path
// is two rows (the left's, then the right's) and a move two rows of its places; the last column
// names the fields that differ. The attributes asked have the columns of a result's csv, before
// that last one.
class CsvWriter : public ChangeWriter {
 public:
  // Holds references to the comparison, the attribute list and the sink, so these must outlive the
  // writer; doc.comparison must be set, as it is dereferenced here.
  CsvWriter(const CompareDocument& doc, OutputSink& out, bool toTerminal)
      : c_(*doc.comparison), out_(out), toTerminal_(toTerminal), names_(doc.attributes) {}

  void Begin() override {
    if (c_.ByObject()) {
      out_.Write("side,physicalid,type,name,left,right,fields\r\n");
    } else {
      out_.Write(std::string("side,") + kCsvHeader + CsvAttributeHeader(names_) + ",fields\r\n");
    }
  }
  void Write(const Change& change) override {
    if (change.object) return WriteObject(*change.object);
    if (change.move) {
      const Move& m = *change.move;
      // The lengths cut both paths at the occurrence that moved, so the rows describe its old and
      // new place and not what lies below it.
      Row(change.mark, true, m.leftNumber, c_.Paths()[m.leftPath], m.leftLength, m.fields);
      Row(change.mark, false, m.rightNumber, c_.Paths()[m.rightPath], m.rightLength, m.fields);
      return;
    }
    const Entry& e = *change.entry;
    // A path that is only left or the same gives a left row alone, so an equal path appears once,
    // under its left number; only a changed one passes both tests.
    if (change.mark != Mark::kOnlyRight) {
      Row(change.mark, true, e.leftNumber, LeftPath(c_, e), SIZE_MAX, e.fields);
    }
    if (change.mark == Mark::kOnlyRight || change.mark == Mark::kChanged) {
      Row(change.mark, false, e.rightNumber, RightPath(c_, e), SIZE_MAX, e.fields);
    }
  }

 private:
  void Fields(std::uint32_t fields) {
    std::string text;
    for (const std::string& field : c_.FieldList(fields)) {
      // Joined by spaces into a single cell, so that the number of columns doesn't vary with the
      // number of fields.
      if (!text.empty()) text += ' ';
      text += field;
    }
    CsvCell(out_, text, toTerminal_);
  }
  void WriteObject(const ObjectEntry& o) {
    const IdentifierPool& pool = c_.Pool();
    const std::uint32_t element = o.Element();
    out_.Write(MarkSide(o.mark));
    out_.Put(',');
    CsvCell(out_, pool.PhysicalId(element), toTerminal_);
    out_.Put(',');
    CsvCell(out_, pool.Type(element), toTerminal_);
    out_.Put(',');
    CsvCell(out_, pool.Name(element), toTerminal_);
    out_.Write("," + std::to_string(o.left) + "," + std::to_string(o.right) + ",");
    Fields(o.fields);
    out_.Write("\r\n");
  }
  void Row(Mark mark, bool left, std::uint32_t number, PathList::View path, std::size_t length,
           std::uint32_t fields) {
    // The view is a copy, so moving its end leaves the stored path alone. With length 2 a path of
    // 5 elements keeps its first 2, and the occurrence texts below see just those; SIZE_MAX keeps
    // it whole.
    if (length < path.size()) path.end_ = path.begin_ + length;
    const IdentifierPool& pool = c_.Pool();
    out_.Write(MarkSide(mark));
    out_.Write(left ? ",left," : ",right,");
    // Numbers start at 0 inside and at 1 in the row; the two commas that follow leave the next
    // cell empty.
    out_.Write(std::to_string(number + 1));
    out_.Write(",,");
    Levels(pool, path, levels_);
    pathNames_.clear();
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      const std::uint32_t object = levels_[i].object;
      JoinKey(pathNames_, i,
              pool.Name(object).empty() ? pool.PhysicalId(object) : pool.Name(object));
    }
    // A path without levels must still fill the columns: 8 commas for the nine cells up to the
    // path's names, two per attribute asked, and one before the empty fields cell, so 8 + 6 + 1 =
    // 15 with three attributes. The return also keeps back() and size() - 1 below from an empty
    // vector.
    if (levels_.empty()) {
      out_.Write(",,,,,,,,");
      out_.Write(std::string(2 * names_.size(), ','));
      out_.Write(",\r\n");
      return;
    }
    const Level& end = levels_.back();
    CsvCell(out_, pool.PhysicalId(end.object), toTerminal_);
    out_.Put(',');
    CsvCell(out_, pool.Type(end.object), toTerminal_);
    out_.Put(',');
    CsvCell(out_, pool.Name(end.object), toTerminal_);
    out_.Put(',');
    if (end.instance != Level::kNone) {
      CsvCell(out_, pool.PhysicalId(end.instance), toTerminal_);
      out_.Put(',');
      CsvCell(out_, pool.Name(end.instance), toTerminal_);
    } else {
      out_.Put(',');
    }
    out_.Put(',');
    // The depth counts from the root, which is 0: three levels write 2.
    out_.Write(std::to_string(levels_.size() - 1));
    out_.Put(',');
    c_.OccurrenceTexts(path, occurrenceNames_, ids_);
    CsvCell(out_, occurrenceNames_, toTerminal_);
    out_.Put(',');
    CsvCell(out_, ids_, toTerminal_);
    out_.Put(',');
    CsvCell(out_, pathNames_, toTerminal_);
    // The object's attributes first, then the instance's: 2 * names_.size() cells, the number that
    // the row without levels counts on.
    for (const std::uint32_t element : {end.object, end.instance}) {
      AttributeCells(element);
    }
    out_.Put(',');
    Fields(fields);
    out_.Write("\r\n");
  }
  // A cell per attribute asked: the element's value, empty where it has none (or no element).
  void AttributeCells(std::uint32_t element) {
    const IdentifierPool& pool = c_.Pool();
    for (const std::string& name : names_) {
      // The comma comes before the test for an element, so a missing instance still takes up its
      // cells.
      out_.Put(',');
      if (element == Level::kNone) continue;
      for (const AttributeNumbers& a : pool.Attributes(element)) {
        if (pool.Text(a.name) == name) {
          CsvCell(out_, pool.Text(a.value), toTerminal_);
          break;
        }
      }
    }
  }

  const Comparison& c_;
  OutputSink& out_;
  bool toTerminal_;
  const std::vector<std::string>& names_;
  std::vector<Level> levels_;
  std::string occurrenceNames_;
  std::string ids_;
  std::string pathNames_;
};

}  // namespace

std::unique_ptr<ChangeWriter> MakeCsvWriter(const CompareDocument& doc, OutputSink& out,
                                            bool toTerminal) {
  return std::make_unique<CsvWriter>(doc, out, toTerminal);
}

}  // namespace advfilter_cli::compare::formats
