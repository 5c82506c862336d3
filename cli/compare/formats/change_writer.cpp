/*
 * Writes the pieces of a comparison document as JSON, for the compare formats to put together. The
 * functions for an element, a path, a side and a change each write one complete value, while the
 * others write keys with their values and so need an object already open in the writer. Nothing is
 * kept between calls, so the order of the calls is the order of the members in the output.
 */
#include "cli/compare/formats/change_writer.h"

#include <string>

#include "cli/output/marks.h"
#include "cli/output/wording.h"

namespace advfilter_cli::compare::formats {

void WriteElement(JsonWriter& w, const IdentifierPool& pool, std::uint32_t element) {
  // kNone is tested first because it is no index into the pool.
  if (element == kNone || pool.IsNull(element)) {
    w.Null();
    return;
  }
  w.BeginObject();
  w.Key("physicalid");
  w.String(pool.PhysicalId(element));
  w.Key("type");
  w.String(pool.Type(element));
  w.Key("name");
  w.String(pool.Name(element));
  const auto attributes = pool.Attributes(element);
  if (!attributes.empty()) {
    w.Key("attributes");
    w.BeginObject();
    for (const AttributeNumbers& a : attributes) {
      w.Key(pool.Text(a.name));
      w.String(pool.Text(a.value));
    }
    w.EndObject();
  }
  w.EndObject();
}

// A path, or its first `length` elements.
void WritePath(JsonWriter& w, const IdentifierPool& pool, PathList::View path, std::size_t length) {
  w.BeginArray();
  std::size_t n = 0;
  for (const std::uint32_t element : path) {
    // The count is compared before it is raised: with a length of 2, elements 0 and 1 are written
    // and the loop ends at the third. A length beyond the end writes the whole path.
    if (n++ == length) break;
    WriteElement(w, pool, element);
  }
  w.EndArray();
}

void WriteAbout(JsonWriter& w, const CompareDocument& doc) {
  if (doc.about.is_null()) return;
  w.Key("about");
  w.Value(doc.about);
}

void WriteCodes(JsonWriter& w, const CompareDocument& doc) {
  w.Key("rc");
  w.Int(doc.rc);
  w.Key("rc_hex");
  w.String(RcHex(doc.rc));
}

// Needs doc.comparison to be set even when a side failed; it then carries the figures of the sides
// alone.
void WriteHead(JsonWriter& w, const CompareDocument& doc) {
  WriteCodes(w, doc);
  WriteAbout(w, doc);
  w.Key("left");
  WriteSide(w, doc.comparison->Left());
  w.Key("right");
  WriteSide(w, doc.comparison->Right());
}

void WriteSide(JsonWriter& w, const SideFigures& side) {
  w.BeginObject();
  w.Key("source");
  w.String(side.source);
  w.Key("rc");
  // The rc of a side that was not read is still its initial 0, which would look like a success.
  if (side.read) {
    w.Int(side.rc);
  } else {
    w.Null();
  }
  w.Key("paths");
  w.Int(static_cast<long long>(side.paths));
  w.Key("occurrences");
  w.Int(static_cast<long long>(side.occurrences));
  w.Key("distinct_objects");
  w.Int(static_cast<long long>(side.distinctObjects));
  w.EndObject();
}

// The key is written even when nothing differs, as for a move whose fields are kNone because only
// its place changed.
void WriteFields(JsonWriter& w, const Comparison& c, std::uint32_t fields) {
  w.Key("fields");
  w.BeginArray();
  for (const std::string& field : c.FieldList(fields)) w.String(field);
  w.EndArray();
}

// To be used only for an entry that has a left path: the index is kNone for one found only on the
// right, and the reverse holds for RightPath.
PathList::View LeftPath(const Comparison& c, const Entry& e) { return c.Paths()[e.leftPath]; }
PathList::View RightPath(const Comparison& c, const Entry& e) { return c.Paths()[e.rightPath]; }

// The value of a change in its list: a path; {"left", "right", "fields"}; a move; an object.
void WriteChangeValue(JsonWriter& w, const Comparison& c, const Change& change) {
  const IdentifierPool& pool = c.Pool();
  // Objects and moves are dealt with first because their changes can come without an entry, which
  // is dereferenced further down.
  if (change.object) {
    const ObjectEntry& o = *change.object;
    w.BeginObject();
    w.Key("object");
    WriteElement(w, pool, o.Element());
    w.Key("left");
    w.Int(static_cast<long long>(o.left));
    w.Key("right");
    w.Int(static_cast<long long>(o.right));
    if (o.fields != kNone) {
      // Both sides name the object: the right side's identifier beside the left's.
      w.Key("right_object");
      WriteElement(w, pool, o.rightElement);
      WriteFields(w, c, o.fields);
    }
    w.EndObject();
    return;
  }
  if (change.move) {
    const Move& m = *change.move;
    w.BeginObject();
    w.Key("instance");
    WriteElement(w, pool, m.instance);
    w.Key("left");
    WritePath(w, pool, c.Paths()[m.leftPath], m.leftLength);
    w.Key("right");
    WritePath(w, pool, c.Paths()[m.rightPath], m.rightLength);
    w.Key("paths");
    w.Int(static_cast<long long>(m.paths));
    WriteFields(w, c, m.fields);
    w.EndObject();
    return;
  }
  const Entry& e = *change.entry;
  if (change.mark == Mark::kChanged) {
    w.BeginObject();
    w.Key("left");
    WritePath(w, pool, LeftPath(c, e));
    w.Key("right");
    WritePath(w, pool, RightPath(c, e));
    WriteFields(w, c, e.fields);
    w.EndObject();
    return;
  }
  // A path only on the right has no left index. For an unchanged path both indexes are the same,
  // so the left one serves.
  WritePath(w, pool, change.mark == Mark::kOnlyRight ? RightPath(c, e) : LeftPath(c, e));
}

// The lengths of the lists that the counts give: paths of each list, moves, or objects listed.
void WriteListCounts(JsonWriter& w, const Comparison& c) {
  if (c.ByObject()) {
    w.Key("objects");
    // The list of objects includes those that agree, so they are taken off: 10 objects of which 7
    // agree give 3.
    w.Int(static_cast<long long>(c.Objects().size() - c.Count(Mark::kSame)));
    return;
  }
  for (const Mark mark : kDifferenceMarks) {
    w.Key(MarkList(mark));
    w.Int(static_cast<long long>(c.Count(mark)));
  }
}

void WriteCause(JsonWriter& w, const CompareDocument& doc) {
  if (doc.cause.empty()) return;
  w.Key("cause");
  w.String(doc.cause);
}

}  // namespace advfilter_cli::compare::formats
