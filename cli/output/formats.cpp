#include "cli/output/formats.h"

#include <unordered_map>
#include <unordered_set>

#include "cli/output/about.h"
#include "cli/output/digest.h"
#include "cli/output/occurrences.h"
#include "cli/output/path_tree.h"
#include "cli/output/pieces.h"
#include "cli/output/wording.h"
#include "platform/text/printable.h"

namespace advfilter_cli {

using vak_text::AppendPrintable;
using vak_text::Printable;

namespace json = boost::json;
using Member = ResultDocument::Member;
using Kind = Member::Kind;

namespace {

// Members that every document has (or a failed one); the outputs are the others.
bool IsOutput(const Member& m) {
  return m.key != "rc" && m.key != "rc_hex" && m.key != "errors" && m.key != "exchanges" &&
         m.key != "cause" && m.key != "about" && m.key != "warnings";
}

std::string PhysicalIdOf(const VakPLMID& id) {
  if (id.IsNull()) return "";
  return id.IsSimpleId() ? std::string(id.PhysicalId()) : id.ToString(0).str();
}

// "Name (Type)", printable.
std::string Describe(const VakPLMID& id) {
  if (id.IsNull()) return "(none)";
  std::string text = Printable(id.Name().empty() ? PhysicalIdOf(id) : std::string(id.Name()));
  demo::AppendAttributes(text, id);
  if (!id.Type().empty()) text += " (" + Printable(id.Type()) + ")";
  return text;
}

std::string Text(const json::value& v) {
  return v.is_string() ? std::string(v.get_string()) : json::serialize(v);
}

// A value as the tree shows it: a text as it is, a list of texts and numbers joined by ", "
// (a filter's "referencedObjects"), anything else as JSON.
std::string TreeText(const json::value& v) {
  const json::array* list = v.if_array();
  if (!list) return Text(v);
  std::string text;
  for (const json::value& each : *list) {
    if (each.is_structured()) return Text(v);
    text += (text.empty() ? "" : ", ") + Text(each);
  }
  return text.empty() ? "(none)" : text;
}

// --- tree -------------------------------------------------------------------------------------

// The figures of --format count for the paths, first in the tree.
void WriteTreeCounts(const VakPathsArray& paths, OutputSink& out) {
  const OccurrenceCounts counts = CountOccurrences(paths);
  const auto figures = [](const OccurrenceCounts::Figures& f) {
    return Plural(f.occurrences, "occurrence", "occurrences") + ", " +
           Plural(f.objects, "distinct object", "distinct objects");
  };
  out.Write("counts: " + Plural(static_cast<std::size_t>(paths.Size()), "path", "paths") + ", " +
            figures({counts.occurrences, counts.objects}) + "\n");
  for (std::size_t level = 0; level < counts.byLevel.size(); ++level) {
    out.Write("  level " + std::to_string(level) + ": " + figures(counts.byLevel[level]) + "\n");
  }
  for (const auto& [type, f] : counts.byType) {
    out.Write("  type " + Printable(type) + ": " + figures(f) + "\n");
  }
}

void WriteTree(const ResultDocument& doc, OutputSink& out, const FormatLimits& limits) {
  // First what the result is, then how the run ended when it failed.
  if (const Member* about = doc.Find("about")) out.Write(AboutLine(about->value) + "\n");
  const Member* rcHex = doc.Find("rc_hex");
  if (doc.rc() < 0 && rcHex) {
    out.Write("rc " + std::to_string(doc.rc()) + " (" + Text(rcHex->value) + ")\n");
  }
  if (const Member* cause = doc.Find("cause")) {
    out.Write("cause: " + Printable(Text(cause->value)) + "\n");
  }
  if (const Member* warnings = doc.Find("warnings"); warnings && warnings->value.is_array()) {
    for (const json::value& w : warnings->value.get_array()) {
      out.Write("warning: " + Printable(Text(w)) + "\n");
    }
  }
  for (const Member& m : doc.Members()) {
    if (m.kind == Kind::kPaths && IsOutput(m)) WriteTreeCounts(*m.paths, out);
  }
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    switch (m.kind) {
      case Kind::kIdentifier:
        out.Write(m.key + ": " + Describe(m.id) + "\n");
        break;
      case Kind::kIdentifiers: {
        out.Write(m.key + " (" + std::to_string(m.Count()) + "):\n");
        std::size_t shown = 0;
        // A filter is run by its identifier, so the list of filters shows it.
        const bool withId = m.key == "filters";
        m.ForEachIdentifier([&](const VakPLMID& id) {
          if (shown++ >= limits.maxNodes) return;
          std::string line = "  " + Describe(id);
          const std::string* title = id.IsNull() ? nullptr : doc.TitleOf(PhysicalIdOf(id));
          if (title && !title->empty() && *title != id.Name()) {
            line += " \"" + Printable(*title) + "\"";
          }
          if (withId && !id.IsNull()) line += "  " + Printable(PhysicalIdOf(id));
          out.Write(line + "\n");
        });
        if (shown > limits.maxNodes) {
          out.Write("  ... " + std::to_string(shown - limits.maxNodes) + " more (--max-nodes " +
                    std::to_string(limits.maxNodes) + ")\n");
        }
        break;
      }
      case Kind::kPaths:
        out.Write(m.key + " (" + std::to_string(m.Count()) + "), * where a path ends:\n");
        demo::DrawPathTree(*m.paths, 2, {limits.depth, limits.maxNodes},
                           [&out](std::string_view text) { out.Write(text); });
        break;
      case Kind::kValue:
        if (const json::object* o = m.value.if_object()) {
          out.Write(m.key + ":\n");
          for (const auto& member : *o) {
            out.Write("  " + Printable(member.key()) + ": " + Printable(TreeText(member.value())) +
                      "\n");
          }
        } else {
          out.Write(m.key + ": " + Printable(TreeText(m.value)) + "\n");
        }
        break;
    }
  }
  const Member* errors = doc.Find("errors");
  if (errors && errors->value.is_array() && !errors->value.get_array().empty()) {
    out.Write("errors:\n");
    for (const json::value& e : errors->value.get_array()) {
      const json::object* o = e.if_object();
      const json::value* key = o ? o->if_contains("key") : nullptr;
      const json::value* message = o ? o->if_contains("message") : nullptr;
      out.Write("  " + Printable(key ? Text(*key) : "") + ": " +
                Printable(message ? Text(*message) : Text(e)) + "\n");
    }
  }
}

// --- csv --------------------------------------------------------------------------------------

// A cell of text from the result, as it came, quoted as RFC 4180 says when it holds a comma, a
// double quote, CR or LF; shown printable only on a terminal. Neutralised for spreadsheets,
// which take a cell that begins with = + - @ (or a tab or CR before one) for a formula: such a
// cell gets a leading apostrophe, which spreadsheets read as "text follows" and do not show.
void CsvText(OutputSink& out, std::string_view raw, bool toTerminal) {
  std::string text;
  if (!raw.empty() && std::string_view("=+-@\t\r").find(raw.front()) != std::string_view::npos) {
    text = "'";
  }
  if (toTerminal) {
    AppendPrintable(text, raw);
  } else {
    text.append(raw);
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out.Write(text);
    return;
  }
  out.Put('"');
  for (char c : text) {
    if (c == '"') out.Put('"');
    out.Put(c);
  }
  out.Put('"');
}

// The columns of a row up to instance_name; `step` 0 leaves its cell empty.
void CsvRowStart(OutputSink& out, std::string_view list, std::size_t path, std::size_t step,
                 const VakPLMID& id, const VakPLMID* instance, bool toTerminal) {
  out.Write(list);
  out.Put(',');
  if (path > 0) out.Write(std::to_string(path));
  out.Put(',');
  if (step > 0) out.Write(std::to_string(step));
  out.Put(',');
  CsvText(out, PhysicalIdOf(id), toTerminal);
  out.Put(',');
  CsvText(out, id.Type(), toTerminal);
  out.Put(',');
  CsvText(out, id.Name(), toTerminal);
  out.Put(',');
  if (instance) {
    CsvText(out, PhysicalIdOf(*instance), toTerminal);
    out.Put(',');
    CsvText(out, instance->Name(), toTerminal);
  } else {
    out.Put(',');
  }
}

// The cells of the attributes asked, after the others: one per attribute of the row's object,
// then one per attribute of its instance; empty where the identifier lacks it.
void CsvAttributeCells(OutputSink& out, const std::vector<std::string>& names,
                       const VakPLMID* object, const VakPLMID* instance, bool toTerminal) {
  for (const VakPLMID* id : {object, instance}) {
    const VakPLMIDAttributes* attributes = id ? id->Attributes() : nullptr;
    std::string_view value;
    for (const std::string& name : names) {
      out.Put(',');
      if (attributes && attributes->Find(name, value)) CsvText(out, value, toTerminal);
    }
  }
}

void CsvRow(OutputSink& out, std::string_view list, std::size_t path, std::size_t step,
            const VakPLMID& id, const VakPLMID* instance, const std::vector<std::string>& names,
            bool toTerminal) {
  CsvRowStart(out, list, path, step, id, instance, toTerminal);
  out.Write(",,,,");
  CsvAttributeCells(out, names, &id, instance, toTerminal);
  out.Write("\r\n");
}

// The occurrence of a path down to a level, for its csv row: the level's depth, the occurrence
// in names and in identifiers (OccurrenceTexts) and the names of the objects down to it; or the
// level's own step of each.
class CsvOccurrence {
 public:
  void Clear() {
    names_.clear();
    ids_.clear();
    objects_.clear();
    levels_ = 0;
  }
  void Add(const OccurrenceStep& step) {
    const VakPLMID& key = step.Key();
    stepId_ = PhysicalIdOf(key);
    stepName_ = levels_ == 0 ? std::string() : key.Name().empty() ? stepId_ : key.Name();
    stepObject_ = step.object->Name().empty() ? PhysicalIdOf(*step.object) : step.object->Name();
    AppendKeyLevel(levels_, stepId_, key.Name(), ids_, names_);
    JoinKey(objects_, levels_, stepObject_);
    ++levels_;
  }
  // The tail of the row: the occurrence down to the level, or its last step alone.
  void WriteTail(OutputSink& out, bool toTerminal, bool stepAlone = false) const {
    out.Put(',');
    out.Write(std::to_string(levels_ - 1));
    out.Put(',');
    CsvText(out, stepAlone ? stepName_ : names_, toTerminal);
    out.Put(',');
    CsvText(out, stepAlone ? stepId_ : ids_, toTerminal);
    out.Put(',');
    CsvText(out, stepAlone ? stepObject_ : objects_, toTerminal);
  }

 private:
  std::string names_;
  std::string ids_;
  std::string objects_;
  std::string stepName_;
  std::string stepId_;
  std::string stepObject_;
  std::size_t levels_ = 0;
};

// A text output (a title, a description, a member of a filter's information): a row whose list
// is its name and whose name cell holds the text.
void CsvValueRow(OutputSink& out, std::string_view list, std::size_t step, const json::value& value,
                 std::size_t attributes, bool toTerminal) {
  CsvText(out, list, toTerminal);
  out.Write(",," + std::to_string(step) + ",,,");
  CsvText(out, Text(value), toTerminal);
  out.Write(",,,,,,");
  out.Write(std::string(2 * attributes, ','));
  out.Write("\r\n");
}

void CsvValue(OutputSink& out, std::string_view list, const json::value& value,
              std::size_t attributes, bool toTerminal) {
  if (const json::array* a = value.if_array()) {
    std::size_t step = 0;
    for (const json::value& each : *a) {
      if (!each.is_structured()) CsvValueRow(out, list, ++step, each, attributes, toTerminal);
    }
  } else if (!value.is_structured()) {
    CsvValueRow(out, list, 1, value, attributes, toTerminal);
  }
}

// One row per identifier of a list, per path (its end object, the instance through which the
// level above holds it, its depth, its occurrence and the names on it) or with `levels` per level
// of a path, and per text output.
void WriteCsv(const ResultDocument& doc, OutputSink& out, bool levels, bool toTerminal) {
  const std::vector<std::string>& names = doc.Attributes();
  out.Write(kCsvHeader);
  out.Write(CsvAttributeHeader(names));
  out.Write("\r\n");
  // A failed run's cause, and the warnings, are rows of their own, as text outputs are.
  for (const char* told : {"cause", "warnings"}) {
    if (const Member* m = doc.Find(told)) CsvValue(out, told, m->value, names.size(), toTerminal);
  }
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    switch (m.kind) {
      case Kind::kIdentifier:
        if (!m.id.IsNull()) CsvRow(out, m.key, 0, 1, m.id, nullptr, names, toTerminal);
        break;
      case Kind::kIdentifiers: {
        std::size_t step = 0;
        m.ForEachIdentifier([&](const VakPLMID& id) {
          CsvRow(out, m.key, 0, ++step, id, nullptr, names, toTerminal);
        });
        break;
      }
      case Kind::kPaths: {
        // The steps of a path read as they come, each written once the next one tells whether
        // it is the last: nothing is kept per step. Large results are written in pieces on
        // several threads (cli/output/pieces.h).
        const VakPathsArray::Handles h = m.paths->View();
        WriteInPieces(
            out, h.paths, [&h](std::size_t p) { return h.ends[p]; },
            [&h, &m, &names, levels, toTerminal](std::size_t from, std::size_t to,
                                                 OutputSink& piece) {
              CsvOccurrence occurrence;
              for (std::size_t p = from; p < to; ++p) {
                occurrence.Clear();
                std::size_t level = 0;
                const auto row = [&](const OccurrenceStep& s, bool last) {
                  occurrence.Add(s);
                  ++level;
                  if (!levels && !last) return;
                  CsvRowStart(piece, m.key, p + 1, levels ? level : 0, *s.object, s.instance,
                              toTerminal);
                  // A level's row holds its own step, the path's end the whole occurrence: the
                  // rows grow with the path, not with the square of its depth.
                  occurrence.WriteTail(piece, toTerminal, !last);
                  CsvAttributeCells(piece, names, s.object, s.instance, toTerminal);
                  piece.Write("\r\n");
                };
                OccurrenceStep pending{nullptr, nullptr};
                ForEachOccurrenceStep(HandleRange(h, p),
                                      [&](const VakPLMID& object, const VakPLMID* instance) {
                                        if (pending.object) row(pending, false);
                                        pending = {&object, instance};
                                      });
                if (pending.object) row(pending, true);
              }
            });
        break;
      }
      case Kind::kValue:
        if (const json::object* o = m.value.if_object()) {
          for (const auto& member : *o) {
            CsvValue(out, member.key(), member.value(), names.size(), toTerminal);
          }
        } else {
          CsvValue(out, m.key, m.value, names.size(), toTerminal);
        }
        break;
    }
  }
}

// --- count and jsonl --------------------------------------------------------------------------

bool IsList(const Member& m) {
  return m.kind == Kind::kIdentifiers || m.kind == Kind::kPaths ||
         (m.kind == Kind::kValue && m.value.is_array());
}

// "occurrences", "distinct_objects", and the same "by_level" ([{"level", "occurrences",
// "distinct_objects"}], the roots at level 0) and "by_type" ({TYPE: {"occurrences",
// "distinct_objects"}}).
void WriteOccurrenceCounts(JsonWriter& w, const OccurrenceCounts& counts) {
  const auto figures = [&w](const OccurrenceCounts::Figures& f) {
    w.Key("occurrences");
    w.Int(static_cast<long long>(f.occurrences));
    w.Key("distinct_objects");
    w.Int(static_cast<long long>(f.objects));
  };
  figures({counts.occurrences, counts.objects});
  w.Key("by_level");
  w.BeginArray();
  for (std::size_t level = 0; level < counts.byLevel.size(); ++level) {
    w.BeginObject();
    w.Key("level");
    w.Int(static_cast<long long>(level));
    figures(counts.byLevel[level]);
    w.EndObject();
  }
  w.EndArray();
  w.Key("by_type");
  w.BeginObject();
  for (const auto& [type, f] : counts.byType) {
    w.Key(type);
    w.BeginObject();
    figures(f);
    w.EndObject();
  }
  w.EndObject();
}

// The document with every list replaced by its length, on one line; paths also give the
// occurrences on them and the distinct objects (instances aside), in all and by level and type.
void WriteCount(const ResultDocument& doc, OutputSink& out) {
  JsonWriter w(out, false);
  w.BeginObject();
  for (const Member& m : doc.Members()) {
    if (!IsList(m) && m.kind != Kind::kIdentifier) {
      if (IsOutput(m)) continue;  // title, description, infos: no count
      w.Key(m.key);
      w.Value(m.value);
      continue;
    }
    w.Key(m.key);
    w.Int(static_cast<long long>(m.Count()));
    if (m.kind == Kind::kPaths) WriteOccurrenceCounts(w, CountOccurrences(*m.paths));
  }
  w.EndObject();
  out.Put('\n');
}

// One JSON value a line, written as it goes: first rc, rc_hex and the length of every list;
// then each other member as {"KEY": VALUE}, a list as one such line per element (so a path a
// line), the errors and the exchanges last.
void WriteJsonLines(const ResultDocument& doc, OutputSink& out) {
  JsonWriter w(out, false);
  w.BeginObject();
  for (const Member& m : doc.Members()) {
    if (m.key == "rc" || m.key == "rc_hex") {
      w.Key(m.key);
      w.Value(m.value);
    } else if (IsList(m)) {
      w.Key(m.key);
      w.Int(static_cast<long long>(m.Count()));
    }
  }
  w.EndObject();
  out.Put('\n');
  const auto line = [&](const std::string& key, const auto& write) {
    w.BeginObject();
    w.Key(key);
    write();
    w.EndObject();
    out.Put('\n');
  };
  for (const Member& m : doc.Members()) {
    if (m.key == "rc" || m.key == "rc_hex") continue;
    switch (m.kind) {
      case Kind::kIdentifier:
        line(m.key, [&] { w.Identifier(m.id); });
        break;
      case Kind::kIdentifiers:
        m.ForEachIdentifier([&](const VakPLMID& id) { line(m.key, [&] { w.Identifier(id); }); });
        break;
      case Kind::kPaths:
        // Each path with its occurrence beside it: {"paths": [...], "occurrence": "Wheel.1/Rim.1",
        // "occurrence_id": "ROOT/INSTANCE/INSTANCE"}; large results in pieces on several threads.
        {
          const VakPathsArray::Handles h = m.paths->View();
          WriteInPieces(
              out, h.paths, [&h](std::size_t p) { return h.ends[p]; },
              [&h, &m](std::size_t from, std::size_t to, OutputSink& piece) {
                JsonWriter pw(piece, false);
                std::string names;
                std::string ids;
                const std::uint64_t last = h.ends[to - 1];
                for (std::size_t p = from; p < to; ++p) {
                  pw.BeginObject();
                  pw.Key(m.key);
                  pw.BeginArray();
                  for (std::uint64_t e = p == 0 ? 0 : h.ends[p - 1]; e < h.ends[p]; ++e) {
                    FetchAhead(h, e, last);
                    pw.Identifier(h.ids[h.elements[e]]);
                  }
                  pw.EndArray();
                  OccurrenceTexts(HandleRange(h, p), names, ids);
                  pw.Key("occurrence");
                  pw.String(names);
                  pw.Key("occurrence_id");
                  pw.String(ids);
                  pw.EndObject();
                  piece.Put('\n');
                }
              });
        }
        break;
      case Kind::kValue:
        if (const json::array* a = m.value.if_array()) {
          for (const json::value& each : *a) line(m.key, [&] { w.Value(each); });
        } else {
          line(m.key, [&] { w.Value(m.value); });
        }
        break;
    }
  }
}

// --- dot --------------------------------------------------------------------------------------

// Graphviz refuses a quoted string longer than 16384 bytes; labels are cut far below that.
constexpr std::size_t kLabelCut = 200;

// Text from the result for a label: printable (so no NUL nor control character), cut with an
// ellipsis past kLabelCut bytes at a character boundary, and escaped for a quoted DOT string.
void AppendDotText(std::string& out, std::string_view raw) {
  std::string text = Printable(raw);
  if (text.size() > kLabelCut) {
    std::size_t cut = kLabelCut;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text.resize(cut);
    text += "\xe2\x80\xa6";
  }
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

// A physical identifier that can name its node as it is.
bool IsPlainIdentifier(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

class DotGraph {
 public:
  explicit DotGraph(const FormatLimits& limits) : limits_(limits) {}

  // The node of an object, added when there is room; kNone when there is not.
  std::uint32_t Node(const VakPLMID& id) {
    const std::string_view key = keys_.Of(id);
    const auto found = nodeIndex_.find(key);
    if (found != nodeIndex_.end()) return found->second;
    if (nodes_.size() >= limits_.maxNodes) {
      beyondMaxNodes_.insert(key);
      return kNone;
    }
    const auto added = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(id);
    nodeIndex_.emplace(key, added);
    return added;
  }
  void Edge(std::uint32_t from, std::uint32_t to, const VakPLMID* instance) {
    const EdgeKey key{from, to, instance ? keys_.Of(*instance) : std::string_view()};
    auto [at, added] = edgeIndex_.try_emplace(key, edges_.size());
    if (added) edges_.push_back({from, to, instance ? *instance : VakPLMID(), 0});
    ++edges_[at->second].paths;
  }
  // The objects of a path as nodes, each level an edge from the level above labelled with its
  // instance.
  void Path(const VakListValVakPLMID& path) {
    OccurrenceSteps(path, steps_);
    std::uint32_t previous = kNone;
    for (std::size_t level = 0; level < steps_.size(); ++level) {
      const OccurrenceStep& s = steps_[level];
      if (s.object->IsNull()) continue;
      const std::uint32_t at = level > limits_.depth ? kNone : Node(*s.object);
      if (at == kNone) {  // the rest of the path is left out
        for (; level < steps_.size(); ++level) {
          const std::string_view key = keys_.Of(*steps_[level].object);
          (level > limits_.depth ? deeper_ : beyondMaxNodes_).insert(key);
        }
        return;
      }
      if (previous != kNone) Edge(previous, at, s.instance);
      previous = at;
    }
  }
  void Relation(const ResultDocument::Relation& r) {
    const std::uint32_t from = Node(r.parent);
    const std::uint32_t to = from == kNone ? kNone : Node(r.child);
    if (to != kNone) Edge(from, to, r.instance.IsNull() ? nullptr : &r.instance);
  }
  void Write(OutputSink& out, std::string note) const {
    // An object that some path reaches within the depth limit is left out by the node limit.
    std::size_t deeper = 0, beyond = 0;
    for (const std::string_view key : beyondMaxNodes_) beyond += nodeIndex_.count(key) == 0;
    for (const std::string_view key : deeper_) {
      deeper += nodeIndex_.count(key) == 0 && beyondMaxNodes_.count(key) == 0;
    }
    if (deeper > 0) {
      note += (note.empty() ? "" : "; ") + Plural(deeper, "object", "objects") +
              " deeper than --depth " + std::to_string(limits_.depth) + " left out";
    }
    if (beyond > 0) {
      note += (note.empty() ? "" : "; ") + Plural(beyond, "object", "objects") +
              " beyond --max-nodes " + std::to_string(limits_.maxNodes) + " left out";
    }
    std::string text = "digraph advfilter {\n  rankdir=LR;\n  node [shape=box];\n";
    if (!note.empty()) text += "  labelloc=t;\n  label=\"" + note + "\";\n";
    out.Write(text);
    for (std::uint32_t n = 0; n < nodes_.size(); ++n) {
      const VakPLMID& id = nodes_[n];
      text = "  " + NodeName(n) + " [label=\"";
      AppendDotText(text, id.Name().empty() ? PhysicalIdOf(id) : std::string(id.Name()));
      if (!id.Type().empty()) {
        text += "\\n";
        AppendDotText(text, id.Type());
      }
      text += '"';
      if (!IsPlainIdentifier(PhysicalIdOf(id))) {
        text += ", tooltip=\"";
        AppendDotText(text, PhysicalIdOf(id));
        text += '"';
      }
      text += "];\n";
      out.Write(text);
    }
    for (const EdgeLine& e : edges_) {
      text = "  " + NodeName(e.from) + " -> " + NodeName(e.to);
      std::string label;
      if (!e.instance.IsNull()) {
        AppendDotText(label, e.instance.Name().empty() ? PhysicalIdOf(e.instance)
                                                       : std::string(e.instance.Name()));
      }
      if (e.paths > 1) label += (label.empty() ? "" : "\\n") + std::to_string(e.paths) + " paths";
      if (!label.empty()) text += " [label=\"" + label + "\"]";
      text += ";\n";
      out.Write(text);
    }
    out.Write("}\n");
  }
  std::size_t NodeCount() const { return nodes_.size(); }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct EdgeKey {
    std::uint32_t from;
    std::uint32_t to;
    std::string_view instance;
    bool operator==(const EdgeKey& o) const {
      return from == o.from && to == o.to && instance == o.instance;
    }
  };
  struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const noexcept {
      return std::hash<std::string_view>{}(k.instance) ^
             ((std::size_t{k.from} << 32 | k.to) * 0x9e3779b97f4a7c15ULL);
    }
  };
  struct EdgeLine {
    std::uint32_t from;
    std::uint32_t to;
    VakPLMID instance;
    std::size_t paths;
  };

  // A node is named by its physical identifier when that is plain, else by its number ("#N"
  // cannot be a plain identifier), so that any identifier makes a valid, short name.
  std::string NodeName(std::uint32_t n) const {
    const std::string id = PhysicalIdOf(nodes_[n]);
    return IsPlainIdentifier(id) ? "\"" + id + "\"" : "\"#" + std::to_string(n) + "\"";
  }
  FormatLimits limits_;
  IdentifierKeys keys_;
  std::vector<VakPLMID> nodes_;
  std::unordered_map<std::string_view, std::uint32_t> nodeIndex_;
  std::unordered_map<EdgeKey, std::size_t, EdgeKeyHash> edgeIndex_;
  std::vector<EdgeLine> edges_;
  std::vector<OccurrenceStep> steps_;
  std::unordered_set<std::string_view> deeper_;
  std::unordered_set<std::string_view> beyondMaxNodes_;
};

// One node per object, one edge per level of a path (labelled with its instance when the path
// names one, and with the number of paths that take it when more than one does). Without paths,
// the structure that the host knows between the objects gives the edges; when it knows none,
// the objects stand alone and the graph says that the paths are needed.
void WriteDot(const ResultDocument& doc, OutputSink& out, const FormatLimits& limits) {
  DotGraph graph(limits);
  bool hasPaths = false;
  bool hasObjects = false;
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    if (m.kind == Kind::kPaths) {
      hasPaths = true;
      for (const VakListValVakPLMID& path : *m.paths) graph.Path(path);
    }
    if (m.kind == Kind::kIdentifiers && (m.key == "objects" || m.key == "opened")) {
      hasObjects = true;
    }
  }
  const bool structure = !hasPaths && hasObjects && !doc.Structure().empty();
  // The objects of the lists as nodes (the instances label the edges when the structure is
  // known), and as the names of the relations' ends, which the relation items give bare.
  IdentifierKeys keys;
  std::unordered_map<std::string_view, const VakPLMID*> named;
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    if (m.kind == Kind::kIdentifier && !m.id.IsNull()) graph.Node(m.id);
    if (m.kind == Kind::kIdentifiers) {
      m.ForEachIdentifier([&](const VakPLMID& id) {
        if (id.IsNull()) return;
        named.emplace(keys.Of(id), &id);
        if (!(structure && IsInstance(id))) graph.Node(id);
      });
    }
  }
  if (structure) {
    const auto resolved = [&](const VakPLMID& bare) {
      const auto found = named.find(keys.Of(bare));
      return found == named.end() ? bare : *found->second;
    };
    for (const ResultDocument::Relation& r : doc.Structure()) {
      graph.Relation({resolved(r.parent), resolved(r.instance), resolved(r.child)});
    }
  }
  std::string note;
  if (const Member* cause = doc.Find("cause")) {
    // A failed run draws why it failed, not a hint about what it would have drawn.
    note = "the run failed: ";
    AppendDotText(note, Text(cause->value));
  } else if (hasObjects && !hasPaths && !structure) {
    note = "the result holds no paths: run with --paths to draw the structure";
  }
  graph.Write(out, note);
}

}  // namespace

std::string CsvAttributeHeader(const std::vector<std::string>& names) {
  std::string header;
  for (const char* prefix : {"", "instance_"}) {
    for (const std::string& name : names) {
      header += ',';
      header += prefix;
      header += name;
    }
  }
  return header;
}

void CsvCell(OutputSink& out, std::string_view text, bool toTerminal) {
  CsvText(out, text, toTerminal);
}

bool IsFormat(std::string_view name) {
  return name == "json" || name == "compact" || IsDocumentFormat(name);
}

bool IsDocumentFormat(std::string_view name) {
  return name == "jsonl" || name == "tree" || name == "csv" || name == "count" || name == "dot" ||
         name == "html" || name == "digest";
}

bool TakesLimits(std::string_view name) { return name == "tree" || name == "dot"; }

void WriteInFormat(const ResultDocument& doc, std::string_view format, OutputSink& out,
                   const FormatLimits& limits, bool toTerminal) {
  if (format == "tree") return WriteTree(doc, out, limits);
  if (format == "csv") return WriteCsv(doc, out, limits.csvLevels, toTerminal);
  if (format == "count") return WriteCount(doc, out);
  if (format == "jsonl") return WriteJsonLines(doc, out);
  if (format == "dot") return WriteDot(doc, out, limits);
  if (format == "digest") return WriteDigest(doc, out);
  JsonWriter w(out, format != "compact");
  doc.Write(w, out);
  out.Put('\n');
}

}  // namespace advfilter_cli
