/*
 * Writes a comparison as JSON lines, each a complete object that can be read without the others.
 * Begin can put every count on the first line because the comparison already holds them before its
 * changes are streamed. After that, Line and EndLine bracket each object, and a single JsonWriter
 * serves them all, so one line must be ended before the next begins.
 */
#include "cli/compare/formats/change_writer.h"

#include <string>
#include <string_view>

#include "cli/output/marks.h"

namespace advfilter_cli::compare::formats {

namespace {

// The first line holds rc, rc_hex and the length of every list; then one line per side, per
// change of the lists (a path with its occurrence), "same", the same paths with --same, and one
// line per error and exchange.
class JsonLinesWriter : public ChangeWriter {
 public:
  JsonLinesWriter(const CompareDocument& doc, OutputSink& out)
      : doc_(doc), c_(*doc.comparison), out_(out), w_(out, false) {}

  void Begin() override {
    w_.BeginObject();
    WriteCodes(w_, doc_);
    WriteListCounts(w_, c_);
    w_.Key("errors");
    w_.Int(static_cast<long long>(doc_.errors.size()));
    w_.Key("exchanges");
    w_.Int(static_cast<long long>(doc_.exchanges.size()));
    w_.EndObject();
    out_.Put('\n');
    Line("left");
    WriteSide(w_, c_.Left());
    EndLine();
    Line("right");
    WriteSide(w_, c_.Right());
    EndLine();
  }
  void Write(const Change& change) override {
    // The count goes ahead of the first path or object that is the same, and before Line, since it
    // is a line of its own.
    if (change.mark == Mark::kSame && !sameWritten_) WriteSame();
    Line(c_.ByObject() ? (change.mark == Mark::kSame ? "same_objects" : "objects")
                       : MarkList(change.mark));
    WriteChangeValue(w_, c_, change);
    if (change.entry) {
      const Entry& e = *change.entry;
      // Only a path that is just on the right is described by its right side; a changed one gets
      // its left occurrence. Changes without an entry have no occurrence members.
      c_.OccurrenceTexts(change.mark == Mark::kOnlyRight ? RightPath(c_, e) : LeftPath(c_, e),
                         names_, ids_);
      w_.Key("occurrence");
      w_.String(names_);
      w_.Key("occurrence_id");
      w_.String(ids_);
    }
    EndLine();
  }
  void End() override {
    // Without a change marked the same, the count is still due, so it is written here, ahead of
    // the errors.
    if (!sameWritten_) WriteSame();
    for (const json::value& e : doc_.errors) {
      Line("errors");
      w_.Value(e);
      EndLine();
    }
    for (const json::value& e : doc_.exchanges) {
      Line("exchanges");
      w_.Value(e);
      EndLine();
    }
    if (!doc_.cause.empty()) {
      Line("cause");
      w_.String(doc_.cause);
      EndLine();
    }
  }

 private:
  void Line(std::string_view key) {
    w_.BeginObject();
    w_.Key(key);
  }
  void EndLine() {
    w_.EndObject();
    out_.Put('\n');
  }
  void WriteSame() {
    // Set here so that Write and End between them write the count once.
    sameWritten_ = true;
    Line("same");
    w_.Int(static_cast<long long>(c_.Count(Mark::kSame)));
    EndLine();
  }
  const CompareDocument& doc_;
  const Comparison& c_;
  OutputSink& out_;
  JsonWriter w_;
  bool sameWritten_ = false;
  std::string names_;
  std::string ids_;
};

}  // namespace

std::unique_ptr<ChangeWriter> MakeJsonLinesWriter(const CompareDocument& doc, OutputSink& out) {
  return std::make_unique<JsonLinesWriter>(doc, out);
}

}  // namespace advfilter_cli::compare::formats
