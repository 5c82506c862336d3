// advfilter left-out: what a saved filter's result leaves out of the structure below its roots,
// the objects that its condition keeps but that the default exclusions and the caller's
// conditions removed, read from the reference server's database that --url serves.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#include "cli/command_registrations.h"
#include "cli/commands/filter_arguments.h"
#include "cli/demo/left_out.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "cli/output/about.h"
#include "cli/output/formats.h"
#include "cli/output/occurrences.h"
#include "platform/text/printable.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

namespace json = boost::json;
using vak_text::Printable;

// Reuses FilterArguments so that PrepareFilter and ChooseFilter serve here too, although this
// command registers fewer options: the fields without an option, such as `spec` and `firstRoot`,
// keep their defaults.
struct LeftOutArguments {
  FilterArguments filter;
  std::string database;
};

json::object IdentifierOf(const std::string& id, const std::string& type, const std::string& name) {
  return json::object{{"physicalid", id}, {"type", type}, {"name", name}};
}

// Builds the "left_out" member: one object per left-out item, in the order of the comparison, with
// the relations that lead to it nested under "reached_by". An item reached by two relations
// appears once, with two entries there.
json::value LeftOutJson(const demo::StructureComparison& c) {
  json::array out;
  for (const demo::LeftOutObject& o : c.leftOut) {
    json::object object = IdentifierOf(o.physicalId, o.type, o.name);
    json::array reaches;
    for (const demo::LeftOutReach& r : o.reaches) {
      reaches.push_back(
          json::object{{"relation_type", r.relationType},
                       {"from", IdentifierOf(r.parentId, r.parentType, r.parentName)}});
    }
    object["reached_by"] = std::move(reaches);
    out.push_back(std::move(object));
  }
  return out;
}

// tree: the report as the demo prints it, under the roots; csv: one row per relation that
// reaches a left-out object. The other formats are the common ones.
// A text for a quoted DOT string: printable, with its quotes and backslashes escaped.
std::string DotText(std::string_view raw) {
  // The escaping comes after Printable, so the backslashes that Printable may put in are doubled
  // as well. For example, a"b\c becomes a\"b\\c.
  std::string text;
  for (const char ch : Printable(raw)) {
    if (ch == '"' || ch == '\\') text.push_back('\\');
    text.push_back(ch);
  }
  return text;
}

// What was left out, drawn: each object left out (dashed) with the relations that reach it from
// the objects above, each edge labelled with its relation's type.
void WriteLeftOutDot(const demo::StructureComparison& c, OutputSink& out) {
  std::string text = "digraph left_out {\n  rankdir=LR;\n  node [shape=box];\n  labelloc=t;\n";
  text += "  label=\"" + std::to_string(c.leftOut.size()) +
          " objects that the filter's condition keeps are not on its paths (dashed)\";\n";
  // Identifiers that already have a node. An object can be reached by several relations, or be
  // both left out and the parent of another, yet it gets a single node line.
  std::set<std::string> drawn;
  const auto node = [&](const std::string& id, const std::string& name, const std::string& type,
                        bool leftOut) {
    // The first call for an identifier decides its label and style; later ones do nothing.
    if (!drawn.insert(id).second) return;
    text += "  \"" + DotText(id) + "\" [label=\"" + DotText(name.empty() ? id : name);
    // The line break between name and type is DOT's own \n escape. It is added outside DotText,
    // which would double its backslash and show it as text.
    if (!type.empty()) text += "\\n" + DotText(type);
    text += leftOut ? "\", style=dashed];\n" : "\"];\n";
  };
  // Left-out objects are drawn in a pass of their own before the edges. If A and B are both left
  // out and A is B's parent, A is already dashed when the edge loop meets it; in one single pass
  // it could be drawn first as a plain parent.
  for (const demo::LeftOutObject& o : c.leftOut) node(o.physicalId, o.name, o.type, true);
  for (const demo::LeftOutObject& o : c.leftOut) {
    for (const demo::LeftOutReach& r : o.reaches) {
      node(r.parentId, r.parentName, r.parentType, false);
      text += "  \"" + DotText(r.parentId) + "\" -> \"" + DotText(o.physicalId) + "\" [label=\"" +
              DotText(r.relationType) + "\"];\n";
    }
  }
  out.Write(text + "}\n");
}

// Returns true when it has written the document in `format`, and false, with nothing written, when
// the format is not one of its three or the operation failed.
bool WriteLeftOut(const demo::StructureComparison& c, bool givenConditions,
                  const ResultDocument& doc, const std::string& format, OutputSink& out,
                  bool toTerminal) {
  // After a failed operation the comparison was not made and is still empty. A report drawn from
  // it would read as if nothing had been left out.
  if (doc.rc() < 0) return false;
  if (format == "dot") {
    WriteLeftOutDot(c, out);
    return true;
  }
  if (format == "tree") {
    std::string text;
    // "about" and "roots" are looked up and may be absent; the report is then written without that
    // heading.
    if (const ResultDocument::Member* about = doc.Find("about")) {
      text = AboutLine(about->value) + "\n";
    }
    if (const ResultDocument::Member* roots = doc.Find("roots")) {
      text = "roots (" + std::to_string(roots->Count()) + "):\n";
      roots->ForEachIdentifier([&](const VakPLMID& id) {
        text += "  " + Printable(id.Name().empty() ? id.ToString(0).str() : std::string(id.Name()));
        if (!id.Type().empty()) text += " (" + Printable(id.Type()) + ")";
        text += "\n";
      });
    }
    out.Write(text + demo::LeftOutReport(c, "", givenConditions));
    return true;
  }
  if (format == "csv") {
    out.Write("physicalid,type,name,relation_type,from_physicalid,from_type,from_name\r\n");
    for (const demo::LeftOutObject& o : c.leftOut) {
      for (const demo::LeftOutReach& r : o.reaches) {
        // The first six cells are each followed by a comma, and the seventh, written after the
        // loop, closes the row. The order must match the header above. An object reached by two
        // relations gives two rows that repeat its first three cells.
        for (const std::string* cell :
             {&o.physicalId, &o.type, &o.name, &r.relationType, &r.parentId, &r.parentType}) {
          CsvCell(out, *cell, toTerminal);
          out.Put(',');
        }
        CsvCell(out, r.parentName, toTerminal);
        out.Write("\r\n");
      }
    }
    return true;
  }
  return false;
}

int RunLeftOut(const LeftOutArguments& a, const GlobalOptions& global) {
  // Arguments and database path are checked before the run object is made, so a mistake in them
  // ends the command before the filter is executed.
  PreparedFilter f = PrepareFilter("left-out", a.filter);
  // The database is read after the run; one that is not there would be created empty.
  struct stat info {};
  if (::stat(a.database.c_str(), &info) != 0) {
    throw UsageError{"left-out: cannot read " + a.database + ": " + std::strerror(errno)};
  }
  // stat follows symbolic links, so a link to a folder is refused here like the folder itself, and
  // a link whose target is missing fails above.
  if (S_ISDIR(info.st_mode)) {
    throw UsageError{"left-out: cannot read " + a.database + ": it is a folder, not a file"};
  }
  // Kept for the tree report, which is told whether the caller added conditions. The conditions
  // themselves reach the run through its `graph` setting.
  const bool givenConditions = a.filter.graph.object || a.filter.graph.relation;
  // Created empty and filled after a successful operation; the writer given to Finish reads it
  // from there.
  auto comparison = std::make_shared<demo::StructureComparison>();
  // No page: the report is not a result; its csv is a row per relation, with no levels.
  OperationRun operation(global, RunSettings{.document = DocumentKind::kReport,
                                             .graph = a.filter.graph,
                                             .knownCause = f.pfsCause});
  std::optional<ResultDocument> failed;
  if (!ChooseFilter("left-out", a.filter, f, operation, failed)) return operation.Finish(*failed);

  using S = OruNextGenFilterServices;
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID roots;
  VakPathsArray paths;
  // Both calls take the same arguments and fill the same `roots` and `paths`, so what follows does
  // not depend on --vdrp. The conditions in `f.options` apply to both.
  const int rc = a.filter.vdrp ? S::ExecuteVDRPFilter(f.filterId, roots, paths, &monitor, f.options)
                               : S::ExecuteFilter(f.filterId, roots, paths, &monitor, f.options);
  ResultDocument doc(rc);
  doc.PutIdentifiers("roots", roots);
  if (rc >= 0) {
    // Every object on a path is in the result.
    std::set<std::string> inResult;
    // Gathers the distinct identifiers: the paths A, B and A, C give the set A, B, C. Paths, roots
    // and the filter itself are turned to text by the same ToString(0), so the comparison receives
    // identifiers in one form.
    for (const VakListValVakPLMID& path : paths) {
      for (const VakPLMID& id : path) inResult.insert(id.ToString(0).str());
    }
    std::vector<std::string> rootIds;
    for (const VakPLMID& root : roots) rootIds.push_back(root.ToString(0).str());
    try {
      *comparison = demo::CompareWithStructure(a.database, rootIds,
                                               std::string(f.filterId.ToString(0).str()), inResult);
    } catch (const std::runtime_error& e) {
      // A std::runtime_error from reading the database is told as a usage error naming the
      // command. It leaves this function before Finish, so no document is finished even though the
      // filter has run. Exceptions of other types pass through unchanged.
      throw UsageError{"left-out: " + std::string(e.what())};
    }
    // These two members are put after a successful comparison and are absent when rc is negative,
    // which tells "not compared" apart from "nothing left out", an empty array.
    doc.Put("structure", json::object{{"objects", comparison->objects},
                                      {"relations", comparison->relations},
                                      {"in_result", comparison->inResult}});
    doc.Put("left_out", LeftOutJson(*comparison));
  }
  doc.PutErrors(monitor);
  // The writer holds locals of this function by reference, so Finish has to call it before
  // returning and must not keep it.
  return operation.Finish(doc, [&](const ResultDocument& d, const std::string& format,
                                   OutputSink& out, bool toTerminal) {
    return WriteLeftOut(*comparison, givenConditions, d, format, out, toTerminal);
  });
}

}  // namespace

void AddLeftOutCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand(
      "left-out",
      "Show what the default exclusions and the given conditions left out of a saved filter's "
      "result");
  auto args = std::make_shared<LeftOutArguments>();
  FilterArguments& f = args->filter;
  AddFilterChoice(*cmd, f.choice);
  cmd->add_option("--db", args->database,
                  "The reference server's database that --url serves, read for the structure "
                  "below the roots")
      ->required()
      ->type_name("FILE");
  cmd->add_flag("--vdrp", f.vdrp, "Run the filter as a VDRP filter (ExecuteVDRPFilter)");
  // Registers a text option whose target stays unset until the option is given, so an absent
  // option differs from an empty text. The stored handler refers to the field inside `*args`,
  // which the callback below keeps alive through its shared pointer; a local variable as target
  // would be gone by the time the command line is read.
  auto text = [&](const char* name, std::optional<std::string>& target, const char* help,
                  const char* value) {
    cmd->add_option_function<std::string>(
           name, [&target](const std::string& v) { target = v; }, help)
        ->type_name(value);
  };
  text("--options", f.options, "The options object: JSON text, or @FILE", "JSON");
  text("--usage", f.usage, "Adds \"usage\" to the options", "USAGE");
  text("--graph-object", f.graph.object, "Extra object condition of the graph", "UQL");
  text("--graph-relation", f.graph.relation, "Extra relation condition of the graph", "UQL");
  SetExample(*cmd,
             "advfilter serve --db sample.sqlite --port 8080 &\n"
             "  advfilter --url http://127.0.0.1:8080 left-out --db sample.sqlite --filter "
             "ELEC-CONTENT --root 1EAAD8B150F429FEE82F43AF19A51F55 --format tree");
  // Reading the command line only sets `run`. Both closures share `args`, so the values live as
  // long as either of them.
  cmd->callback(
      [&options, &run, args] { run = [&options, args] { return RunLeftOut(*args, options); }; });
}

}  // namespace advfilter_cli
