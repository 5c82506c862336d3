#include "cli/compare/compare_formats.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "cli/output/about.h"
#include "cli/output/hash_table.h"
#include "cli/output/json_writer.h"
#include "cli/output/marks.h"
#include "cli/output/occurrences.h"
#include "cli/output/wording.h"
#include "cli/page/result_page.h"
#include "platform/text/printable.h"

namespace advfilter_cli::compare {

namespace {

namespace json = boost::json;
using vak_text::AppendPrintable;
using vak_text::Printable;
using Change = Comparison::Change;
using Entry = Comparison::Entry;
using Move = Comparison::Move;
using ObjectEntry = Comparison::ObjectEntry;
constexpr std::uint32_t kNone = Comparison::kNone;

// A format: the figures first, then each change of the stream, then what follows the lists.
class ChangeWriter {
 public:
  virtual ~ChangeWriter() = default;
  virtual void Begin() {}
  virtual void Write(const Change& change) = 0;
  virtual void End() {}
};

void Run(const Comparison& c, ChangeWriter& writer, const Comparison::StreamOptions& options) {
  writer.Begin();
  c.Stream(options, [&writer](const Change& change) { writer.Write(change); });
  writer.End();
}

// --- what the JSON formats share --------------------------------------------------------------

void WriteElement(JsonWriter& w, const IdentifierPool& pool, std::uint32_t element) {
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
void WritePath(JsonWriter& w, const IdentifierPool& pool, PathList::View path,
               std::size_t length = SIZE_MAX) {
  w.BeginArray();
  std::size_t n = 0;
  for (const std::uint32_t element : path) {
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

void WriteSide(JsonWriter& w, const SideFigures& side) {
  w.BeginObject();
  w.Key("source");
  w.String(side.source);
  w.Key("rc");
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

void WriteFields(JsonWriter& w, const Comparison& c, std::uint32_t fields) {
  w.Key("fields");
  w.BeginArray();
  for (const std::string& field : c.FieldList(fields)) w.String(field);
  w.EndArray();
}

PathList::View LeftPath(const Comparison& c, const Entry& e) { return c.Paths()[e.leftPath]; }
PathList::View RightPath(const Comparison& c, const Entry& e) { return c.Paths()[e.rightPath]; }

// The value of a change in its list: a path; {"left", "right", "fields"}; a move; an object.
void WriteChangeValue(JsonWriter& w, const Comparison& c, const Change& change) {
  const IdentifierPool& pool = c.Pool();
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
  WritePath(w, pool, change.mark == Mark::kOnlyRight ? RightPath(c, e) : LeftPath(c, e));
}

// The lists of the document in order, by path or by object; "same" (the count) stands before
// the last, which lists the same paths or objects with --same.
std::vector<std::string_view> Lists(const Comparison& c) {
  if (c.ByObject()) return {"objects", "same_objects"};
  return {"only_left", "only_right", "changed", "moved", "same_paths"};
}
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
// The lengths of the lists that the counts give: paths of each list, moves, or objects listed.
void WriteListCounts(JsonWriter& w, const Comparison& c) {
  if (c.ByObject()) {
    w.Key("objects");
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

// --- json and compact -------------------------------------------------------------------------

class DocumentWriter : public ChangeWriter {
 public:
  DocumentWriter(const CompareDocument& doc, OutputSink& out, bool pretty)
      : doc_(doc), c_(*doc.comparison), out_(out), w_(out, pretty), lists_(Lists(c_)) {}

  void Begin() override {
    w_.BeginObject();
    w_.Key("rc");
    w_.Int(doc_.rc);
    w_.Key("rc_hex");
    w_.String(RcHex(doc_.rc));
    WriteAbout(w_, doc_);
    w_.Key("left");
    WriteSide(w_, c_.Left());
    w_.Key("right");
    WriteSide(w_, c_.Right());
  }
  void Write(const Change& change) override {
    OpenUpTo(ListOf(c_, change.mark));
    WriteChangeValue(w_, c_, change);
  }
  void End() override {
    OpenUpTo(doc_.same ? lists_.size() - 1 : lists_.size() - 2);
    CloseList();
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
  std::vector<std::string_view> lists_;
  std::size_t open_ = kClosed;
};

// --- count ------------------------------------------------------------------------------------

void WriteCount(const CompareDocument& doc, OutputSink& out) {
  const Comparison& c = *doc.comparison;
  JsonWriter w(out, false);
  w.BeginObject();
  w.Key("rc");
  w.Int(doc.rc);
  w.Key("rc_hex");
  w.String(RcHex(doc.rc));
  WriteAbout(w, doc);
  w.Key("left");
  WriteSide(w, c.Left());
  w.Key("right");
  WriteSide(w, c.Right());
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

// --- jsonl ------------------------------------------------------------------------------------

// The first line holds rc, rc_hex and the length of every list; then one line per side, per
// change of the lists (a path with its occurrence), "same", the same paths with --same, and one
// line per error and exchange.
class JsonLinesWriter : public ChangeWriter {
 public:
  JsonLinesWriter(const CompareDocument& doc, OutputSink& out)
      : doc_(doc), c_(*doc.comparison), out_(out), w_(out, false) {}

  void Begin() override {
    w_.BeginObject();
    w_.Key("rc");
    w_.Int(doc_.rc);
    w_.Key("rc_hex");
    w_.String(RcHex(doc_.rc));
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
    if (change.mark == Mark::kSame && !sameWritten_) WriteSame();
    Line(c_.ByObject() ? (change.mark == Mark::kSame ? "same_objects" : "objects")
                       : MarkList(change.mark));
    WriteChangeValue(w_, c_, change);
    if (change.entry) {
      const Entry& e = *change.entry;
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

// --- tree -------------------------------------------------------------------------------------

// The occurrences of both sides in one tree: a node per distinct occurrence (its parent and the
// physical identifier that names its level), with what each side has there, the marks of the
// paths that end there, and the move that arrives there.
class MergedTree {
 public:
  struct Node {
    std::uint32_t parent;
    std::uint32_t key;  // physical identifier number
    std::uint32_t depth;
    std::uint32_t object[2] = {kNone, kNone};  // per side (0 left, 1 right)
    std::uint32_t instance[2] = {kNone, kNone};
    std::uint32_t ends[2] = {0, 0};  // paths of each side that end here
    std::uint8_t marks = 0;          // of the paths that end here, and > for a move
    bool differs = false;            // a difference here or below
    std::uint32_t fields = kNone;    // of a changed path that ends here
    std::uint32_t move = kNone;      // the move that arrives here, in Moves()
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t next = kNone;
  };

  // Room for the occurrences of the larger side, which the tree mostly has: no table grown
  // (and held twice meanwhile) at the size of the result.
  explicit MergedTree(const Comparison& c) : c_(c) {
    const std::size_t expected = std::max(c.Left().occurrences, c.Right().occurrences);
    index_.Reserve(expected);
    nodes_.reserve(expected);
  }

  void Add(const Change& change) {
    const PathList& paths = c_.Paths();
    if (change.move) {
      const Move& m = *change.move;
      const std::uint32_t at = Add(paths[m.rightPath], 1, m.rightLength);
      nodes_[at].marks |= static_cast<std::uint8_t>(Mark::kMoved);
      nodes_[at].move = static_cast<std::uint32_t>(&m - c_.Moves().data());
      return;
    }
    const Entry& e = *change.entry;
    const auto mark = static_cast<std::uint8_t>(change.mark);
    if (e.leftPath != kNone && change.mark != Mark::kOnlyRight) {
      End(Add(paths[e.leftPath], 0, SIZE_MAX), 0, mark, e.fields);
    }
    if (e.rightPath != kNone && change.mark != Mark::kOnlyLeft) {
      End(Add(paths[e.rightPath], 1, SIZE_MAX), 1, mark, e.fields);
    }
  }
  // Once every path is in: which nodes differ, or hold a difference below them.
  void Close() {
    for (std::size_t n = nodes_.size(); n-- > 0;) {
      Node& node = nodes_[n];
      const bool bothSides = node.object[0] != kNone && node.object[1] != kNone;
      node.differs = node.differs || (node.marks & ~static_cast<std::uint8_t>(Mark::kSame)) != 0 ||
                     !bothSides ||
                     (node.object[0] != node.object[1] &&
                      !c_.FieldsOf(node.object[0], node.object[1]).empty()) ||
                     (node.instance[0] != node.instance[1] &&
                      !c_.FieldsOf(node.instance[0], node.instance[1]).empty());
      if (node.differs && node.parent != kNone) nodes_[node.parent].differs = true;
    }
  }
  const std::vector<Node>& Nodes() const { return nodes_; }
  const std::vector<std::uint32_t>& Roots() const { return roots_; }

 private:
  // The nodes of the first `length` elements of a path, for one side; the last one.
  std::uint32_t Add(PathList::View path, int side, std::size_t length) {
    if (length < path.size()) path.end_ = path.begin_ + length;
    Levels(c_.Pool(), path, levels_);
    std::uint32_t at = kNone;
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
      const Level& level = levels_[depth];
      const std::uint32_t key = c_.Pool().At(level.Key()).physicalId;
      at = Child(at, key, static_cast<std::uint32_t>(depth));
      Node& node = nodes_[at];
      if (node.object[side] == kNone) {
        node.object[side] = level.object;
        node.instance[side] = level.instance;
      }
    }
    return at;
  }
  void End(std::uint32_t at, int side, std::uint8_t mark, std::uint32_t fields) {
    if (at == kNone) return;
    Node& node = nodes_[at];
    ++node.ends[side];
    node.marks |= mark;
    if (fields != kNone) node.fields = fields;
  }
  std::uint32_t Child(std::uint32_t parent, std::uint32_t key, std::uint32_t depth) {
    std::uint64_t& number = index_.At((std::uint64_t{parent} << 32) | key);  // node + 1
    if (number != 0) return static_cast<std::uint32_t>(number - 1);
    const auto n = static_cast<std::uint32_t>(nodes_.size());
    number = std::uint64_t{n} + 1;
    Node node;
    node.parent = parent;
    node.key = key;
    node.depth = depth;
    nodes_.push_back(node);
    if (parent == kNone) {
      roots_.push_back(n);
    } else {
      Node& p = nodes_[parent];
      if (p.lastChild == kNone) {
        p.firstChild = n;
      } else {
        nodes_[p.lastChild].next = n;
      }
      p.lastChild = n;
    }
    return n;
  }

  const Comparison& c_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> roots_;
  KeyValueTable index_;  // (parent, key): the node + 1
  std::vector<Level> levels_;
};

// Levels drawn by indentation alone, as the tree of a result draws them.
constexpr std::size_t kIndentedLevels = 30;

void AppendName(std::string& line, const IdentifierPool& pool, std::uint32_t element) {
  if (pool.IsNull(element)) {
    line += "(none)";
  } else {
    AppendPrintable(line,
                    pool.Name(element).empty() ? pool.PhysicalId(element) : pool.Name(element));
  }
}

// "Name [Instance] (Type)", as the tree of a result draws an occurrence.
void AppendOccurrence(std::string& line, const IdentifierPool& pool, std::uint32_t object,
                      std::uint32_t instance) {
  AppendName(line, pool, object);
  if (instance != kNone) {
    line += " [";
    AppendName(line, pool, instance);
    line += ']';
  }
  if (!pool.Type(object).empty()) {
    line += " (";
    AppendPrintable(line, pool.Type(object));
    line += ')';
  }
}

void AppendFields(std::string& line, const Comparison& c, std::uint32_t fields) {
  bool first = true;
  for (const std::string& field : c.FieldList(fields)) {
    line += first ? "" : ", ";
    first = false;
    AppendPrintable(line, field);
  }
}

// The place a move left: the root's name, then the names of the instances down to the parent
// ("E-Bike/Frame Assembly.1").
std::string FromPlace(const Comparison& c, const Move& m, std::vector<Level>& levels) {
  PathList::View place = c.Paths()[m.leftPath];
  place.end_ = place.begin_ + m.leftLength;
  Levels(c.Pool(), place, levels);
  std::string text;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    if (i > 0) text += '/';
    AppendName(text, c.Pool(), i == 0 ? levels[i].object : levels[i].Key());
  }
  return text;
}

std::string SideLine(const char* name, const SideFigures& side) {
  std::string line = std::string(name) + ": ";
  AppendPrintable(line, side.source);
  if (!side.read) return line + " (not read)\n";
  line += " (rc " + std::to_string(side.rc) + "): " + Plural(side.paths, "path", "paths") + ", " +
          Plural(side.occurrences, "occurrence", "occurrences") + ", " +
          Plural(side.distinctObjects, "distinct object", "distinct objects") + "\n";
  return line;
}

// The tree: the sides and the figures, then the differences in one tree of occurrences with
// the lines that place them (every line with --same), then the legend.
class TreeWriter : public ChangeWriter {
 public:
  TreeWriter(const CompareDocument& doc, OutputSink& out, const FormatLimits& limits)
      : doc_(doc), c_(*doc.comparison), out_(out), limits_(limits), tree_(c_) {}

  void Begin() override {
    if (!doc_.about.is_null()) out_.Write(AboutLine(doc_.about) + "\n");
    if (doc_.rc < 0) out_.Write("rc " + std::to_string(doc_.rc) + " (" + RcHex(doc_.rc) + ")\n");
    if (!doc_.cause.empty()) out_.Write("cause: " + Printable(doc_.cause) + "\n");
    out_.Write(SideLine("left", c_.Left()));
    out_.Write(SideLine("right", c_.Right()));
    const char* what = c_.ByObject() ? "object" : "path";
    const char* whats = c_.ByObject() ? "objects" : "paths";
    std::string figures = Plural(c_.Count(Mark::kOnlyLeft), what, whats) + " left only, " +
                          std::to_string(c_.Count(Mark::kOnlyRight)) + " right only, " +
                          std::to_string(c_.Count(Mark::kChanged)) + " changed, ";
    if (!c_.ByObject()) {
      figures += Plural(c_.Count(Mark::kMoved), "move", "moves") + " (" +
                 Plural(c_.MovedPaths(), "path", "paths") + "), ";
    }
    out_.Write(figures + std::to_string(c_.Count(Mark::kSame)) + " the same\n");
  }
  void Write(const Change& change) override {
    if (change.object) {
      objects_.push_back(change.object);
    } else {
      tree_.Add(change);
    }
  }
  void End() override {
    if (c_.ByObject()) {
      WriteObjects();
    } else {
      tree_.Close();
      WritePaths();
    }
    out_.Write(std::string(kMarkLegend) + "\n");
    if (!doc_.errors.empty()) {
      out_.Write("errors:\n");
      for (const json::value& e : doc_.errors) {
        const json::object* o = e.if_object();
        const json::value* key = o ? o->if_contains("key") : nullptr;
        const json::value* message = o ? o->if_contains("message") : nullptr;
        std::string text = "  ";
        if (key && key->is_string()) AppendPrintable(text, key->get_string());
        text += ": ";
        if (message && message->is_string()) AppendPrintable(text, message->get_string());
        out_.Write(text + "\n");
      }
    }
  }

 private:
  void WriteObjects() {
    if (objects_.empty()) {
      out_.Write("no differences\n");
      return;
    }
    out_.Write(doc_.same ? "objects, with the paths that end in each on each side:\n"
                         : "objects that differ, with the paths that end in each on each side:\n");
    std::size_t shown = 0;
    std::string line;
    const IdentifierPool& pool = c_.Pool();
    for (const ObjectEntry* o : objects_) {
      if (shown++ >= limits_.maxNodes) continue;
      line.assign(1, MarkSymbol(o->mark));
      line += ' ';
      const std::size_t drawnFrom = line.size();
      AppendOccurrence(line, pool, o->Element(), kNone);
      if (o->fields != kNone) {
        other_.clear();
        AppendOccurrence(other_, pool, o->rightElement, kNone);
        if (std::string_view(line).substr(drawnFrom) != other_) line += " -> " + other_;
      }
      line += ": left " + std::to_string(o->left) + ", right " + std::to_string(o->right);
      if (o->fields != kNone) {
        line += " (";
        AppendFields(line, c_, o->fields);
        line += ')';
      }
      out_.Write(line + "\n");
    }
    if (shown > limits_.maxNodes) {
      out_.Write("  ... " + std::to_string(shown - limits_.maxNodes) + " more (--max-nodes " +
                 std::to_string(limits_.maxNodes) + ")\n");
    }
  }

  void WritePaths() {
    const std::vector<MergedTree::Node>& nodes = tree_.Nodes();
    bool any = doc_.same && !nodes.empty();
    for (const std::uint32_t root : tree_.Roots()) any = any || nodes[root].differs;
    if (!any) {
      out_.Write("no differences\n");
      return;
    }
    out_.Write(doc_.same ? "paths, * where a path ends:\n"
                         : "differences, with the lines that place them; * where a path ends:\n");
    const IdentifierPool& pool = c_.Pool();
    std::vector<std::uint32_t> stack(tree_.Roots().rbegin(), tree_.Roots().rend());
    std::string line;
    std::vector<std::uint32_t> children;  // of the node drawn, pushed last to first
    std::size_t drawn = 0;
    std::size_t deeper = 0;
    std::size_t beyond = 0;
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      const MergedTree::Node& node = nodes[n];
      if (!doc_.same && !node.differs) continue;
      children.clear();
      for (std::uint32_t child = node.firstChild; child != kNone; child = nodes[child].next) {
        children.push_back(child);
      }
      if (node.depth > limits_.depth || drawn >= limits_.maxNodes) {
        ++(node.depth > limits_.depth ? deeper : beyond);
        stack.insert(stack.end(), children.rbegin(), children.rend());
        continue;
      }
      ++drawn;
      const bool left = node.object[0] != kNone;
      const bool right = node.object[1] != kNone;
      // Another object or instance on each side: what differs, those left out aside.
      fields_.clear();
      instanceFields_.clear();
      if (left && right) {
        fields_ = c_.FieldsOf(node.object[0], node.object[1]);
        instanceFields_ = c_.FieldsOf(node.instance[0], node.instance[1]);
      }
      const bool other = !fields_.empty() || !instanceFields_.empty();
      line.assign(1, Symbol(node, left, right, other));
      // Past kIndentedLevels a line is indented no further and names its level, so that a line
      // grows with its own texts and not with the depth of the path.
      const std::size_t levels = std::min<std::size_t>(node.depth, kIndentedLevels);
      line.append(1 + 2 * levels, ' ');
      if (node.depth > kIndentedLevels) line += "(level " + std::to_string(node.depth) + ") ";
      const int side = left ? 0 : 1;
      const std::size_t drawnFrom = line.size();
      AppendOccurrence(line, pool, node.object[side], node.instance[side]);
      if (other) {
        // The right side's line where it reads otherwise; the fields that differ in any case.
        other_.clear();
        AppendOccurrence(other_, pool, node.object[1], node.instance[1]);
        if (std::string_view(line).substr(drawnFrom) != other_) line += " -> " + other_;
      }
      const std::uint32_t ends = std::max(node.ends[0], node.ends[1]);
      if (ends > 0) {
        line += " *";
        if (ends > 1) line += " (" + std::to_string(ends) + " paths)";
      }
      if (other) {
        // What differs at this line, an attribute with its two values: the object's, then the
        // instance's (named in brackets) apart, since each side may hold its own value.
        line += " changed: ";
        const char* comma = "";
        for (const std::string& field : fields_) {
          line += comma;
          comma = ", ";
          AppendChange(line, node.object, nullptr, field);
        }
        const std::uint32_t named = node.instance[1] != kNone ? node.instance[1] : node.instance[0];
        for (const std::string& field : instanceFields_) {
          const bool attribute = field.starts_with("attributes.");
          if (!attribute && std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
            continue;  // "name" once for both
          }
          line += comma;
          comma = ", ";
          AppendChange(line, node.instance, attribute ? &named : nullptr, field);
        }
      } else if (node.fields != kNone && ends > 0) {
        line += " changed: ";  // above this line
        AppendFields(line, c_, node.fields);
      }
      if (node.move != kNone) {
        const Move& move = c_.Moves()[node.move];
        line += " moved from " + FromPlace(c_, move, levels_) + " (" +
                Plural(move.paths, "path", "paths");
        if (move.fields != kNone) {
          line += "; changed: ";
          AppendFields(line, c_, move.fields);
        }
        line += ')';
      }
      line += '\n';
      out_.Write(line);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    if (deeper > 0) {
      out_.Write("  ... " + Plural(deeper, "occurrence", "occurrences") + " below --depth " +
                 std::to_string(limits_.depth) + " not drawn\n");
    }
    if (beyond > 0) {
      out_.Write("  ... " + Plural(beyond, "occurrence", "occurrences") + " beyond --max-nodes " +
                 std::to_string(limits_.maxNodes) + " not drawn\n");
    }
  }

  // A field of the line's object or instance (`elements`, per side), and for an attribute its
  // values: "material Steel -> Aluminium" ("(none)" on a side without it); an instance's after
  // its name, "material [Rim.1] (none) -> Chrome", when `instance` is given.
  void AppendChange(std::string& line, const std::uint32_t (&elements)[2],
                    const std::uint32_t* instance, const std::string& field) {
    constexpr std::string_view kAttribute = "attributes.";
    if (field.rfind(kAttribute, 0) != 0) {
      line += field;
      return;
    }
    const std::string_view name = std::string_view(field).substr(kAttribute.size());
    AppendPrintable(line, name);
    if (instance) {
      line += " [";
      AppendPrintable(line, c_.Pool().Name(*instance));
      line += ']';
    }
    for (int side = 0; side < 2; ++side) {
      line += side == 0 ? " " : " -> ";
      std::string_view value = "(none)";
      if (elements[side] != kNone) {
        for (const AttributeNumbers& a : c_.Pool().Attributes(elements[side])) {
          if (c_.Pool().Text(a.name) == name) value = c_.Pool().Text(a.value);
        }
      }
      AppendPrintable(line, value);
    }
  }

  // A line's mark: a move that arrives there; else that of the paths that end there when one of
  // them differs; else where the line stands: on one side only, or another object on each.
  static char Symbol(const MergedTree::Node& node, bool left, bool right, bool other) {
    if (node.move != kNone) return MarkSymbol(Mark::kMoved);
    for (const Mark mark : {Mark::kChanged, Mark::kOnlyLeft, Mark::kOnlyRight}) {
      if (node.marks & static_cast<std::uint8_t>(mark)) return MarkSymbol(mark);
    }
    if (!right) return MarkSymbol(Mark::kOnlyLeft);
    if (!left) return MarkSymbol(Mark::kOnlyRight);
    return other ? MarkSymbol(Mark::kChanged) : MarkSymbol(Mark::kSame);
  }

  const CompareDocument& doc_;
  const Comparison& c_;
  OutputSink& out_;
  const FormatLimits& limits_;
  MergedTree tree_;
  std::vector<const ObjectEntry*> objects_;
  std::vector<Level> levels_;
  std::vector<std::string> fields_;
  std::vector<std::string> instanceFields_;
  std::string other_;
};

// --- csv --------------------------------------------------------------------------------------

// A row per path of the lists after its side, as the csv of a result writes it; a changed path
// is two rows (the left's, then the right's) and a move two rows of its places; the last column
// names the fields that differ. The attributes asked have the columns of a result's csv, before
// that last one.
class CsvWriter : public ChangeWriter {
 public:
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
      Row(change.mark, true, m.leftNumber, c_.Paths()[m.leftPath], m.leftLength, m.fields);
      Row(change.mark, false, m.rightNumber, c_.Paths()[m.rightPath], m.rightLength, m.fields);
      return;
    }
    const Entry& e = *change.entry;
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
    if (length < path.size()) path.end_ = path.begin_ + length;
    const IdentifierPool& pool = c_.Pool();
    out_.Write(MarkSide(mark));
    out_.Write(left ? ",left," : ",right,");
    out_.Write(std::to_string(number + 1));
    out_.Write(",,");
    Levels(pool, path, levels_);
    pathNames_.clear();
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      const std::uint32_t object = levels_[i].object;
      JoinKey(pathNames_, i,
              pool.Name(object).empty() ? pool.PhysicalId(object) : pool.Name(object));
    }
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
    out_.Write(std::to_string(levels_.size() - 1));
    out_.Put(',');
    c_.OccurrenceTexts(path, occurrenceNames_, ids_);
    CsvCell(out_, occurrenceNames_, toTerminal_);
    out_.Put(',');
    CsvCell(out_, ids_, toTerminal_);
    out_.Put(',');
    CsvCell(out_, pathNames_, toTerminal_);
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

// --- html -------------------------------------------------------------------------------------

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

bool IsCompareFormat(std::string_view name) {
  return name == "json" || name == "compact" || name == "jsonl" || name == "count" ||
         name == "tree" || name == "csv" || name == "html";
}

void WriteComparison(const CompareDocument& doc, std::string_view format, OutputSink& out,
                     const FormatLimits& limits, bool toTerminal) {
  const Comparison& c = *doc.comparison;
  if (format == "count") return WriteCount(doc, out);
  if (format == "tree") {
    // The same paths place the differences and tell what stands on both sides.
    TreeWriter writer(doc, out, limits);
    return Run(c, writer, {!c.ByObject() || doc.same, false, true});
  }
  if (format == "csv") {
    CsvWriter writer(doc, out, toTerminal);
    return Run(c, writer, {doc.same});
  }
  if (format == "jsonl") {
    JsonLinesWriter writer(doc, out);
    return Run(c, writer, {doc.same});
  }
  if (format == "html") {
    // The page has every path (those of a move below it): it shows only the differences at the
    // reader's choice.
    PageWriter writer(doc, out);
    return Run(c, writer, {true, true, true});
  }
  DocumentWriter writer(doc, out, format != "compact");
  Run(c, writer, {doc.same});
}

}  // namespace advfilter_cli::compare
