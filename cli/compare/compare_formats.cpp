#include "cli/compare/compare_formats.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/output/json_writer.h"
#include "cli/output/occurrences.h"
#include "cli/output/result_document.h"
#include "cli/page/result_page.h"
#include "platform/text/printable.h"

namespace advfilter_cli::compare {

namespace {

namespace json = boost::json;
using vak_text::AppendPrintable;
using vak_text::Printable;
using Entry = Comparison::Entry;
constexpr std::uint32_t kNone = Comparison::kNone;

std::string RcHex(int rc) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(rc));
  return hex;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void WriteElement(JsonWriter& w, const IdentifierPool& pool, std::uint32_t element) {
  if (pool.IsNull(element)) {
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
  w.EndObject();
}

void WritePath(JsonWriter& w, const IdentifierPool& pool, PathList::View path) {
  w.BeginArray();
  for (const std::uint32_t element : path) WriteElement(w, pool, element);
  w.EndArray();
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

// The path of an entry on one side.
PathList::View SidePath(const Comparison& c, const Entry& e, bool left) {
  return c.Paths()[left ? e.leftPath : e.rightPath];
}

// The members of the comparison in the order of the document; `list` is called for each list
// member with its key, `value` for the others.
const char* const kPathLists[] = {"only_left", "only_right", "changed"};
Mark MarkOf(std::size_t list) {
  return list == 0 ? Mark::kOnlyLeft : list == 1 ? Mark::kOnlyRight : Mark::kChanged;
}

void WriteObjectEntry(JsonWriter& w, const Comparison& c, const Comparison::ObjectEntry& o) {
  w.BeginObject();
  w.Key("object");
  WriteElement(w, c.Pool(), o.element);
  w.Key("left");
  w.Int(static_cast<long long>(o.left));
  w.Key("right");
  w.Int(static_cast<long long>(o.right));
  w.EndObject();
}

void WriteChanged(JsonWriter& w, const Comparison& c, const Entry& e) {
  w.BeginObject();
  w.Key("left");
  WritePath(w, c.Pool(), SidePath(c, e, true));
  w.Key("right");
  WritePath(w, c.Pool(), SidePath(c, e, false));
  w.EndObject();
}

void WriteCause(JsonWriter& w, const CompareDocument& doc) {
  if (doc.cause.empty()) return;
  w.Key("cause");
  w.String(doc.cause);
}

// --- json and compact -------------------------------------------------------------------------

void WriteDocument(const CompareDocument& doc, OutputSink& out, bool pretty) {
  const Comparison& c = *doc.comparison;
  JsonWriter w(out, pretty);
  w.BeginObject();
  w.Key("rc");
  w.Int(doc.rc);
  w.Key("rc_hex");
  w.String(RcHex(doc.rc));
  w.Key("left");
  WriteSide(w, c.Left());
  w.Key("right");
  WriteSide(w, c.Right());
  if (c.ByObject()) {
    w.Key("objects");
    w.BeginArray();
    for (const Comparison::ObjectEntry& o : c.Objects()) {
      if (o.left != o.right) WriteObjectEntry(w, c, o);
    }
    w.EndArray();
  } else {
    for (std::size_t list = 0; list < 3; ++list) {
      const Mark mark = MarkOf(list);
      w.Key(kPathLists[list]);
      w.BeginArray();
      for (const Entry& e : c.Entries()) {
        if (e.mark != mark) continue;
        if (mark == Mark::kChanged) {
          WriteChanged(w, c, e);
        } else {
          WritePath(w, c.Pool(), SidePath(c, e, mark == Mark::kOnlyLeft));
        }
      }
      w.EndArray();
    }
  }
  w.Key("same");
  w.Int(static_cast<long long>(c.Count(Mark::kSame)));
  w.Key("errors");
  w.Value(doc.errors);
  w.Key("exchanges");
  w.Value(doc.exchanges);
  WriteCause(w, doc);
  w.EndObject();
  out.Put('\n');
}

// --- count ------------------------------------------------------------------------------------

void WriteCount(const CompareDocument& doc, OutputSink& out) {
  const Comparison& c = *doc.comparison;
  JsonWriter w(out, false);
  w.BeginObject();
  w.Key("rc");
  w.Int(doc.rc);
  w.Key("rc_hex");
  w.String(RcHex(doc.rc));
  w.Key("left");
  WriteSide(w, c.Left());
  w.Key("right");
  WriteSide(w, c.Right());
  if (c.ByObject()) {
    w.Key("objects");
    w.Int(static_cast<long long>(c.Objects().size() - c.Count(Mark::kSame)));
  } else {
    for (std::size_t list = 0; list < 3; ++list) {
      w.Key(kPathLists[list]);
      w.Int(static_cast<long long>(c.Count(MarkOf(list))));
    }
  }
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
// path of the lists (with its occurrence), "same", and one per error and exchange.
void WriteJsonLines(const CompareDocument& doc, OutputSink& out) {
  const Comparison& c = *doc.comparison;
  JsonWriter w(out, false);
  w.BeginObject();
  w.Key("rc");
  w.Int(doc.rc);
  w.Key("rc_hex");
  w.String(RcHex(doc.rc));
  if (c.ByObject()) {
    w.Key("objects");
    w.Int(static_cast<long long>(c.Objects().size() - c.Count(Mark::kSame)));
  } else {
    for (std::size_t list = 0; list < 3; ++list) {
      w.Key(kPathLists[list]);
      w.Int(static_cast<long long>(c.Count(MarkOf(list))));
    }
  }
  w.Key("errors");
  w.Int(static_cast<long long>(doc.errors.size()));
  w.Key("exchanges");
  w.Int(static_cast<long long>(doc.exchanges.size()));
  w.EndObject();
  out.Put('\n');

  const auto begin = [&](const char* key) {
    w.BeginObject();
    w.Key(key);
  };
  const auto end = [&] {
    w.EndObject();
    out.Put('\n');
  };
  begin("left");
  WriteSide(w, c.Left());
  end();
  begin("right");
  WriteSide(w, c.Right());
  end();
  if (c.ByObject()) {
    for (const Comparison::ObjectEntry& o : c.Objects()) {
      if (o.left == o.right) continue;
      begin("objects");
      WriteObjectEntry(w, c, o);
      end();
    }
  } else {
    std::string names;
    std::string ids;
    for (std::size_t list = 0; list < 3; ++list) {
      const Mark mark = MarkOf(list);
      for (const Entry& e : c.Entries()) {
        if (e.mark != mark) continue;
        begin(kPathLists[list]);
        const PathList::View path = SidePath(c, e, mark != Mark::kOnlyRight);
        if (mark == Mark::kChanged) {
          WriteChanged(w, c, e);
        } else {
          WritePath(w, c.Pool(), path);
        }
        c.OccurrenceTexts(path, names, ids);
        w.Key("occurrence");
        w.String(names);
        w.Key("occurrence_id");
        w.String(ids);
        end();
      }
    }
  }
  begin("same");
  w.Int(static_cast<long long>(c.Count(Mark::kSame)));
  end();
  for (const json::value& e : doc.errors) {
    begin("errors");
    w.Value(e);
    end();
  }
  for (const json::value& e : doc.exchanges) {
    begin("exchanges");
    w.Value(e);
    end();
  }
  if (!doc.cause.empty()) {
    begin("cause");
    w.String(doc.cause);
    end();
  }
}

// --- tree -------------------------------------------------------------------------------------

// The occurrences of both sides in one tree: a node per distinct occurrence (its parent and the
// physical identifier that names its level), with what each side has there.
class MergedTree {
 public:
  struct Node {
    std::uint32_t parent;
    std::uint32_t key;  // physical identifier number
    std::uint32_t depth;
    std::uint32_t object[2] = {kNone, kNone};  // per side (0 left, 1 right)
    std::uint32_t instance[2] = {kNone, kNone};
    std::uint32_t ends[2] = {0, 0};  // paths of each side that end here
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t next = kNone;
  };

  explicit MergedTree(const Comparison& c) : c_(c) {
    for (const Entry& e : c.Entries()) {
      if (e.leftPath != kNone) Add(c.Paths()[e.leftPath], 0);
      if (e.rightPath != kNone) Add(c.Paths()[e.rightPath], 1);
    }
  }
  const std::vector<Node>& Nodes() const { return nodes_; }
  const std::vector<std::uint32_t>& Roots() const { return roots_; }

 private:
  void Add(PathList::View path, int side) {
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
    if (at != kNone) ++nodes_[at].ends[side];
  }
  std::uint32_t Child(std::uint32_t parent, std::uint32_t key, std::uint32_t depth) {
    const std::uint64_t id = (std::uint64_t{parent} << 32) | key;
    const auto [found, added] = index_.try_emplace(id, static_cast<std::uint32_t>(nodes_.size()));
    if (!added) return found->second;
    const std::uint32_t n = found->second;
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
  std::unordered_map<std::uint64_t, std::uint32_t> index_;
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

std::string SideLine(const char* name, const SideFigures& side) {
  std::string line = std::string(name) + ": ";
  AppendPrintable(line, side.source);
  if (!side.read) return line + " (not read)\n";
  line += " (rc " + std::to_string(side.rc) + "): " + Plural(side.paths, "path", "paths") + ", " +
          Plural(side.occurrences, "occurrence", "occurrences") + ", " +
          Plural(side.distinctObjects, "distinct object", "distinct objects") + "\n";
  return line;
}

void WriteObjectsTree(const Comparison& c, OutputSink& out, const FormatLimits& limits) {
  out.Write("objects, - left only, + right only, ~ in both in other numbers:\n");
  std::size_t shown = 0;
  std::string line;
  for (const Comparison::ObjectEntry& o : c.Objects()) {
    if (shown++ >= limits.maxNodes) continue;
    line = o.left == o.right ? "  " : o.right == 0 ? "- " : o.left == 0 ? "+ " : "~ ";
    AppendOccurrence(line, c.Pool(), o.element, kNone);
    line += ": left " + std::to_string(o.left) + ", right " + std::to_string(o.right) + "\n";
    out.Write(line);
  }
  if (shown > limits.maxNodes) {
    out.Write("  ... " + std::to_string(shown - limits.maxNodes) + " more (--max-nodes " +
              std::to_string(limits.maxNodes) + ")\n");
  }
}

void WriteTree(const CompareDocument& doc, OutputSink& out, const FormatLimits& limits) {
  const Comparison& c = *doc.comparison;
  if (doc.rc < 0) out.Write("rc " + std::to_string(doc.rc) + " (" + RcHex(doc.rc) + ")\n");
  if (!doc.cause.empty()) out.Write("cause: " + Printable(doc.cause) + "\n");
  out.Write(SideLine("left", c.Left()));
  out.Write(SideLine("right", c.Right()));
  if (c.ByObject()) {
    out.Write(Plural(c.Count(Mark::kOnlyLeft), "object", "objects") + " left only, " +
              std::to_string(c.Count(Mark::kOnlyRight)) + " right only, " +
              std::to_string(c.Count(Mark::kChanged)) + " in other numbers, " +
              std::to_string(c.Count(Mark::kSame)) + " the same\n");
    WriteObjectsTree(c, out, limits);
  } else {
    out.Write(Plural(c.Count(Mark::kOnlyLeft), "path", "paths") + " left only, " +
              std::to_string(c.Count(Mark::kOnlyRight)) + " right only, " +
              std::to_string(c.Count(Mark::kChanged)) + " changed, " +
              std::to_string(c.Count(Mark::kSame)) + " the same\n");
    out.Write("paths, - left only, + right only, ~ changed, * where a path ends:\n");
    const MergedTree tree(c);
    const std::vector<MergedTree::Node>& nodes = tree.Nodes();
    const IdentifierPool& pool = c.Pool();
    std::vector<std::uint32_t> stack(tree.Roots().rbegin(), tree.Roots().rend());
    std::string line;
    std::vector<std::uint32_t> children;  // of the node drawn, pushed last to first
    std::size_t drawn = 0;
    std::size_t deeper = 0;
    std::size_t beyond = 0;
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      const MergedTree::Node& node = nodes[n];
      children.clear();
      for (std::uint32_t child = node.firstChild; child != kNone; child = nodes[child].next) {
        children.push_back(child);
      }
      if (node.depth > limits.depth || drawn >= limits.maxNodes) {
        ++(node.depth > limits.depth ? deeper : beyond);
        stack.insert(stack.end(), children.rbegin(), children.rend());
        continue;
      }
      ++drawn;
      const bool left = node.object[0] != kNone;
      const bool right = node.object[1] != kNone;
      const bool differs =
          left && right &&
          (node.object[0] != node.object[1] || node.instance[0] != node.instance[1]);
      line = !right ? "-" : !left ? "+" : differs ? "~" : " ";
      // Past kIndentedLevels a line is indented no further and names its level, so that a line
      // grows with its own texts and not with the depth of the path.
      const std::size_t levels = std::min<std::size_t>(node.depth, kIndentedLevels);
      line.append(1 + 2 * levels, ' ');
      if (node.depth > kIndentedLevels) line += "(level " + std::to_string(node.depth) + ") ";
      const int side = left ? 0 : 1;
      AppendOccurrence(line, pool, node.object[side], node.instance[side]);
      if (differs) {
        line += " -> ";
        AppendOccurrence(line, pool, node.object[1], node.instance[1]);
      }
      const std::uint32_t ends = std::max(node.ends[0], node.ends[1]);
      if (ends > 0) {
        line += " *";
        if (ends > 1) line += " (" + std::to_string(ends) + " paths)";
        if (left && right && node.ends[1] == 0) line += " (left only)";
        if (left && right && node.ends[0] == 0) line += " (right only)";
      }
      line += '\n';
      out.Write(line);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    if (deeper > 0) {
      out.Write("  ... " + Plural(deeper, "occurrence", "occurrences") + " below --depth " +
                std::to_string(limits.depth) + " not drawn\n");
    }
    if (beyond > 0) {
      out.Write("  ... " + Plural(beyond, "occurrence", "occurrences") + " beyond --max-nodes " +
                std::to_string(limits.maxNodes) + " not drawn\n");
    }
  }
  if (!doc.errors.empty()) {
    out.Write("errors:\n");
    for (const json::value& e : doc.errors) {
      const json::object* o = e.if_object();
      const json::value* key = o ? o->if_contains("key") : nullptr;
      const json::value* message = o ? o->if_contains("message") : nullptr;
      std::string text = "  ";
      if (key && key->is_string()) AppendPrintable(text, key->get_string());
      text += ": ";
      if (message && message->is_string()) AppendPrintable(text, message->get_string());
      out.Write(text + "\n");
    }
  }
}

// --- csv --------------------------------------------------------------------------------------

const char* SideName(Mark mark) {
  switch (mark) {
    case Mark::kSame:
      return "same";
    case Mark::kOnlyLeft:
      return "left";
    case Mark::kOnlyRight:
      return "right";
    case Mark::kChanged:
      return "changed";
  }
  return "";
}

// One row for a path, as the csv of a result writes it, after its side.
void CsvPathRow(OutputSink& out, const Comparison& c, Mark mark, bool left, std::uint32_t number,
                PathList::View path, std::vector<Level>& levels, std::string& names,
                std::string& ids, bool toTerminal) {
  const IdentifierPool& pool = c.Pool();
  out.Write(SideName(mark));
  out.Write(left ? ",left," : ",right,");
  out.Write(std::to_string(number + 1));
  out.Write(",,");
  Levels(pool, path, levels);
  std::string pathNames;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::uint32_t object = levels[i].object;
    JoinKey(pathNames, i, pool.Name(object).empty() ? pool.PhysicalId(object) : pool.Name(object));
  }
  if (levels.empty()) {
    out.Write(",,,,,,,,\r\n");
    return;
  }
  const Level& end = levels.back();
  CsvCell(out, pool.PhysicalId(end.object), toTerminal);
  out.Put(',');
  CsvCell(out, pool.Type(end.object), toTerminal);
  out.Put(',');
  CsvCell(out, pool.Name(end.object), toTerminal);
  out.Put(',');
  if (end.instance != Level::kNone) {
    CsvCell(out, pool.PhysicalId(end.instance), toTerminal);
    out.Put(',');
    CsvCell(out, pool.Name(end.instance), toTerminal);
  } else {
    out.Put(',');
  }
  out.Put(',');
  out.Write(std::to_string(levels.size() - 1));
  out.Put(',');
  c.OccurrenceTexts(path, names, ids);
  CsvCell(out, names, toTerminal);
  out.Put(',');
  CsvCell(out, ids, toTerminal);
  out.Put(',');
  CsvCell(out, pathNames, toTerminal);
  out.Write("\r\n");
}

void WriteCsv(const CompareDocument& doc, OutputSink& out, bool toTerminal) {
  const Comparison& c = *doc.comparison;
  if (c.ByObject()) {
    out.Write("side,physicalid,type,name,left,right\r\n");
    for (const Comparison::ObjectEntry& o : c.Objects()) {
      const Mark mark = o.left == o.right ? Mark::kSame
                        : o.right == 0    ? Mark::kOnlyLeft
                        : o.left == 0     ? Mark::kOnlyRight
                                          : Mark::kChanged;
      out.Write(SideName(mark));
      out.Put(',');
      CsvCell(out, c.Pool().PhysicalId(o.element), toTerminal);
      out.Put(',');
      CsvCell(out, c.Pool().Type(o.element), toTerminal);
      out.Put(',');
      CsvCell(out, c.Pool().Name(o.element), toTerminal);
      out.Write("," + std::to_string(o.left) + "," + std::to_string(o.right) + "\r\n");
    }
    return;
  }
  out.Write(std::string("side,") + kCsvHeader + "\r\n");
  std::vector<Level> levels;
  std::string names;
  std::string ids;
  for (const Entry& e : c.Entries()) {
    const bool hasLeft = e.leftPath != kNone;
    if (hasLeft) {
      CsvPathRow(out, c, e.mark, true, e.leftNumber, c.Paths()[e.leftPath], levels, names, ids,
                 toTerminal);
    }
    if (e.mark == Mark::kOnlyRight || e.mark == Mark::kChanged) {
      CsvPathRow(out, c, e.mark, false, e.rightNumber, c.Paths()[e.rightPath], levels, names, ids,
                 toTerminal);
    }
  }
}

// --- html -------------------------------------------------------------------------------------

// The page of a comparison (cli/page/): the summary members, and every path of both sides with
// its mark, each distinct identifier made once.
void WriteHtml(const CompareDocument& doc, OutputSink& out) {
  const Comparison& c = *doc.comparison;
  ResultDocument summary(doc.rc);
  std::string text;
  {
    OutputSink sides(text);
    JsonWriter w(sides, false);
    w.BeginArray();
    WriteSide(w, c.Left());
    WriteSide(w, c.Right());
    w.EndArray();
    sides.Flush();
  }
  const json::array sides = json::parse(text).as_array();
  summary.Put("left", sides[0]);
  summary.Put("right", sides[1]);
  for (std::size_t list = 0; list < 3; ++list) {
    summary.Put(kPathLists[list], static_cast<std::uint64_t>(c.Count(MarkOf(list))));
  }
  summary.Put("same", static_cast<std::uint64_t>(c.Count(Mark::kSame)));
  summary.Put("errors", doc.errors);
  summary.Put("exchanges", doc.exchanges);
  if (!doc.cause.empty()) summary.Put("cause", json::string(doc.cause));

  const IdentifierPool& pool = c.Pool();
  std::vector<VakPLMID> ids(pool.Elements());
  std::vector<VakListValVakPLMID> paths(c.Paths().Size());
  for (std::size_t p = 0; p < paths.size(); ++p) {
    for (const std::uint32_t element : c.Paths()[p]) {
      if (!pool.IsNull(element) && ids[element].IsNull()) {
        ids[element] = VakPLMID::FromPhysicalId(pool.PhysicalId(element), pool.Type(element),
                                                pool.Name(element));
      }
      paths[p].Append(ids[element]);
    }
  }
  std::vector<page::ComparedPath> compared;
  compared.reserve(c.Entries().size());
  for (const Entry& e : c.Entries()) {
    page::ComparedPath path;
    switch (e.mark) {
      case Mark::kSame:
        path = {nullptr, &paths[e.rightPath], page::Mark::kSame};
        break;
      case Mark::kOnlyLeft:
        path = {&paths[e.leftPath], nullptr, page::Mark::kOnlyLeft};
        break;
      case Mark::kOnlyRight:
        path = {nullptr, &paths[e.rightPath], page::Mark::kOnlyRight};
        break;
      case Mark::kChanged:
        path = {&paths[e.leftPath], &paths[e.rightPath], page::Mark::kChanged};
        break;
    }
    compared.push_back(path);
  }
  page::WriteComparisonPage(summary, compared, out);
}

}  // namespace

bool IsCompareFormat(std::string_view name) {
  return name == "json" || name == "compact" || name == "jsonl" || name == "count" ||
         name == "tree" || name == "csv" || name == "html";
}

void WriteComparison(const CompareDocument& doc, std::string_view format, OutputSink& out,
                     const FormatLimits& limits, bool toTerminal) {
  if (format == "tree") return WriteTree(doc, out, limits);
  if (format == "csv") return WriteCsv(doc, out, toTerminal);
  if (format == "count") return WriteCount(doc, out);
  if (format == "jsonl") return WriteJsonLines(doc, out);
  if (format == "html") return WriteHtml(doc, out);
  WriteDocument(doc, out, format != "compact");
}

}  // namespace advfilter_cli::compare
