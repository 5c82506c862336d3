#include "cli/output/formats.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "cli/demo/path_tree.h"

namespace advfilter_cli {

namespace json = boost::json;
using Member = ResultDocument::Member;
using Kind = Member::Kind;

namespace {

// Members that every document has; the outputs are the others.
bool IsOutput(const Member& m) {
  return m.key != "rc" && m.key != "rc_hex" && m.key != "errors" && m.key != "exchanges";
}

std::string PhysicalIdOf(const VakPLMID& id) {
  if (id.IsNull()) return "";
  return id.IsSimpleId() ? std::string(id.PhysicalId()) : id.ToString(0).str();
}

std::string Describe(const VakPLMID& id) {
  if (id.IsNull()) return "(none)";
  std::string text = id.Name().empty() ? PhysicalIdOf(id) : std::string(id.Name());
  if (!id.Type().empty()) text += " (" + std::string(id.Type()) + ")";
  return text;
}

std::string Text(const json::value& v) {
  return v.is_string() ? std::string(v.get_string()) : json::serialize(v);
}

// --- tree -------------------------------------------------------------------------------------

void WriteTree(const ResultDocument& doc, OutputSink& out) {
  if (doc.rc() < 0) {
    out.Write("rc " + std::to_string(doc.rc()) + " (" + Text(doc.Find("rc_hex")->value) + ")\n");
  }
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    switch (m.kind) {
      case Kind::kIdentifier:
        out.Write(m.key + ": " + Describe(m.id) + "\n");
        break;
      case Kind::kIdentifiers: {
        out.Write(m.key + " (" + std::to_string(m.Count()) + "):\n");
        m.ForEachIdentifier([&out](const VakPLMID& id) { out.Write("  " + Describe(id) + "\n"); });
        break;
      }
      case Kind::kPaths: {
        std::vector<demo::Path> paths;
        paths.reserve(m.Count());
        for (const VakListValVakPLMID& path : *m.paths) {
          demo::Path& p = paths.emplace_back();
          for (const VakPLMID& id : path) {
            p.push_back({PhysicalIdOf(id), std::string(id.Name()), std::string(id.Type())});
          }
        }
        out.Write(m.key + " (" + std::to_string(paths.size()) + "), * where a path ends:\n");
        out.Write(demo::PathTree(paths, 2));
        break;
      }
      case Kind::kValue:
        if (const json::object* o = m.value.if_object()) {
          out.Write(m.key + ":\n");
          for (const auto& member : *o) {
            out.Write("  " + std::string(member.key()) + ": " + Text(member.value()) + "\n");
          }
        } else {
          out.Write(m.key + ": " + Text(m.value) + "\n");
        }
        break;
    }
  }
  const Member* errors = doc.Find("errors");
  if (errors && errors->value.is_array() && !errors->value.get_array().empty()) {
    out.Write("errors:\n");
    for (const json::value& e : errors->value.get_array()) {
      out.Write("  " + Text(e.at("key")) + ": " + Text(e.at("message")) + "\n");
    }
  }
}

// --- csv --------------------------------------------------------------------------------------

void CsvField(OutputSink& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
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

void CsvRow(OutputSink& out, std::string_view list, std::size_t path, std::size_t step,
            const VakPLMID& id) {
  CsvField(out, list);
  out.Put(',');
  if (path > 0) out.Write(std::to_string(path));
  out.Put(',');
  out.Write(std::to_string(step));
  out.Put(',');
  CsvField(out, PhysicalIdOf(id));
  out.Put(',');
  CsvField(out, id.Type());
  out.Put(',');
  CsvField(out, id.Name());
  out.Write("\r\n");
}

// One row per identifier of a list and per element of a path.
void WriteCsv(const ResultDocument& doc, OutputSink& out) {
  out.Write("list,path,step,physicalid,type,name\r\n");
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    switch (m.kind) {
      case Kind::kIdentifier:
        if (!m.id.IsNull()) CsvRow(out, m.key, 0, 1, m.id);
        break;
      case Kind::kIdentifiers: {
        std::size_t step = 0;
        m.ForEachIdentifier([&](const VakPLMID& id) { CsvRow(out, m.key, 0, ++step, id); });
        break;
      }
      case Kind::kPaths: {
        std::size_t number = 0;
        for (const VakListValVakPLMID& path : *m.paths) {
          ++number;
          std::size_t step = 0;
          for (const VakPLMID& id : path) CsvRow(out, m.key, number, ++step, id);
        }
        break;
      }
      case Kind::kValue:
        break;
    }
  }
}

// --- count ------------------------------------------------------------------------------------

// The document with every list replaced by its length, on one line.
void WriteCount(const ResultDocument& doc, OutputSink& out) {
  JsonWriter w(out, false);
  w.BeginObject();
  for (const Member& m : doc.Members()) {
    if (m.kind == Kind::kValue && !m.value.is_array()) {
      if (IsOutput(m)) continue;  // title, description, infos: no count
      w.Key(m.key);
      w.Value(m.value);
      continue;
    }
    w.Key(m.key);
    w.Int(static_cast<long long>(m.Count()));
  }
  w.EndObject();
  out.Put('\n');
}

// --- dot --------------------------------------------------------------------------------------

// PLM instances are named by types ending in "Instance" (VPMInstance): on a path they link the
// objects on either side, so they label the edge between them rather than being nodes.
bool IsInstance(const VakPLMID& id) {
  const std::string_view type = id.Type();
  constexpr std::string_view kSuffix = "instance";
  if (type.size() < kSuffix.size()) return false;
  const std::string_view end = type.substr(type.size() - kSuffix.size());
  return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

void DotString(OutputSink& out, std::string_view text) {
  out.Put('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.Put('\\');
    if (c == '\n' || c == '\r') {
      out.Write("\\n");
      continue;
    }
    out.Put(c);
  }
  out.Put('"');
}

class DotGraph {
 public:
  void Node(const VakPLMID& id) {
    const std::string key = PhysicalIdOf(id);
    if (key.empty() || !seen_.insert(key).second) return;
    nodes_.push_back(id);
  }
  void Edge(const VakPLMID& from, const VakPLMID& to, const VakPLMID* instance) {
    auto edge = std::make_tuple(PhysicalIdOf(from), PhysicalIdOf(to),
                                instance ? PhysicalIdOf(*instance) : std::string());
    auto [at, added] = edgeIndex_.try_emplace(edge, edges_.size());
    if (added) {
      edges_.push_back({edge, instance ? Describe(*instance) : std::string(), 0});
    }
    ++edges_[at->second].paths;
  }
  void Path(const VakListValVakPLMID& path) {
    const VakPLMID* previous = nullptr;
    const VakPLMID* instance = nullptr;
    for (const VakPLMID& id : path) {
      if (id.IsNull()) continue;
      if (IsInstance(id) && previous && !instance) {
        instance = &id;
        continue;
      }
      if (instance && IsInstance(id)) {  // two instances in a row: the first ends up a node
        Node(*instance);
        Edge(*previous, *instance, nullptr);
        previous = instance;
        instance = &id;
        continue;
      }
      Node(id);
      if (previous) Edge(*previous, id, instance);
      previous = &id;
      instance = nullptr;
    }
    if (instance) {  // an instance that ends the path is drawn as a node of its own
      Node(*instance);
      Edge(*previous, *instance, nullptr);
    }
  }
  void Write(OutputSink& out) const {
    out.Write("digraph advfilter {\n  rankdir=LR;\n  node [shape=box];\n");
    for (const VakPLMID& id : nodes_) {
      out.Write("  ");
      DotString(out, PhysicalIdOf(id));
      out.Write(" [label=");
      std::string label = id.Name().empty() ? PhysicalIdOf(id) : std::string(id.Name());
      if (!id.Type().empty()) label += "\n" + std::string(id.Type());
      DotString(out, label);
      out.Write("];\n");
    }
    for (const EdgeLine& e : edges_) {
      out.Write("  ");
      DotString(out, std::get<0>(e.ends));
      out.Write(" -> ");
      DotString(out, std::get<1>(e.ends));
      std::string label = e.instance;
      if (e.paths > 1) {
        label += (label.empty() ? "" : "\n") + std::to_string(e.paths) + " paths";
      }
      if (!label.empty()) {
        out.Write(" [label=");
        DotString(out, label);
        out.Put(']');
      }
      out.Write(";\n");
    }
    out.Write("}\n");
  }

 private:
  using Ends = std::tuple<std::string, std::string, std::string>;  // from, to, instance
  struct EdgeLine {
    Ends ends;
    std::string instance;
    std::size_t paths;
  };
  std::set<std::string> seen_;
  std::vector<VakPLMID> nodes_;
  std::map<Ends, std::size_t> edgeIndex_;
  std::vector<EdgeLine> edges_;
};

// One node per object, one edge per step of a path (labelled with its instance when the path
// names one, and with the number of paths that take it when more than one does); lists without
// paths give their objects as nodes.
void WriteDot(const ResultDocument& doc, OutputSink& out) {
  DotGraph graph;
  for (const Member& m : doc.Members()) {
    if (!IsOutput(m)) continue;
    if (m.kind == Kind::kIdentifier) graph.Node(m.id);
    if (m.kind == Kind::kIdentifiers) {
      m.ForEachIdentifier([&graph](const VakPLMID& id) { graph.Node(id); });
    }
    if (m.kind == Kind::kPaths) {
      for (const VakListValVakPLMID& path : *m.paths) graph.Path(path);
    }
  }
  graph.Write(out);
}

}  // namespace

bool IsFormat(std::string_view name) {
  return name == "json" || name == "compact" || IsDocumentFormat(name);
}

bool IsDocumentFormat(std::string_view name) {
  return name == "tree" || name == "csv" || name == "count" || name == "dot";
}

void WriteInFormat(const ResultDocument& doc, std::string_view format, OutputSink& out) {
  if (format == "tree") return WriteTree(doc, out);
  if (format == "csv") return WriteCsv(doc, out);
  if (format == "count") return WriteCount(doc, out);
  if (format == "dot") return WriteDot(doc, out);
  JsonWriter w(out, format != "compact");
  doc.Write(w);
  out.Put('\n');
}

}  // namespace advfilter_cli
