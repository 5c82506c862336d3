// Saved filters named on the command line (--filter NAME --root ID) and the left-out report,
// each advfilter command in a child process against advfilter serve on the sample, to which one
// filter is added whose title is that of the electrical filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/database.h"
#include "server/sample.h"
#include "tests/e2e/served_sample.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;
namespace sample = refserver::sample;

constexpr char kCopyId[] = "0C0FFEE0000000000000000000000001";

// The sample and a second filter of E-Bike titled "Electrical content" (named ELEC-COPY).
void SampleWithATitleTwice(const std::string& path) {
  refserver::CreateSampleDatabase(path);
  refserver::Database db(path, refserver::Database::Mode::kExisting);
  refserver::FilterRecord copy;
  copy.physicalId = kCopyId;
  copy.title = "Electrical content";
  copy.name = "ELEC-COPY";
  copy.roots = {sample::RootId()};
  copy.condition = "discipline:\"Electrical\"";
  db.AddFilter(copy);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int exitCode = -1;
  std::string doc;  // what -o FILE received
  std::string err;
  bool written = false;  // -o FILE exists
};

class NamedFiltersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServedSample(SampleWithATitleTwice); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { ASSERT_GT(server_->Port(), 0) << "advfilter serve did not start"; }

  static Outcome Run(std::vector<std::string> args) {
    const std::string docFile = server_->Folder().File("result.out");
    std::remove(docFile.c_str());
    args.insert(args.begin(), {AdvfilterPath(), "--url", server_->Url(), "-o", docFile});
    const ChildResult r = RunChild(args, {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    // A failed run leaves the file alone and writes its document to standard output.
    const bool written = std::filesystem::exists(docFile);
    Outcome o{r.exitCode, written ? ReadFile(docFile) : r.out, written ? r.out + r.err : r.err,
              written};
    return o;
  }
  static json::object Json(const Outcome& o) { return json::parse(o.doc).as_object(); }
  static std::string Database() { return server_->Folder().File("sample.sqlite"); }

  static ServedSample* server_;
};

ServedSample* NamedFiltersTest::server_ = nullptr;

// The document without its exchanges and what it is (its start differs from run to run, and a
// lookup names the filter), and the URLs of the exchanges.
std::pair<json::object, std::vector<std::string>> Split(json::object doc) {
  std::vector<std::string> urls;
  for (const json::value& e : doc.at("exchanges").as_array()) {
    urls.push_back(std::string(e.at("url").as_string()));
  }
  doc.erase("exchanges");
  doc.erase("about");
  return {doc, urls};
}

TEST_F(NamedFiltersTest, AFilterByItsNameOrTitleRunsAsByItsIdentifier) {
  const std::string root = sample::RootId();
  const struct {
    std::vector<std::string> command;  // before the filter's options
    std::string id;
    std::string name;  // its name or its title
  } cases[] = {
      {{"execute", "--paths"}, sample::ElectricalFilterId(), "ELEC-CONTENT"},
      {{"execute"}, sample::AllPartsFilterId(), "All parts"},
      {{"open"}, sample::AllPartsFilterId(), "ALL-PARTS"},
      {{"infos"}, sample::ElectricalFilterId(), "ELEC-CONTENT"},
      {{"precondition", "--vdrp", "1"}, sample::AllPartsFilterId(), "All parts"},
      {{"left-out", "--db", Database()}, sample::ElectricalFilterId(), "ELEC-CONTENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.name);
    std::vector<std::string> byId = c.command;
    byId.insert(byId.end(), {"--filter-id", c.id});
    std::vector<std::string> byName = c.command;
    byName.insert(byName.end(), {"--filter", c.name, "--root", root});
    const Outcome id = Run(byId);
    const Outcome name = Run(byName);
    ASSERT_EQ(id.exitCode, 0) << id.err;
    ASSERT_EQ(name.exitCode, 0) << name.err;
    // What the result is names the same filter; the lookup gives its name and title too.
    const json::object nameAbout = Json(name).at("about").as_object();
    EXPECT_EQ(nameAbout.at("filter").at("physicalid"), json::value(c.id));
    EXPECT_EQ(Json(id).at("about").at("filter").at("physicalid"), json::value(c.id));
    EXPECT_TRUE(nameAbout.at("filter").as_object().contains("title"));
    auto [idDoc, idUrls] = Split(Json(id));
    auto [nameDoc, nameUrls] = Split(Json(name));
    EXPECT_EQ(nameDoc, idDoc);
    // The lookup's exchanges come first (the filters of the root and their resolution: the list
    // gives the titles), then those of the run by identifier.
    ASSERT_EQ(nameUrls.size(), idUrls.size() + 2);
    EXPECT_NE(nameUrls.front().find("/retrieveFiltersForRoots"), std::string::npos);
    EXPECT_EQ(
        std::vector<std::string>(nameUrls.end() - static_cast<long>(idUrls.size()), nameUrls.end()),
        idUrls);
  }
}

TEST_F(NamedFiltersTest, AnAmbiguousOrUnknownNameRunsNothingAndListsTheCandidates) {
  const std::string all =
      std::string("ALL-PARTS \"All parts\" (") + sample::AllPartsFilterId() + ")";
  const std::string elec =
      std::string("ELEC-CONTENT \"Electrical content\" (") + sample::ElectricalFilterId() + ")";
  const std::string copy = std::string("ELEC-COPY \"Electrical content\" (") + kCopyId + ")";
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"Electrical content", "--filter 'Electrical content' names more than one filter of root " +
                                 sample::RootId() + ": " + elec + ", " + copy +
                                 "; give --filter-id ID"},
      {"ELEC", "--filter 'ELEC' is no filter of root " + sample::RootId() +
                   "; its filters: " + all + ", " + elec + ", " + copy},
      // Names are compared exactly.
      {"all parts", "--filter 'all parts' is no filter of root " + sample::RootId() +
                        "; its filters: " + all + ", " + elec + ", " + copy},
  };
  for (const std::string command : {"execute", "open", "infos", "precondition", "left-out"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " " + c.name);
      std::vector<std::string> args{command, "--filter", c.name, "--root", sample::RootId()};
      if (command == "left-out") args.insert(args.end(), {"--db", Database()});
      const Outcome r = Run(args);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err, "advfilter: " + command + ": " + c.line + "\n");
      EXPECT_FALSE(r.written);
      // The refusal's document, on standard output: no rc, the line, the candidates.
      const json::object doc = Json(r);
      EXPECT_TRUE(doc.at("rc").is_null());
      EXPECT_EQ(doc.at("cause"), json::value(command + ": " + c.line));
      const std::size_t candidates = c.name == "Electrical content" ? 2 : 3;
      EXPECT_EQ(doc.at("candidates").as_array().size(), candidates);
      EXPECT_EQ(doc.at("candidates_count"), candidates);
    }
  }
  // A root that the server does not know has no candidates, and is told.
  const Outcome none = Run({"execute", "--filter", "X", "--root", "NO-SUCH-ROOT"});
  EXPECT_EQ(none.exitCode, 2);
  const std::string unknown =
      "the server does not know the root NO-SUCH-ROOT (objects/resolve has no object of that "
      "identifier)";
  EXPECT_EQ(none.err, "advfilter: warning: " + unknown +
                          "\nadvfilter: execute: --filter 'X' is no filter of root NO-SUCH-ROOT "
                          "(the server does not know that root); its filters: none\n");
  EXPECT_EQ(Json(none).at("warnings"), json::array{json::value(unknown)});
}

// With --root, a filter: side of compare is a name among the root's filters.
TEST_F(NamedFiltersTest, CompareTakesFilterSidesByNameWithRoot) {
  const Outcome byId = Run({"compare", std::string("filter:") + sample::ElectricalFilterId(),
                            std::string("filter:") + sample::AllPartsFilterId()});
  const Outcome byName =
      Run({"compare", "filter:ELEC-CONTENT", "filter:All parts", "--root", sample::RootId()});
  ASSERT_EQ(byId.exitCode, 0) << byId.err;
  ASSERT_EQ(byName.exitCode, 0) << byName.err;
  json::object id = Split(Json(byId)).first;
  json::object name = Split(Json(byName)).first;
  EXPECT_EQ(name.at("left").at("source"), "filter:ELEC-CONTENT");
  // What the comparison is names each side by its source and its filter's title.
  const json::object about = Json(byName).at("about").as_object();
  EXPECT_EQ(about.at("command"), "compare");
  EXPECT_EQ(about.at("left"), json::parse(
                                  R"({"source": "filter:ELEC-CONTENT", "filter":
      {"physicalid": ")" + sample::ElectricalFilterId() +
                                  R"(", "name": "ELEC-CONTENT", "title": "Electrical content"}})"));
  EXPECT_EQ(about.at("right").at("filter").at("title"), "All parts");
  for (json::object* doc : {&id, &name}) {
    (*doc)["left"].as_object().erase("source");
    (*doc)["right"].as_object().erase("source");
  }
  EXPECT_EQ(name, id);
  EXPECT_GT(id.at("only_right").as_array().size(), 0u);  // the two filters differ

  const Outcome ambiguous =
      Run({"compare", "filter:ALL-PARTS", "filter:Electrical content", "--root", sample::RootId()});
  EXPECT_EQ(ambiguous.exitCode, 2);
  EXPECT_EQ(ambiguous.err,
            "advfilter: compare: the right side filter:Electrical content names more than one "
            "filter of root " +
                sample::RootId() + ": ELEC-CONTENT \"Electrical content\" (" +
                sample::ElectricalFilterId() + "), ELEC-COPY \"Electrical content\" (" + kCopyId +
                "); name it by its identifier\n");
  EXPECT_FALSE(ambiguous.written);
  // With --root, a side may still give the identifier.
  const Outcome mixed = Run({"compare", std::string("filter:") + sample::ElectricalFilterId(),
                             "filter:All parts", "--root", sample::RootId()});
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
  json::object both = Split(Json(mixed)).first;
  both["left"].as_object().erase("source");
  both["right"].as_object().erase("source");
  EXPECT_EQ(both, id);
}

// A filter:NAME side without --root is an identifier the server does not know: the line says
// how to name it. left-out draws what it left out, not the root alone.
TEST_F(NamedFiltersTest, NamesWithoutTheirRootAndLeftOutDrawn) {
  const Outcome noRoot =
      Run({"compare", "filter:ELEC-CONTENT", std::string("filter:") + sample::AllPartsFilterId()});
  EXPECT_EQ(noRoot.exitCode, 1);
  EXPECT_NE(noRoot.err.find("the filter ELEC-CONTENT is unknown to the server (GET "
                            ".../convertFilterIdSpecToPublicSpec answered 404: no filter "
                            "\"ELEC-CONTENT\"); to name a filter by its name or title, give "
                            "--root ID"),
            std::string::npos)
      << noRoot.err;
  const Outcome dot = Run({"--format", "dot", "left-out", "--db", Database(), "--filter-id",
                           sample::ElectricalFilterId()});
  ASSERT_EQ(dot.exitCode, 0) << dot.err;
  EXPECT_NE(dot.doc.find("[label=\"Power Cable\\nElecConnection\", style=dashed];"),
            std::string::npos)
      << dot.doc;
  EXPECT_NE(dot.doc.find("[label=\"ConnectionAggregation\"]"), std::string::npos) << dot.doc;
}

// The tree of `filters` names each filter's title (from the list) and identifier, as
// --filter-id takes it.
TEST_F(NamedFiltersTest, TheTreeOfFiltersShowsTheirIdentifiers) {
  const Outcome r = Run({"--format", "tree", "filters", "--root", sample::RootId()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = r.doc.substr(0, r.doc.find('\n') + 1);
  EXPECT_TRUE(first.starts_with("advfilter filters: root " + sample::RootId() + ", server " +
                                server_->Url() + ", started "))
      << first;
  EXPECT_EQ(r.doc.substr(first.size()),
            std::string("filters (3):\n  ALL-PARTS (AdvancedFilter) \"All parts\"  ") +
                sample::AllPartsFilterId() +
                "\n  ELEC-CONTENT (AdvancedFilter) \"Electrical content\"  " +
                sample::ElectricalFilterId() +
                "\n  ELEC-COPY (AdvancedFilter) \"Electrical content\"  " + kCopyId + "\n");
}

// The lines of `text` from the one after `after` to the first empty one, each without its
// leading blanks.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& after) {
  std::vector<std::string> lines;
  const std::size_t at = text.find(after);
  if (at == std::string::npos) return lines;
  std::istringstream in(text.substr(at + after.size()));
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    lines.push_back(line.substr(line.find_first_not_of(' ')));
  }
  return lines;
}

TEST_F(NamedFiltersTest, LeftOutGivesWhatTheDemoShowsInEveryFormat) {
  TempDir demoFolder;
  const ChildResult demo =
      RunChild({AdvfilterPath(), "demo", "--db", demoFolder.File("sample.sqlite")});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const std::string leftThemOut = "relation types on the way) left them out:\n";
  const std::vector<std::string> shown = LinesAfter(demo.out, leftThemOut);
  ASSERT_EQ(shown.size(), 6u) << demo.out;

  const std::vector<std::string> command{"left-out", "--db", Database(), "--filter-id",
                                         sample::ElectricalFilterId()};
  auto in = [&](const std::string& format) {
    std::vector<std::string> args{"--format", format};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
    return r.doc;
  };
  const std::string tree = in("tree");
  EXPECT_EQ(LinesAfter(tree, leftThemOut), shown) << tree;
  EXPECT_EQ(tree.rfind("roots (1):\n  E-Bike (Assembly)\n", 0), 0u) << tree;
  // The counts of the demo's report too.
  const std::string counts = demo.out.substr(demo.out.find("Below the root, the database holds"));
  EXPECT_NE(tree.find("Below the root, the database holds 22 objects and 25 relations;\n"
                      "6 of those objects are on the paths.\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(counts.rfind("Below the root, the database holds 22 objects and 25 relations;\n"
                         "   6 of those objects are on the paths.\n",
                         0),
            0u)
      << counts;

  // json: each object left out with the relations that reach it, the same as the lines.
  const json::object doc = json::parse(in("json")).as_object();
  EXPECT_EQ(doc.at("rc"), 0);
  EXPECT_EQ(doc.at("structure"), json::parse(R"({"objects":22,"relations":25,"in_result":6})"));
  const json::array& leftOut = doc.at("left_out").as_array();
  ASSERT_EQ(leftOut.size(), shown.size());
  std::size_t reaches = 0;
  for (std::size_t i = 0; i < leftOut.size(); ++i) {
    const json::object& o = leftOut[i].as_object();
    std::string line =
        std::string(o.at("name").as_string()) + " (" + std::string(o.at("type").as_string()) + ")";
    EXPECT_EQ(shown[i].rfind(line + " ", 0), 0u) << shown[i];
    std::string by;
    for (const json::value& r : o.at("reached_by").as_array()) {
      by += (by.empty() ? "by " : "; ") + std::string(r.at("relation_type").as_string()) +
            " from " + std::string(r.at("from").at("name").as_string());
      ++reaches;
    }
    EXPECT_EQ(shown[i].substr(shown[i].size() - by.size()), by) << shown[i];
  }
  // compact: the same on one line (the exchanges' times aside).
  const std::string compact = in("compact");
  EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 1);
  EXPECT_EQ(Split(json::parse(compact).as_object()).first, Split(doc).first);

  // jsonl: the counts first, then one line per object left out.
  std::istringstream lines(in("jsonl"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(json::parse(line).at("left_out"), 6) << line;
  std::size_t objects = 0;
  while (std::getline(lines, line)) objects += json::parse(line).as_object().contains("left_out");
  EXPECT_EQ(objects, 6u);

  // csv: a row per relation that reaches an object left out.
  const std::string csv = in("csv");
  EXPECT_EQ(
      csv.rfind("physicalid,type,name,relation_type,from_physicalid,from_type,from_name\r\n", 0),
      0u)
      << csv;
  std::size_t rows = 0;
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) {
    ++rows;
  }
  EXPECT_EQ(rows, 1 + reaches) << csv;
  EXPECT_NE(csv.find(",Power Cable,ConnectionAggregation,"), std::string::npos) << csv;

  EXPECT_EQ(json::parse(in("count")).at("left_out"), 6);
}

// The caller's conditions leave out more; an object they keep out is listed with the rest.
TEST_F(NamedFiltersTest, LeftOutCountsTheCallersConditions) {
  const Outcome r =
      Run({"left-out", "--db", Database(), "--filter-id", sample::ElectricalFilterId(),
           "--graph-object", "NOT name:\"Battery Pack\""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  const json::object doc = Json(r);
  for (const json::value& o : doc.at("left_out").as_array()) {
    names.insert(std::string(o.at("name").as_string()));
  }
  for (const char* below : {"Battery Pack", "Cell Module", "Battery Management Board",
                            "Battery Output Port", "Power Cable", "Routing Clip"}) {
    EXPECT_TRUE(names.count(below)) << below;
  }
}

TEST_F(NamedFiltersTest, LeftOutRefusesADatabaseItCannotRead) {
  const std::string missing = server_->Folder().File("none.sqlite");
  const Outcome r = Run({"left-out", "--db", missing, "--filter-id", sample::ElectricalFilterId()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "advfilter: left-out: cannot read " + missing + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(r.written);
}

}  // namespace
}  // namespace advfilter_test
