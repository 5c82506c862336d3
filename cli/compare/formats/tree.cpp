#include "cli/compare/formats/change_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/about.h"
#include "cli/output/hash_table.h"
#include "cli/output/marks.h"
#include "cli/output/occurrences.h"
#include "cli/output/wording.h"
#include "platform/text/printable.h"

namespace advfilter_cli::compare::formats {

namespace {

using vak_text::AppendPrintable;
using vak_text::Printable;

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

}  // namespace

std::unique_ptr<ChangeWriter> MakeTreeWriter(const CompareDocument& doc, OutputSink& out,
                                             const FormatLimits& limits) {
  return std::make_unique<TreeWriter>(doc, out, limits);
}

}  // namespace advfilter_cli::compare::formats
