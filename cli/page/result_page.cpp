#include "cli/page/result_page.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "cli/output/hash_table.h"
#include "cli/output/json_writer.h"
#include "cli/output/occurrences.h"
#include "cli/page/page_assets.h"
#include "platform/data/collections.h"
#include "platform/text/json_text.h"

namespace advfilter_cli::page {

namespace json = boost::json;
using Member = ResultDocument::Member;
using Kind = Member::Kind;

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// JSON text of any bytes for the page's data blocks, as the document writes it (each invalid
// UTF-8 sequence as U+FFFD, control characters escaped), with '<' as \u003c besides, so that no
// text of the data can end a block or open a tag in it. The escapes hold no '<'.
void AppendQuoted(std::string& out, std::string_view text) {
  vak_text::WriteJsonString<vak_text::JsonQuoting::kPrintable>(text, [&out](std::string_view part) {
    for (std::size_t at = 0;;) {
      const std::size_t lt = part.find('<', at);
      if (lt == std::string_view::npos) {
        out.append(part.substr(at));
        return;
      }
      out.append(part.substr(at, lt - at));
      out += "\\u003c";
      at = lt + 1;
    }
  });
}

// A JSON value of the document (errors, exchanges, ...) written as the document writes it, then
// with '<' as \u003c: in JSON text '<' stands only inside strings, where the escape reads the same.
void AppendValue(std::string& out, const json::value& value) {
  std::string text;
  {
    OutputSink sink(text);
    JsonWriter w(sink, false);
    w.Value(value);
    sink.Flush();
  }
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out.push_back(c);
    }
  }
}

// The numbers of the data, each in base 32 with its most significant digit first: the digits
// before the last from the second half of the alphabet, the last from the first half. None of
// them needs an escape in JSON or means anything to HTML; page.js reads them back.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";

void AppendNumber(std::string& out, std::uint64_t n) {
  char digits[16];
  int at = 16;
  digits[--at] = kDigits[n & 31];
  for (n >>= 5; n > 0; n >>= 5) digits[--at] = kDigits[32 + (n & 31)];
  out.append(digits + at, digits + 16);
}

// A difference as a number: 0, -1, 1, -2, 2... as 0, 1, 2, 3, 4...
std::uint64_t Zigzag(std::int64_t d) {
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

// One list of the data, written out in blocks of about kChunk bytes as it grows: numbers (one
// string of digits) or texts (an array of JSON strings).
class Column {
 public:
  Column(OutputSink& out, const char* name, bool texts) : out_(out), name_(name), texts_(texts) {}
  void Number(std::uint64_t n) {
    AppendNumber(text_, n);
    Added();
  }
  void Text(std::string_view text) {
    if (count_ > 0) text_.push_back(',');
    AppendQuoted(text_, text);
    Added();
  }
  void Flush() {
    if (count_ == 0) return;
    // The list and the count stand in the tag too, so that a part can be left unread.
    char digits[24];
    const std::string_view count(digits, std::to_chars(digits, digits + sizeof digits, count_).ptr);
    std::string head = "<script type=\"application/json\" class=\"part\" data-c=\"";
    head += name_;
    head += "\" data-n=\"";
    head += count;
    head += "\">{\"c\":\"";
    head += name_;
    head += "\",\"n\":";
    head += count;
    head += texts_ ? ",\"v\":[" : ",\"v\":\"";
    out_.Write(head);
    out_.Write(text_);
    out_.Write(texts_ ? "]}</script>\n" : "\"}</script>\n");
    text_.clear();
    count_ = 0;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void Added() {
    ++count_;
    if (text_.size() >= kChunk) Flush();
  }
  OutputSink& out_;
  const char* name_;
  bool texts_;
  std::string text_;
  std::size_t count_ = 0;
};

// The template's text up to the marker `{{NAME}}` that follows `at`, and `at` moved past it.
std::string_view Until(std::string_view page, std::size_t& at, std::string_view marker) {
  const std::size_t found = page.find(marker, at);
  const std::string_view before =
      page.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at);
  at = found == std::string_view::npos ? page.size() : found + marker.size();
  return before;
}

}  // namespace

// What page.js reads (page.js says the same from its side). Entries are the distinct
// identifiers, numbered as they are met; nodes are the occurrences (one per distinct beginning
// of a path), numbered as they are met, so that a parent precedes its children.
//   ids, names, types   texts: an entry's identifier and name (or, where `base` says so, the
//                       end of its name), each type as it is first met
//   base                per entry: 0, or how many entries back the entry stands whose name
//                       begins this one's (an instance "Rim.1" after its reference "Rim")
//   type, key           per entry: its type's number; its physical identifier's: 0 for one not
//                       met before, else its number + 1 (an identifier with another type or name)
//   up                  per node: 0 at the top, else how many nodes back its parent is
//   object, instance    per node: the entry (-1 for a null element) as its difference from the
//                       node before's (zigzag); for the instance 0 when the level names none,
//                       else the difference + 1
//   end                 per path: the node where it ends, as a difference from the path before's
//   mark                per path of a comparison: its Mark
//   was                 per changed element: node, left object + 1, left instance + 1 (0: none)
//   moved               per move: node, paths, the left's levels, then per level object + 1
//                       and instance + 1
//   roots               the entries of the roots
//   attrs               texts, per entry from the first that resolution gave attributes (those
//                       asked with --attribute): its attributes as the text of a JSON object,
//                       {"NAME": "VALUE", ...} in the order asked ("{}": none of them); an entry
//                       before the first, or past the end of the list, has none
// and, last, the block with id "data": the command, the summary, the figures.
struct PageBuilder::Data {
  explicit Data(OutputSink& sink)
      : out(sink),
        ids(sink, "ids", true),
        names(sink, "names", true),
        types(sink, "types", true),
        base(sink, "base", false),
        type(sink, "type", false),
        key(sink, "key", false),
        up(sink, "up", false),
        object(sink, "object", false),
        instance(sink, "instance", false),
        end(sink, "end", false),
        mark(sink, "mark", false),
        was(sink, "was", false),
        moved(sink, "moved", false),
        roots(sink, "roots", false),
        attrs(sink, "attrs", true) {}

  OutputSink& out;
  std::size_t templateAt = 0;
  std::string command = "execute";
  bool compared = false;
  std::vector<std::pair<std::string, json::value>> values;
  std::string listed;  // the list that the rows come from when there are no paths
  std::uint64_t paths = 0;

  Column ids, names, types, base, type, key, up, object, instance, end, mark, was, moved, roots,
      attrs;
  std::size_t attributed = 0;  // entries given their attributes' text so far
  std::string attributeText;

  // Each distinct identifier once: the physical identifier's key, then the entry (identifier,
  // type and name) first met for it, or the other entries met with other types or names.
  IdentifierKeys keys;
  VakOmxOHMap<std::string_view, std::uint32_t> keyIndex;
  std::vector<std::uint32_t> firstEntryOfKey;
  std::unordered_map<std::string, std::uint32_t> variants;
  std::vector<const VakPLMID*> entries;
  std::unordered_map<std::string_view, std::uint32_t> typeIndex;

  // The nodes, as a tree of runs: an edge is a chain of nodes numbered one after another, each
  // the only child of the one before, whose steps (the keys of their object and instance) are
  // runs of equal steps in `runs`; the children of an edge's last node are edges too, the latest
  // first. A path that leaves an edge in its middle splits it there. So a deep path costs one
  // edge and, where its steps repeat, one run, and a wide level one edge per child. A node with
  // kWide children or more finds them through `slots` (the host's hash table: the parent node in
  // the upper half, the edge + 1 in the lower), one with fewer through its list.
  struct Run {
    std::uint32_t objectKey, instanceKey, count;
  };
  struct Edge {
    std::uint32_t parent;     // the node above its first, kNone at the top
    std::uint32_t first;      // its first node
    std::uint32_t length;     // its nodes
    std::uint32_t run, skip;  // its first step: run `run`, past `skip` of its count
    std::uint32_t firstChild, nextSibling;
    std::uint32_t children;  // of its last node, counted up to kWide
  };
  // Where a path has come to: inside edge `edge` after `pos` of its nodes (at run `run`, past
  // `skip` of it), or at the top (edge kNone).
  struct Cursor {
    std::uint32_t edge = kNone, pos = 0, run = 0, skip = 0;
  };
  static constexpr std::uint32_t kWide = 16;
  std::vector<Run> runs;
  std::vector<Edge> edges;
  std::uint32_t nodes = 0;
  std::uint32_t topFirst = kNone;
  std::uint32_t topCount = 0;
  std::uint32_t growing = kNone;  // the edge whose runs end `runs`, while no other was made
  struct EdgeSlots {
    const Data* d;
    static constexpr std::uint64_t kFree = 0;
    static bool Free(std::uint64_t s) { return s == 0; }
    std::uint64_t Hash(std::uint64_t s) const {
      const Edge& e = d->edges[(s & 0xffffffffU) - 1];
      const Run& r = d->runs[e.run];
      return HashOf(e.parent, r.objectKey, r.instanceKey);
    }
  };
  HashTable<std::uint64_t, EdgeSlots> slots{EdgeSlots{this}};

  // The previous node's entries and path's end, which the next are written against.
  std::int64_t lastObject = 0, lastInstance = 0, lastEnd = 0;
  // The nodes of the last path kept, per level, with the entries of its object and instance.
  std::vector<std::uint32_t> pathNodes, pathObjects, pathInstances;
  std::vector<std::uint32_t> pathKeys;  // and the key that names each level (its instance's)
  // The nodes below a move already given the left's elements.
  std::unordered_set<std::uint32_t> movedWas;

  struct Interned {
    std::uint32_t key;
    std::uint32_t entry;
  };

  Interned Intern(const VakPLMID& id, std::uint32_t baseEntry = kNone) {
    if (id.IsNull()) return {kNone, kNone};
    const std::string_view k = keys.Of(id);
    const auto keyNumber = static_cast<std::uint32_t>(firstEntryOfKey.size());
    if (keyIndex.Insert(k, keyNumber) == 0) {
      firstEntryOfKey.push_back(NewEntry(id, 0, baseEntry));
      return {keyNumber, firstEntryOfKey.back()};
    }
    const std::uint32_t known = *keyIndex.Locate(k);
    const std::uint32_t first = firstEntryOfKey[known];
    if (entries[first]->Type() == id.Type() && entries[first]->Name() == id.Name() &&
        SameAttributes(*entries[first], id)) {
      return {known, first};
    }
    std::string variant(k);
    variant.push_back('\0');
    variant.append(id.Type());
    variant.push_back('\0');
    variant.append(id.Name());
    if (const VakPLMIDAttributes* a = id.Attributes()) {
      a->ForEach([&variant](std::string_view n, std::string_view v) {
        variant.push_back('\0');
        variant.append(n);
        variant.push_back('\0');
        variant.append(v);
      });
    }
    const auto found = variants.find(variant);
    if (found != variants.end()) return {known, found->second};
    const std::uint32_t entry = NewEntry(id, std::uint64_t{known} + 1, baseEntry);
    variants.emplace(std::move(variant), entry);
    return {known, entry};
  }

  std::uint32_t NewEntry(const VakPLMID& id, std::uint64_t keyCode, std::uint32_t baseEntry) {
    const auto e = static_cast<std::uint32_t>(entries.size());
    const auto [at, added] =
        typeIndex.try_emplace(id.Type(), static_cast<std::uint32_t>(typeIndex.size()));
    if (added) types.Text(id.Type());
    if (id.IsSimpleId()) {
      ids.Text(id.PhysicalId());
    } else {
      ids.Text(id.ToString(0).str());
    }
    const std::string_view name = id.Name();
    const std::string_view baseName =
        baseEntry == kNone ? std::string_view() : entries[baseEntry]->Name();
    if (!baseName.empty() && name.size() > baseName.size() && name.starts_with(baseName)) {
      base.Number(e - baseEntry);
      names.Text(name.substr(baseName.size()));
    } else {
      base.Number(0);
      names.Text(name);
    }
    type.Number(at->second);
    key.Number(keyCode);
    if (const VakPLMIDAttributes* a = id.Attributes()) {
      for (; attributed < e; ++attributed) attrs.Text("{}");
      attributeText = "{";
      a->ForEach([this](std::string_view n, std::string_view v) {
        if (attributeText.size() > 1) attributeText += ',';
        AppendQuoted(attributeText, n);
        attributeText += ':';
        AppendQuoted(attributeText, v);
      });
      attributeText += '}';
      attrs.Text(attributeText);
      ++attributed;
    } else if (attributed > 0) {
      attrs.Text("{}");
      ++attributed;
    }
    entries.push_back(&id);
    return e;
  }

  // Whether two identifiers carry the same attributes (none and none included).
  static bool SameAttributes(const VakPLMID& a, const VakPLMID& b) {
    const VakPLMIDAttributes* x = a.Attributes();
    const VakPLMIDAttributes* y = b.Attributes();
    return x == y || (x && y && *x == *y);
  }

  std::uint32_t NewNode(std::uint32_t up_, std::uint32_t objectEntry, std::uint32_t instanceEntry) {
    const std::uint32_t x = nodes++;
    up.Number(up_ == kNone ? 0 : x - up_);
    const std::int64_t o = objectEntry == kNone ? -1 : std::int64_t{objectEntry};
    object.Number(Zigzag(o - lastObject));
    lastObject = o;
    if (instanceEntry == kNone) {
      instance.Number(0);
    } else {
      instance.Number(Zigzag(static_cast<std::int64_t>(instanceEntry) - lastInstance) + 1);
      lastInstance = instanceEntry;
    }
    return x;
  }

  static std::uint64_t HashOf(std::uint32_t up_, std::uint32_t oKey, std::uint32_t iKey) {
    std::uint64_t h = (std::uint64_t{up_} << 32 | oKey) * 0x9e3779b97f4a7c15ULL;
    h ^= (h >> 29) + std::uint64_t{iKey} * 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
  }
  void Hash(std::uint32_t e) {
    const Run& r = runs[edges[e].run];
    *slots
         .Insert(HashOf(edges[e].parent, r.objectKey, r.instanceKey),
                 [](std::uint64_t) { return false; })
         .first = std::uint64_t{edges[e].parent} << 32 | (std::uint64_t{e} + 1);
  }

  std::uint32_t LastNode(const Cursor& c) const { return edges[c.edge].first + c.pos - 1; }

  // The child edge of the node where `c` stands (at an edge's end, or the top) whose first
  // step is (oKey, iKey), or kNone.
  std::uint32_t ChildEdge(const Cursor& c, std::uint32_t oKey, std::uint32_t iKey) const {
    const std::uint32_t parent = c.edge == kNone ? kNone : LastNode(c);
    const std::uint32_t count = c.edge == kNone ? topCount : edges[c.edge].children;
    if (count >= kWide) {
      const std::uint64_t* slot = slots.Find(HashOf(parent, oKey, iKey), [&](std::uint64_t s) {
        const Run& r = runs[edges[(s & 0xffffffffU) - 1].run];
        return (s >> 32) == parent && r.objectKey == oKey && r.instanceKey == iKey;
      });
      return slot ? static_cast<std::uint32_t>((*slot & 0xffffffffU) - 1) : kNone;
    }
    for (std::uint32_t e = c.edge == kNone ? topFirst : edges[c.edge].firstChild; e != kNone;
         e = edges[e].nextSibling) {
      const Run& r = runs[edges[e].run];
      if (r.objectKey == oKey && r.instanceKey == iKey) return e;
    }
    return kNone;
  }

  // A new edge below the node where `c` stands (its end, or the top), without nodes yet.
  std::uint32_t NewEdge(const Cursor& c) {
    const auto e = static_cast<std::uint32_t>(edges.size());
    const std::uint32_t parent = c.edge == kNone ? kNone : LastNode(c);
    std::uint32_t& first = c.edge == kNone ? topFirst : edges[c.edge].firstChild;
    edges.push_back(
        {parent, nodes, 0, static_cast<std::uint32_t>(runs.size()), 0, kNone, first, 0});
    std::uint32_t& head = c.edge == kNone ? topFirst : edges[c.edge].firstChild;
    head = e;
    return e;
  }
  // Counts (and where it becomes wide, hashes) edge `e`, a new child of where `c` stands; done
  // once its first step is in `runs`.
  void Counted(const Cursor& c, std::uint32_t e) {
    std::uint32_t& count = c.edge == kNone ? topCount : edges[c.edge].children;
    if (count + 1 == kWide) {
      for (std::uint32_t y = e; y != kNone; y = edges[y].nextSibling) Hash(y);
    } else if (count >= kWide) {
      Hash(e);
    }
    if (count < kWide || c.edge == kNone) ++count;
  }

  // Splits the edge of `c` after its `pos` nodes: the rest becomes the one child edge of its
  // new end, with the children it had.
  void Split(Cursor& c) {
    Edge& upper = edges[c.edge];
    const Edge lower{upper.first + c.pos - 1,
                     upper.first + c.pos,
                     upper.length - c.pos,
                     c.run,
                     c.skip,
                     upper.firstChild,
                     kNone,
                     upper.children};
    const auto l = static_cast<std::uint32_t>(edges.size());
    upper.length = c.pos;
    upper.firstChild = l;
    upper.children = 1;
    edges.push_back(lower);
    if (growing == c.edge) growing = l;
  }

  // The node of the next step of a path at `c`, made when it is new; `c` moves onto it.
  std::uint32_t Step(Cursor& c, const Interned& o, const Interned& i) {
    if (c.edge != kNone && c.pos < edges[c.edge].length) {
      const Run& r = runs[c.run];
      if (r.objectKey == o.key && r.instanceKey == i.key) {
        const std::uint32_t x = edges[c.edge].first + c.pos;
        ++c.pos;
        if (++c.skip == r.count) {
          ++c.run;
          c.skip = 0;
        }
        return x;
      }
      Split(c);
    } else {
      const std::uint32_t child = ChildEdge(c, o.key, i.key);
      if (child != kNone) {
        c = Cursor{child, 1, edges[child].run, edges[child].skip + 1};
        if (c.skip == runs[c.run].count) {
          ++c.run;
          c.skip = 0;
        }
        return edges[child].first;
      }
    }
    // A new node: at the end of the last edge made, while nothing follows it, the edge grows;
    // else a new edge begins.
    const std::uint32_t parent = c.edge == kNone ? kNone : LastNode(c);
    std::uint32_t e = kNone;
    if (c.edge != kNone && c.edge == growing && edges[e = c.edge].firstChild == kNone &&
        edges[e].first + edges[e].length == nodes) {
      Run& last = runs.back();
      if (last.objectKey == o.key && last.instanceKey == i.key) {
        ++last.count;
      } else {
        runs.push_back({o.key, i.key, 1});
      }
      ++edges[e].length;
    } else {
      e = NewEdge(c);
      runs.push_back({o.key, i.key, 1});
      edges[e].length = 1;
      Counted(c, e);
      growing = e;
    }
    const std::uint32_t x = NewNode(parent, o.entry, i.entry);
    c = Cursor{e, edges[e].length, static_cast<std::uint32_t>(runs.size()), 0};
    return x;
  }

  // At `c`, the child held through the instance `iKey` (of any object), or kNone.
  std::uint32_t HeldThrough(const Cursor& c, std::uint32_t iKey) const {
    if (c.edge != kNone && c.pos < edges[c.edge].length) {
      return runs[c.run].instanceKey == iKey ? edges[c.edge].first + c.pos : kNone;
    }
    for (std::uint32_t e = c.edge == kNone ? topFirst : edges[c.edge].firstChild; e != kNone;
         e = edges[e].nextSibling) {
      if (runs[edges[e].run].instanceKey == iKey) return edges[e].first;
    }
    return kNone;
  }

  // The nodes of a path, one per level (kept in pathNodes when `keep`); the last, where it
  // ends, or kNone for an empty path.
  std::uint32_t Walk(const VakListValVakPLMID& path, bool keep) {
    if (keep) {
      pathNodes.clear();
      pathObjects.clear();
      pathInstances.clear();
      pathKeys.clear();
    }
    std::uint32_t at = kNone;
    Cursor c;
    ForEachOccurrenceStep(path, [&](const VakPLMID& objectId, const VakPLMID* instanceId) {
      const Interned o = Intern(objectId);
      const Interned i = instanceId ? Intern(*instanceId, o.entry) : Interned{kNone, kNone};
      at = Step(c, o, i);
      if (keep) {
        pathNodes.push_back(at);
        pathObjects.push_back(o.entry);
        pathInstances.push_back(i.entry);
        pathKeys.push_back(i.key != kNone ? i.key : o.key);
      }
    });
    return at;
  }

  void End(std::uint32_t node, Mark m) {
    ++paths;
    end.Number(Zigzag(static_cast<std::int64_t>(node) - lastEnd));
    lastEnd = node;
    if (compared) mark.Number(static_cast<std::uint8_t>(m));
  }

  void AddPath(const VakListValVakPLMID& path, Mark m, bool keep) {
    const std::uint32_t at = Walk(path, keep);
    if (at != kNone) End(at, m);
  }

  void Flush() {
    for (Column* c : {&ids, &names, &types, &base, &type, &key, &up, &object, &instance, &end,
                      &mark, &was, &moved, &roots, &attrs}) {
      c->Flush();
    }
  }
};

PageBuilder::PageBuilder(OutputSink& out) : data_(std::make_unique<Data>(out)) {
  const std::string_view html = PageTemplate();
  Data& d = *data_;
  out.Write(Until(html, d.templateAt, "{{style}}"));
  out.Write(PageStyle());
  out.Write(Until(html, d.templateAt, "{{data}}"));
}

PageBuilder::~PageBuilder() = default;

void PageBuilder::SetCommand(std::string_view command) {
  data_->command = std::string(command);
  data_->compared = command == "compare";
}

void PageBuilder::PutValue(std::string_view key, const json::value& value) {
  data_->values.emplace_back(std::string(key), value);
}

void PageBuilder::AddRoot(const VakPLMID& root) {
  const std::uint32_t entry = data_->Intern(root).entry;
  if (entry != kNone) data_->roots.Number(entry);
}

void PageBuilder::AddPath(const VakListValVakPLMID& path, Mark mark) {
  data_->AddPath(path, mark, false);
}

void PageBuilder::AddChanged(const VakListValVakPLMID& left, const VakListValVakPLMID& right) {
  Data& d = *data_;
  d.AddPath(right, Mark::kChanged, true);
  std::size_t level = 0;
  ForEachOccurrenceStep(left, [&](const VakPLMID& objectId, const VakPLMID* instanceId) {
    if (level >= d.pathNodes.size()) return;
    const Data::Interned o = d.Intern(objectId);
    const Data::Interned i =
        instanceId ? d.Intern(*instanceId, o.entry) : Data::Interned{kNone, kNone};
    const std::size_t at = level++;
    if (o.entry == d.pathObjects[at] && i.entry == d.pathInstances[at]) return;
    d.was.Number(d.pathNodes[at]);
    d.was.Number(o.entry == kNone ? 0 : std::uint64_t{o.entry} + 1);
    d.was.Number(i.entry == kNone ? 0 : std::uint64_t{i.entry} + 1);
  });
}

void PageBuilder::AddMoved(const VakListValVakPLMID& left, const VakListValVakPLMID& right,
                           std::uint64_t paths) {
  Data& d = *data_;
  // The right's occurrence: its levels as nodes; a last instance that no object follows is the
  // child of the level above held through it.
  std::uint32_t at = kNone;
  Data::Cursor c;
  const VakPLMID* trailing = nullptr;
  ForEachOccurrenceStep(right, [&](const VakPLMID& objectId, const VakPLMID* instanceId) {
    if (trailing) {
      const Data::Interned o = d.Intern(*trailing);
      at = d.Step(c, o, Data::Interned{kNone, kNone});
      trailing = nullptr;
    }
    if (!instanceId && IsInstance(objectId)) {
      trailing = &objectId;
      return;
    }
    const Data::Interned o = d.Intern(objectId);
    const Data::Interned i =
        instanceId ? d.Intern(*instanceId, o.entry) : Data::Interned{kNone, kNone};
    at = d.Step(c, o, i);
  });
  if (trailing) {
    const Data::Interned i = d.Intern(*trailing);
    const std::uint32_t held = d.HeldThrough(c, i.key);
    at = held != kNone ? held : d.Step(c, i, Data::Interned{kNone, kNone});
  }
  if (at == kNone) return;
  // The left's levels, as entries.
  std::vector<std::uint32_t> levels;
  ForEachOccurrenceStep(left, [&](const VakPLMID& objectId, const VakPLMID* instanceId) {
    const Data::Interned o = d.Intern(objectId);
    const Data::Interned i =
        instanceId ? d.Intern(*instanceId, o.entry) : Data::Interned{kNone, kNone};
    levels.push_back(o.entry);
    levels.push_back(i.entry);
  });
  d.compared = true;
  d.moved.Number(at);
  d.moved.Number(paths);
  d.moved.Number(levels.size() / 2);
  for (std::size_t k = 0; k < levels.size(); k += 2) {
    d.moved.Number(levels[k] == kNone ? 0 : std::uint64_t{levels[k]} + 1);
    d.moved.Number(levels[k + 1] == kNone ? 0 : std::uint64_t{levels[k + 1]} + 1);
  }
}

void PageBuilder::AddMovedPath(const VakListValVakPLMID& left, const VakListValVakPLMID& right) {
  Data& d = *data_;
  d.AddPath(right, Mark::kMoved, true);
  // The levels that moved end both paths alike: matched from the end while they are the same
  // element (its key), each told once where it reads otherwise.
  std::vector<Data::Interned> objects, instances;
  ForEachOccurrenceStep(left, [&](const VakPLMID& objectId, const VakPLMID* instanceId) {
    objects.push_back(d.Intern(objectId));
    instances.push_back(instanceId ? d.Intern(*instanceId, objects.back().entry)
                                   : Data::Interned{kNone, kNone});
  });
  for (std::size_t l = objects.size(), r = d.pathNodes.size(); l > 0 && r > 0;) {
    --l;
    --r;
    const std::uint32_t leftKey = instances[l].key != kNone ? instances[l].key : objects[l].key;
    if (leftKey != d.pathKeys[r]) break;
    if (objects[l].entry == d.pathObjects[r] && instances[l].entry == d.pathInstances[r]) {
      continue;
    }
    if (!d.movedWas.insert(d.pathNodes[r]).second) continue;
    d.was.Number(d.pathNodes[r]);
    d.was.Number(objects[l].entry == kNone ? 0 : std::uint64_t{objects[l].entry} + 1);
    d.was.Number(instances[l].entry == kNone ? 0 : std::uint64_t{instances[l].entry} + 1);
  }
}

void PageBuilder::AddListed(std::string_view list, const VakPLMID& id) {
  Data& d = *data_;
  if (d.listed.empty()) d.listed = std::string(list);
  d.NewNode(kNone, d.Intern(id).entry, kNone);
}

void PageBuilder::Finish() {
  Data& d = *data_;
  d.Flush();
  std::string t = "<script type=\"application/json\" id=\"data\">{\"command\":";
  AppendQuoted(t, d.command);
  t += ",\"compared\":";
  t += d.compared ? "true" : "false";
  t += ",\"listed\":";
  AppendQuoted(t, d.listed);
  t += ",\"nodes\":" + std::to_string(d.nodes);
  t += ",\"entries\":" + std::to_string(d.entries.size());
  t += ",\"paths\":" + std::to_string(d.paths);
  t += ",\"summary\":{";
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    if (i > 0) t.push_back(',');
    AppendQuoted(t, d.values[i].first);
    t.push_back(':');
    AppendValue(t, d.values[i].second);
  }
  t += "}}</script>";
  d.out.Write(t);
  const std::string_view html = PageTemplate();
  d.out.Write(Until(html, d.templateAt, "{{script}}"));
  d.out.Write(PageScript());
  d.out.Write(html.substr(d.templateAt));
}

namespace {

bool IsSummaryValue(const Member& m) { return m.kind == Kind::kValue; }

}  // namespace

void WriteResultPage(const ResultDocument& doc, OutputSink& out) {
  PageBuilder page(out);
  const bool opened = doc.Find("opened") != nullptr;
  page.SetCommand(opened ? "open" : "execute");
  for (const Member& m : doc.Members()) {
    if (IsSummaryValue(m)) {
      page.PutValue(m.key, m.value);
    } else if (m.kind == Kind::kIdentifier) {
      if (m.key == "root") page.AddRoot(m.id);
    } else if (m.kind == Kind::kIdentifiers && m.key == "roots") {
      m.ForEachIdentifier([&](const VakPLMID& id) { page.AddRoot(id); });
    }
  }
  for (const Member& m : doc.Members()) {
    if (m.kind == Kind::kPaths) {
      for (const VakListValVakPLMID& path : *m.paths) page.AddPath(path);
      page.PutValue(m.key, static_cast<std::int64_t>(m.Count()));
    } else if (m.kind == Kind::kIdentifiers && m.key != "roots") {
      m.ForEachIdentifier([&](const VakPLMID& id) { page.AddListed(m.key, id); });
      page.PutValue(m.key, static_cast<std::int64_t>(m.Count()));
    }
  }
  page.Finish();
}

void WriteComparisonPage(const ResultDocument& summary, const std::vector<ComparedPath>& paths,
                         OutputSink& out) {
  PageBuilder page(out);
  page.SetCommand("compare");
  for (const Member& m : summary.Members()) {
    if (IsSummaryValue(m)) page.PutValue(m.key, m.value);
  }
  for (const ComparedPath& p : paths) {
    if (p.mark == Mark::kMoved && p.left && p.right) {
      page.AddMoved(*p.left, *p.right, p.paths);
    } else if (p.mark == Mark::kChanged && p.left && p.right) {
      page.AddChanged(*p.left, *p.right);
    } else if (p.right || p.left) {
      page.AddPath(p.right ? *p.right : *p.left, p.mark);
    }
  }
  page.Finish();
}

std::string_view PageTemplate() { return {assets::kTemplate, assets::kTemplateSize}; }
std::string_view PageStyle() { return {assets::kStyle, assets::kStyleSize}; }
std::string_view PageScript() { return {assets::kScript, assets::kScriptSize}; }

}  // namespace advfilter_cli::page
