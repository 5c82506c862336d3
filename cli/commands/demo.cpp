// advfilter demo: starts the reference server on the bundled sample inside this process, runs the
// module's operations against it through the module's public interface, and shows what they
// returned. Each section is written after its operation returned, so that the module's own
// diagnostics (standard output too) come before it rather than inside it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cli/command_registrations.h"
#include "cli/demo/left_out.h"
#include "cli/global_options.h"
#include "cli/identifiers.h"
#include "cli/output/json_writer.h"
#include "cli/output/occurrences.h"
#include "cli/output/output_file.h"
#include "cli/output/path_tree.h"
#include "platform/host/host.h"
#include "platform/session/roots_bag.h"
#include "platform/text/printable.h"
#include "server/sample.h"
#include "server/services.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

using vak_text::Printable;

namespace {

namespace json = boost::json;
using S = OruNextGenFilterServices;

// A variable that is set but empty counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/advfilter/sample.sqlite. The folders are not created here; RunDemo does
// that when the database is missing.
std::string DefaultDatabase() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  if (data && *data) {
    base = data;
  } else if (home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw UsageError{"demo: neither XDG_DATA_HOME nor HOME is set; give --db FILE"};
  }
  return (base / "advfilter" / "sample.sqlite").string();
}

// The first flush sends out what stdio still held, and the last one puts this section out before
// the next operation can write anything of its own.
void Print(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Every text from the server or the database is shown printable (platform/text/printable.h).
std::string Name(const VakPLMID& id) {
  return Printable(id.Name().empty() ? id.ToString(0).str() : std::string(id.Name()));
}

// A null identifier has to be caught before Name, which would otherwise be asked to name it.
std::string Describe(const VakPLMID& id) {
  if (id.IsNull()) return "(none)";
  std::string text = Name(id);
  if (!id.Type().empty()) text += " (" + Printable(id.Type()) + ")";
  return text;
}

// One row of the tables. Columns measures and writes these texts as they are, so whoever fills an
// entry makes them printable first.
struct Entry {
  std::string name;  // printable
  std::string type;  // printable
  std::string note;
};

Entry EntryOf(const VakPLMID& id) { return {Name(id), Printable(id.Type()), ""}; }

// One "Name  Type  note" line per entry, the types aligned.
std::string Columns(const std::vector<Entry>& entries) {
  // Both widths are maxima, so the subtractions below cannot go under zero. With the names "AB"
  // and "ABCD" the width is 4: "AB" gets 4 + 2 - 2 = 4 spaces and "ABCD" gets 2, and both types
  // start at the same column.
  std::size_t width = 0, typeWidth = 0;
  for (const Entry& e : entries) {
    width = std::max(width, e.name.size());
    typeWidth = std::max(typeWidth, e.type.size());
  }
  std::string text;
  for (const Entry& e : entries) {
    text += "     " + e.name + std::string(width + 2 - e.name.size(), ' ') + e.type;
    // The type is padded only when a note follows it.
    if (!e.note.empty()) text += std::string(typeWidth + 2 - e.type.size(), ' ') + e.note;
    text += "\n";
  }
  return text;
}

std::string DescribeAll(const VakListValVakPLMID& ids) {
  std::string text;
  for (const VakPLMID& id : ids) text += (text.empty() ? "" : ", ") + Describe(id);
  return text.empty() ? "(none)" : text;
}

// Runs the numbered steps in order against a server that is already started. Each step prints its
// heading, calls one operation, builds a ResultDocument from the outputs, and passes it to Record
// before showing anything. The filters found by the first step feed all the later ones, so a
// failure ends the run at once.
class Demo {
 public:
  Demo(const GlobalOptions& global, std::string database, std::string url)
      : global_(global), database_(std::move(database)), url_(std::move(url)) {}

  // Runs every step; false when one failed (it has shown its error).
  bool Run() {
    const VakPLMID root = VakPLMID::FromPhysicalId(refserver::sample::RootId());
    VakListValVakPLMID filters;
    if (!Filters(root, filters)) return false;
    Print("\n2. The information of each filter (GetFilterInfos)\n");
    for (const VakPLMID& filter : filters) {
      if (!Infos(filter)) return false;
    }
    // The electrical filter shows best what the default exclusions remove: its condition also
    // keeps the ports, the connection and the objects behind excluded relations.
    VakPLMID chosen = *filters.begin();
    // The first filter stands in when the electrical one is not in the list. Taking
    // *filters.begin() is valid because Filters returns false for an empty list, which has already
    // ended the run.
    for (const VakPLMID& filter : filters) {
      if (filter.PhysicalId() == refserver::sample::ElectricalFilterId()) chosen = filter;
    }
    if (!Precondition(chosen)) return false;
    if (!Execute(chosen)) return false;
    return Open(chosen);
  }

  // Writes {"database", "url", "steps": [{"operation", "result"}, ...]} to the output file, if
  // any; the JSON writer makes every text valid UTF-8 and escapes the control characters.
  bool WriteDocuments(OutputFile* file) const {
    // No file means that -o was not given, which counts as success.
    if (!file) return true;
    const json::object doc{{"database", database_}, {"url", url_}, {"steps", steps_}};
    OutputSink sink(file->Fd());
    JsonWriter writer(sink, true);
    writer.Value(doc);
    sink.Put('\n');
    std::string why;
    // Commit is reached only after everything buffered was written, so a failed flush cannot
    // replace the target with a partial document.
    if (sink.Flush() && file->Commit(why)) return true;
    // An empty reason means that Commit did not supply one, typically because the flush failed
    // first. The sink's error number is used then, or EIO when it has none.
    if (why.empty()) why = std::strerror(sink.Error() ? sink.Error() : EIO);
    file->Abandon();
    std::fprintf(stderr, "advfilter: cannot write %s: %s\n", Printable(file->Path()).c_str(),
                 why.c_str());
    return false;
  }

 private:
  // Keeps the document of a step; shows the failure when its result code is negative.
  bool Record(const char* operation, const ResultDocument& doc) {
    // The document is kept before the result code is looked at, so a failed step also appears in
    // the output file, as its last one. The failure text reads "rc_hex" and "errors" with at(),
    // which throws on a missing key, so each step has to put its errors before it calls Record.
    const json::object result = doc.Json();
    steps_.push_back(json::object{{"operation", operation}, {"result", result}});
    if (doc.rc() >= 0) return true;
    std::string text = std::string("   FAILED: ") + operation + " returned " +
                       std::to_string(doc.rc()) + " (" +
                       std::string(result.at("rc_hex").as_string()) + ")\n";
    for (const json::value& e : result.at("errors").as_array()) {
      text += "   " + Printable(e.at("key").as_string()) + ": " +
              Printable(e.at("message").as_string()) + "\n";
    }
    Print(text);
    return false;
  }

  bool Filters(const VakPLMID& root, VakListValVakPLMID& filters) {
    Print("\n1. The filters of the sample's root " + root.ToString(0).str() +
          " (RetrieveFiltersForRoot)\n");
    VakIAdpErrorMonitor monitor;
    ResultDocument doc(S::RetrieveFiltersForRoot(root, filters, &monitor));
    doc.Put("filters", IdentifiersJson(filters));
    doc.PutErrors(monitor);
    if (!Record("RetrieveFiltersForRoot", doc)) return false;
    std::string text;
    for (const VakPLMID& f : filters) text += "   " + Describe(f) + "\n";
    // A call that succeeded but found nothing still fails the step, since the later steps need a
    // filter. Its document has already been recorded as a success, with an empty list.
    Print(text.empty() ? "   FAILED: the root has no filter\n" : text);
    return !text.empty();
  }

  bool Infos(const VakPLMID& filter) {
    VakIAdpErrorMonitor monitor;
    VakListValVakPLMID roots;
    VakOmxJsonObject infos;
    ResultDocument doc(S::GetFilterInfos(filter, roots, infos, &monitor, VakOmxJsonObject()));
    doc.Put("roots", IdentifiersJson(roots));
    doc.Put("infos", json::value(infos.Native()));
    doc.PutErrors(monitor);
    if (!Record("GetFilterInfos", doc)) return false;
    std::string text = "   " + Name(filter) + "\n";
    text += "     title        " + Printable(infos.OptString("title").str()) + "\n";
    text += "     description  " + Printable(infos.OptString("description").str()) + "\n";
    // Any value other than zero shows as VDRP; zero shows as a single root.
    text += std::string("     kind         ") +
            (infos.OptInteger("VDRP", 0) ? "VDRP" : "single root") + "\n";
    text += "     roots        " + DescribeAll(roots) + "\n";
    Print(text);
    return true;
  }

  bool Precondition(const VakPLMID& filter) {
    Print("\n3. The search precondition of " + Name(filter) + " (GetFilterSearchPreCondition)\n");
    VakString precondition;
    ResultDocument doc(S::GetFilterSearchPreCondition(filter, precondition, 0));
    doc.Put("precondition", json::string(precondition.str()));
    // No monitor is passed to this operation, so an empty list supplies the "errors" key that
    // Record looks up on failure.
    doc.Put("errors", json::array());
    if (!Record("GetFilterSearchPreCondition", doc)) return false;
    Print("   " + Printable(precondition.str()) + "\n");
    return true;
  }

  bool Execute(const VakPLMID& filter) {
    Print("\n4. " + Name(filter) + " executed, with its paths (ExecuteFilter)\n");
    VakIAdpErrorMonitor monitor;
    VakListValVakPLMID roots;
    VakPathsArray paths;
    ResultDocument doc(S::ExecuteFilter(filter, roots, paths, &monitor, VakOmxJsonObject()));
    json::array pathsJson;
    // The JSON keeps the paths as they were returned, repeated ones included; only the counts
    // shown below leave repeats out.
    for (const VakListValVakPLMID& path : paths) pathsJson.push_back(IdentifiersJson(path));
    doc.Put("roots", IdentifiersJson(roots));
    doc.Put("paths", std::move(pathsJson));
    doc.PutErrors(monitor);
    if (!Record("ExecuteFilter", doc)) return false;

    // The filtered objects are those where the paths end, each in as many occurrences as
    // distinct paths end in it; every object on a path is in the result.
    std::vector<Entry> ends;
    // Runs parallel to ends: the same index, held in endIndex, addresses an object's entry and its
    // count, so both must grow together.
    std::vector<std::size_t> endOccurrences;
    std::map<std::string, std::size_t> endIndex;
    std::set<std::string> inResult;
    std::set<std::vector<std::string>> distinctPaths;
    std::vector<OccurrenceStep> steps;
    // Suppose the paths are R-A, R-B, R-A again and R-X-A. A gets index 0 and B index 1, the
    // repeated R-A adds nothing, and R-X-A raises A to 2. The table then shows A with "2
    // occurrences" and B without a note, and three paths end in all.
    for (const VakListValVakPLMID& path : paths) {
      std::vector<std::string> ids;
      for (const VakPLMID& id : path) {
        ids.push_back(id.ToString(0).str());
        inResult.insert(ids.back());
      }
      OccurrenceSteps(path, steps);
      // A path without steps has no end to count, though its identifiers have already been added
      // to inResult.
      if (steps.empty()) continue;
      const VakPLMID& end = *steps.back().object;
      // The index offered is the size of ends before the entry is added, which is the position it
      // will take. For an object already known, try_emplace keeps the old index and added is
      // false.
      const auto [at, added] = endIndex.try_emplace(end.ToString(0).str(), ends.size());
      if (added) {
        ends.push_back(EntryOf(end));
        endOccurrences.push_back(0);
      }
      // The whole sequence of identifiers is the key, so two routes to the same object count
      // separately while a repeated path does not. The vector is moved from here and must not be
      // read afterwards.
      if (distinctPaths.insert(std::move(ids)).second) ++endOccurrences[at->second];
    }
    // Adds up the distinct paths, so it can be lower than paths.Size() in the listing further
    // down, which counts repeats.
    std::size_t ending = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      ending += endOccurrences[i];
      if (endOccurrences[i] > 1) ends[i].note = std::to_string(endOccurrences[i]) + " occurrences";
    }
    // The occurrences on the paths as --format count counts them: the root is one.
    const OccurrenceCounts counts = CountOccurrences(paths);
    std::string text = "   roots: " + DescribeAll(roots) +
                       "\n   on the paths: " + std::to_string(counts.occurrences) +
                       " occurrences of " + std::to_string(counts.objects) +
                       " distinct objects, the root included (as --format count counts them)\n" +
                       "   filtered objects (" + std::to_string(ends.size()) + ", where " +
                       std::to_string(ending) + " paths end):\n" + Columns(ends);
    text += "   paths (" + std::to_string(paths.Size()) + "), * where a path ends:\n" +
            demo::PathTree(paths, 5);
    Print(text);
    // This comparison is only displayed: it adds no step to the documents and does not change what
    // Execute returns. It comes last because it needs inResult complete.
    ShowLeftOut(filter, inResult);
    return true;
  }

  // Opens the filter's result in the session.
  bool Open(const VakPLMID& filter) {
    Print("\n5. " + Name(filter) + " opened in the session (OpenFilter)\n");
    VakIAdpErrorMonitor monitor;
    VakListValVakPLMID roots;
    VakOmbLifeCycleRootsBag opened;
    ResultDocument doc(S::OpenFilter(filter, roots, opened, &monitor, VakOmxJsonObject()));
    json::array bag;
    std::vector<Entry> entries;
    // One pass fills both the JSON and the table, so the two list the same objects in the same
    // order. It runs before the result code is checked, so the document of a failed opening also
    // carries whatever the bag held.
    for (const VakPLMID& id : opened) {
      bag.push_back(IdentifierJson(id));
      entries.push_back(EntryOf(id));
    }
    doc.Put("roots", IdentifiersJson(roots));
    doc.Put("opened", std::move(bag));
    doc.PutErrors(monitor);
    if (!Record("OpenFilter", doc)) return false;
    Print("   roots: " + DescribeAll(roots) + "\n   the opened roots bag (" +
          std::to_string(entries.size()) + "):\n" + Columns(entries));
    return true;
  }

  // The comparison is given the database path itself, besides the identifiers found on the
  // result's paths. Those are in the ToString(0) form, so the caller must keep building them that
  // way.
  void ShowLeftOut(const VakPLMID& filter, const std::set<std::string>& inResult) {
    const demo::StructureComparison c = demo::CompareWithStructure(
        database_, {refserver::sample::RootId()}, std::string(filter.PhysicalId()), inResult);
    Print(demo::LeftOutReport(c, "   "));
  }

  const GlobalOptions& global_;
  std::string database_;
  std::string url_;
  // Filled by Record in the order the steps ran, and read by WriteDocuments once the run is over.
  json::array steps_;
};

// Returns 0 when every step ran and the documents were written, 1 when a step, the writing or
// anything thrown inside the try block failed, and 2 when the output file could not be opened.
int RunDemo(const GlobalOptions& global, std::string database) {
  // Outside the try block on purpose of scope: the UsageError for a missing HOME goes on to the
  // caller instead of becoming status 1 here.
  if (database.empty()) database = DefaultDatabase();
  // -o FILE: replaced whole once every step ran, or left as it was.
  std::unique_ptr<OutputFile> output;
  // Opened before the database and the server are touched, so an output that cannot be opened ends
  // the command with nothing else done.
  if (global.output) {
    std::string why;
    output = OutputFile::Open(*global.output, why);
    if (!output) {
      std::fprintf(stderr, "advfilter: %s\n", Printable(why).c_str());
      return 2;
    }
  }
  try {
    std::error_code ec;
    // This form of exists does not throw; an error counts as a missing file, and the creation that
    // follows then meets the problem.
    const bool create = !std::filesystem::exists(database, ec);
    if (create) {
      const std::filesystem::path parent = std::filesystem::path(database).parent_path();
      // A bare file name such as "sample.sqlite" has an empty parent, which create_directories
      // must not be given.
      if (!parent.empty()) std::filesystem::create_directories(parent);
      refserver::CreateSampleDatabase(database);
    }
    refserver::ReferenceServer server({database, "127.0.0.1", 0, false});
    server.Start();
    ApplyGlobalOptions(global);
    // Set after the global options, so that the address of the server just started is the last one
    // given to the session. It is asked for only once Start has returned.
    vakhost::SetSessionArgument("Url", server.Url());
    // A progress line while a request runs; the session learns the structure of what it loads
    // from the answers, so the opening's bag holds the opened roots.
    ProgressLine progress(!global.quiet);
    // Declared after the progress line it is given, so it is destroyed before it.
    TransferFeedback feedback(progress, FeedbackOptions{true, false});
    Print(
        "advfilter demo: the advanced-filter module against the reference server\n\n"
        "Sample database:  " +
        Printable(database) + (create ? " (created)" : "") + "\nReference server: " + server.Url() +
        "\n");
    Demo demo(global, database, server.Url());
    // A failed step does not throw, so the server is stopped and the documents are written in that
    // case too, holding the steps up to the failed one. An exception skips the writing.
    const bool ran = demo.Run();
    server.Stop();
    Print("\nReference server stopped.\n");
    const bool written = demo.WriteDocuments(output.get());
    return ran && written ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "advfilter demo: %s\n", e.what());
    return 1;
  }
}

}  // namespace

void AddDemoCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand(
      "demo", "Run the module's operations against the reference server on the bundled sample");
  // Shared, because the option stores into this string during parsing and the runner reads it
  // later, both after this function has returned. The lambdas hold copies of the pointer to keep
  // it alive.
  auto database = std::make_shared<std::string>();
  cmd->add_option("--db", *database,
                  "Sample database, created when missing (default: "
                  "${XDG_DATA_HOME:-$HOME/.local/share}/advfilter/sample.sqlite)")
      ->type_name("FILE");
  SetExample(*cmd, "advfilter demo", GlobalsTaken::kDemo);
  // Parsing only stores the runner; the demo starts when run is called.
  cmd->callback([&options, &run, database] {
    run = [&options, database] { return RunDemo(options, *database); };
  });
}

}  // namespace advfilter_cli
