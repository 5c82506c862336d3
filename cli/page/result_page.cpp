#include "cli/page/result_page.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "cli/output/json_writer.h"
#include "cli/output/occurrences.h"
#include "cli/page/page_assets.h"
#include "platform/text/json_text.h"

namespace advfilter_cli::page {

namespace json = boost::json;
using Member = ResultDocument::Member;
using Kind = Member::Kind;

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// JSON text of any bytes for the page's data block, as the document writes it (each invalid
// UTF-8 sequence as U+FFFD, control characters escaped), with '<' as \u003c besides, so that no
// text of the data can end the block or open a tag in it. The escapes hold no '<'.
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

void AppendNumber(std::string& out, long long n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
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

}  // namespace

struct PageBuilder::Data {
  std::string command = "execute";
  std::vector<std::pair<std::string, json::value>> values;
  std::vector<std::uint32_t> roots;
  std::string listed;  // the list that the rows come from when there are no paths

  // Each distinct identifier once: the physical identifier's key, then the entry (identifier,
  // type and name) first met for it, or the other entries met with other types or names.
  IdentifierKeys keys;
  std::unordered_map<std::string_view, std::uint32_t> keyIndex;
  std::vector<std::uint32_t> firstEntryOfKey;
  std::unordered_map<std::string, std::uint32_t> variants;
  std::vector<const VakPLMID*> entries;
  std::unordered_map<std::string_view, std::uint32_t> typeIndex;
  std::vector<std::string_view> typeNames;
  std::vector<std::uint32_t> entryType;

  // The occurrences: one node for each distinct beginning of a path (the keys of the objects
  // and instances on it), numbered in the order first met, so that a parent precedes its
  // children.
  struct NodeKey {
    std::uint32_t parent;
    std::uint32_t object;
    std::uint32_t instance;
    bool operator==(const NodeKey&) const = default;
  };
  struct NodeKeyHash {
    std::size_t operator()(const NodeKey& k) const noexcept {
      std::uint64_t h = (std::uint64_t{k.parent} << 32 | k.object) * 0x9e3779b97f4a7c15ULL;
      h ^= (h >> 29) + std::uint64_t{k.instance} * 0xbf58476d1ce4e5b9ULL;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  std::unordered_map<NodeKey, std::uint32_t, NodeKeyHash> nodeIndex;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> object;    // entries
  std::vector<std::uint32_t> instance;  // entries, kNone when the level names none
  std::vector<std::uint32_t> ends;      // paths that end at the node
  std::vector<std::uint8_t> marks;      // the marks of those paths, in a comparison
  bool compared = false;
  std::vector<std::uint32_t> was;      // node, left object, left instance: changed elements
  std::vector<std::uint32_t> moved;    // node the move came to, paths that moved with it
  std::vector<std::string> movedFrom;  // per move: the place it left
  std::vector<OccurrenceStep> steps;
  std::vector<OccurrenceStep> leftSteps;
  std::vector<std::uint32_t> pathNodes;

  struct Interned {
    std::uint32_t key;
    std::uint32_t entry;
  };

  Interned Intern(const VakPLMID& id) {
    if (id.IsNull()) return {kNone, kNone};
    const std::string_view key = keys.Of(id);
    const auto [at, added] =
        keyIndex.try_emplace(key, static_cast<std::uint32_t>(firstEntryOfKey.size()));
    if (added) {
      firstEntryOfKey.push_back(NewEntry(id));
      return {at->second, firstEntryOfKey.back()};
    }
    const std::uint32_t first = firstEntryOfKey[at->second];
    if (entries[first]->Type() == id.Type() && entries[first]->Name() == id.Name()) {
      return {at->second, first};
    }
    std::string variant(key);
    variant.push_back('\0');
    variant.append(id.Type());
    variant.push_back('\0');
    variant.append(id.Name());
    const auto found = variants.find(variant);
    if (found != variants.end()) return {at->second, found->second};
    const std::uint32_t entry = NewEntry(id);
    variants.emplace(std::move(variant), entry);
    return {at->second, entry};
  }

  std::uint32_t NewEntry(const VakPLMID& id) {
    const auto [at, added] =
        typeIndex.try_emplace(id.Type(), static_cast<std::uint32_t>(typeNames.size()));
    if (added) typeNames.push_back(id.Type());
    entries.push_back(&id);
    entryType.push_back(at->second);
    return static_cast<std::uint32_t>(entries.size() - 1);
  }

  std::uint32_t Node(std::uint32_t up, const OccurrenceStep& step) {
    const Interned o = Intern(*step.object);
    const Interned i = step.instance ? Intern(*step.instance) : Interned{kNone, kNone};
    const auto [at, added] =
        nodeIndex.try_emplace(NodeKey{up, o.key, i.key}, static_cast<std::uint32_t>(parent.size()));
    if (added) {
      parent.push_back(up);
      object.push_back(o.entry);
      instance.push_back(i.entry);
      ends.push_back(0);
      marks.push_back(0);
    }
    return at->second;
  }

  // The nodes of a path, one per level; the last is where it ends.
  void AddPath(const VakListValVakPLMID& path, Mark mark) {
    OccurrenceSteps(path, steps);
    pathNodes.clear();
    std::uint32_t at = kNone;
    for (const OccurrenceStep& s : steps) pathNodes.push_back(at = Node(at, s));
    if (at == kNone) return;
    ++ends[at];
    marks[at] |= static_cast<std::uint8_t>(mark);
    if (mark != Mark::kNone) compared = true;
  }
};

PageBuilder::PageBuilder() : data_(std::make_unique<Data>()) {}
PageBuilder::~PageBuilder() = default;

void PageBuilder::SetCommand(std::string_view command) { data_->command = std::string(command); }

void PageBuilder::PutValue(std::string_view key, const json::value& value) {
  data_->values.emplace_back(std::string(key), value);
}

void PageBuilder::AddRoot(const VakPLMID& root) {
  const std::uint32_t entry = data_->Intern(root).entry;
  if (entry != kNone) data_->roots.push_back(entry);
}

void PageBuilder::AddPath(const VakListValVakPLMID& path, Mark mark) { data_->AddPath(path, mark); }

void PageBuilder::AddChanged(const VakListValVakPLMID& left, const VakListValVakPLMID& right) {
  Data& d = *data_;
  d.AddPath(right, Mark::kChanged);
  OccurrenceSteps(left, d.leftSteps);
  const std::size_t levels = std::min(d.leftSteps.size(), d.pathNodes.size());
  for (std::size_t level = 0; level < levels; ++level) {
    const std::uint32_t node = d.pathNodes[level];
    const OccurrenceStep& s = d.leftSteps[level];
    const std::uint32_t object = d.Intern(*s.object).entry;
    const std::uint32_t instance = s.instance ? d.Intern(*s.instance).entry : kNone;
    if (object == d.object[node] && instance == d.instance[node]) continue;
    d.was.insert(d.was.end(), {node, object, instance});
  }
}

void PageBuilder::AddMove(const VakListValVakPLMID& place, std::string_view from,
                          std::size_t paths) {
  Data& d = *data_;
  OccurrenceSteps(place, d.steps);
  std::uint32_t at = kNone;
  for (const OccurrenceStep& s : d.steps) at = d.Node(at, s);
  if (at == kNone) return;
  d.marks[at] |= static_cast<std::uint8_t>(Mark::kMoved);
  d.compared = true;
  d.moved.insert(d.moved.end(), {at, static_cast<std::uint32_t>(paths)});
  d.movedFrom.emplace_back(from);
}

void PageBuilder::AddListed(std::string_view list, const VakPLMID& id) {
  Data& d = *data_;
  if (d.listed.empty()) d.listed = std::string(list);
  const Data::Interned o = d.Intern(id);
  d.parent.push_back(kNone);
  d.object.push_back(o.entry);
  d.instance.push_back(kNone);
  d.ends.push_back(0);
  d.marks.push_back(0);
}

namespace {

// The page's data block, written a piece at a time into `out`.
class DataWriter {
 public:
  explicit DataWriter(OutputSink& out) : out_(out) { text_.reserve(kChunk + 4096); }
  ~DataWriter() { Spill(); }
  DataWriter(const DataWriter&) = delete;
  DataWriter& operator=(const DataWriter&) = delete;

  std::string& Text() { return text_; }
  void Key(std::string_view key) {
    text_ += first_ ? "{" : ",";
    first_ = false;
    AppendQuoted(text_, key);
    text_.push_back(':');
  }
  void End() { text_ += first_ ? "{}" : "}"; }
  // Indices (kNone as -1) as a JSON array.
  void Indices(const std::vector<std::uint32_t>& list) {
    text_.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) text_.push_back(',');
      AppendNumber(text_, list[i] == kNone ? -1LL : static_cast<long long>(list[i]));
      Check();
    }
    text_.push_back(']');
  }
  template <class F>
  void Texts(std::size_t n, F&& textOf) {
    text_.push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text_.push_back(',');
      AppendQuoted(text_, textOf(i));
      Check();
    }
    text_.push_back(']');
  }
  void Check() {
    if (text_.size() >= kChunk) Spill();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void Spill() {
    out_.Write(text_);
    text_.clear();
  }
  OutputSink& out_;
  std::string text_;
  bool first_ = true;
};

std::string PhysicalIdText(const VakPLMID& id) {
  if (id.IsSimpleId()) return std::string(id.PhysicalId());
  return id.ToString(0).str();
}

// The template's text up to the marker `{{NAME}}` that follows `at`, and `at` moved past it.
std::string_view Until(std::string_view page, std::size_t& at, std::string_view marker) {
  const std::size_t found = page.find(marker, at);
  const std::string_view before =
      page.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at);
  at = found == std::string_view::npos ? page.size() : found + marker.size();
  return before;
}

}  // namespace

void PageBuilder::Write(OutputSink& out) const {
  const Data& d = *data_;
  const std::string_view html = PageTemplate();
  std::size_t at = 0;
  out.Write(Until(html, at, "{{style}}"));
  out.Write(PageStyle());
  out.Write(Until(html, at, "{{data}}"));
  {
    DataWriter w(out);
    w.Key("command");
    AppendQuoted(w.Text(), d.command);
    w.Key("summary");
    {
      std::string& t = w.Text();
      t.push_back('{');
      for (std::size_t i = 0; i < d.values.size(); ++i) {
        if (i > 0) t.push_back(',');
        AppendQuoted(t, d.values[i].first);
        t.push_back(':');
        AppendValue(t, d.values[i].second);
      }
      t.push_back('}');
    }
    w.Key("roots");
    w.Indices(d.roots);
    w.Key("listed");
    AppendQuoted(w.Text(), d.listed);
    w.Key("types");
    w.Texts(d.typeNames.size(), [&](std::size_t i) { return d.typeNames[i]; });
    w.Key("ids");
    std::string composite;
    w.Texts(d.entries.size(), [&](std::size_t i) -> std::string_view {
      const VakPLMID& id = *d.entries[i];
      if (id.IsSimpleId()) return id.PhysicalId();
      composite = PhysicalIdText(id);
      return composite;
    });
    w.Key("names");
    w.Texts(d.entries.size(), [&](std::size_t i) { return d.entries[i]->Name(); });
    w.Key("type");
    w.Indices(d.entryType);
    w.Key("parent");
    w.Indices(d.parent);
    w.Key("object");
    w.Indices(d.object);
    w.Key("instance");
    w.Indices(d.instance);
    w.Key("ends");
    w.Indices(d.ends);
    if (d.compared) {
      w.Key("marks");
      std::vector<std::uint32_t> marks(d.marks.begin(), d.marks.end());
      w.Indices(marks);
      w.Key("was");
      w.Indices(d.was);
      w.Key("moved");
      w.Indices(d.moved);
      w.Key("moved_from");
      w.Texts(d.movedFrom.size(), [&](std::size_t i) { return std::string_view(d.movedFrom[i]); });
    }
    w.End();
  }
  out.Write(Until(html, at, "{{script}}"));
  out.Write(PageScript());
  out.Write(html.substr(at));
}

namespace {

bool IsSummaryValue(const Member& m) { return m.kind == Kind::kValue; }

}  // namespace

void WriteResultPage(const ResultDocument& doc, OutputSink& out) {
  PageBuilder page;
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
  page.Write(out);
}

void WriteComparisonPage(const ResultDocument& summary, const std::vector<ComparedPath>& paths,
                         OutputSink& out) {
  PageBuilder page;
  page.SetCommand("compare");
  for (const Member& m : summary.Members()) {
    if (IsSummaryValue(m)) page.PutValue(m.key, m.value);
  }
  for (const ComparedPath& p : paths) {
    if (p.mark == Mark::kChanged && p.left && p.right) {
      page.AddChanged(*p.left, *p.right);
    } else if (p.right || p.left) {
      page.AddPath(p.right ? *p.right : *p.left, p.mark);
    }
  }
  page.Write(out);
}

std::string_view PageTemplate() { return {assets::kTemplate, assets::kTemplateSize}; }
std::string_view PageStyle() { return {assets::kStyle, assets::kStyleSize}; }
std::string_view PageScript() { return {assets::kScript, assets::kScriptSize}; }

}  // namespace advfilter_cli::page
