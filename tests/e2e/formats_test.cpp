// The formats of --format on the sample: advfilter execute against advfilter serve, both child
// processes; the dot output rendered by Graphviz.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/sample.h"
#include "tests/e2e/served_sample.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;
namespace sample = refserver::sample;

// Splits at line feeds only: a final one adds no empty line at the end, and a carriage return
// stays in its line, which the CSV checks rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FormatsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { served_ = new ServedSample; }
  static void TearDownTestSuite() { delete served_; }
  void SetUp() override { ASSERT_GT(served_->Port(), 0) << "advfilter serve did not start"; }

  // execute of the electrical filter with its paths, in `format`.
  static ChildResult Execute(const std::string& format,
                             std::vector<std::string> extra = {"--paths"}) {
    std::vector<std::string> args{AdvfilterPath(), "--url",       served_->Url(),
                                  "execute",       "--filter-id", sample::ElectricalFilterId(),
                                  "--format",      format};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildResult r = RunChild(args, {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  static const json::object& Document() {
    static const json::object doc = json::parse(Execute("json").out).as_object();
    return doc;
  }
  static bool IsInstance(const json::value& id) { return id.at("type") == "VPMInstance"; }
  // The objects on the paths, instances aside.
  static std::set<std::string> PathObjects() {
    std::set<std::string> ids;
    for (const json::value& path : Document().at("paths").as_array()) {
      for (const json::value& id : path.as_array()) {
        if (!IsInstance(id)) ids.insert(std::string(id.at("physicalid").as_string()));
      }
    }
    return ids;
  }

  // The physical identifier of the instance of that name on the paths.
  static std::string InstanceIdOf(const std::string& name) {
    for (const json::value& path : Document().at("paths").as_array()) {
      for (const json::value& id : path.as_array()) {
        if (IsInstance(id) && id.at("name").as_string() == name) {
          return std::string(id.at("physicalid").as_string());
        }
      }
    }
    return "(none)";
  }

  static ServedSample* served_;
};

ServedSample* FormatsTest::served_ = nullptr;

TEST_F(FormatsTest, CompactAndCountAgreeWithTheDocument) {
  json::object doc = Document();  // a copy
  const std::string compact = Execute("compact").out;
  EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 1) << compact;
  json::object again = json::parse(compact).as_object();
  EXPECT_EQ(again.at("exchanges").as_array().size(), doc.at("exchanges").as_array().size());
  again.erase("exchanges");  // their times differ from run to run
  doc.erase("exchanges");
  again.at("about").as_object().erase("started");  // and so does the start
  doc.at("about").as_object().erase("started");
  EXPECT_EQ(again, doc);

  json::value count = json::parse(Execute("count").out);
  EXPECT_EQ(count.at("about").at("command"), "execute");  // "about" is kept whole
  count.as_object().erase("about");
  // The root, the drive assembly, then its hub motor, battery pack and motor controller, and the
  // battery pack's board and its cell module twice.
  EXPECT_EQ(count, json::parse(R"({"rc":0,"rc_hex":"0x00000000","roots":1,"paths":7,
                                   "occurrences":8,"distinct_objects":7,
                                   "by_level":[{"level":0,"occurrences":1,"distinct_objects":1},
                                               {"level":1,"occurrences":1,"distinct_objects":1},
                                               {"level":2,"occurrences":3,"distinct_objects":3},
                                               {"level":3,"occurrences":3,"distinct_objects":2}],
                                   "by_type":{"Assembly":{"occurrences":3,"distinct_objects":3},
                                              "Part":{"occurrences":5,"distinct_objects":4}},
                                   "errors":0,"exchanges":5})"));
}

TEST_F(FormatsTest, TreeIsTheDemosTree) {
  std::vector<std::string> tree = Lines(Execute("tree").out);
  // First what the result is, then the figures of --format count.
  ASSERT_GE(tree.size(), 12u);
  EXPECT_TRUE(
      tree[0].starts_with("advfilter execute: filter \"Electrical content\" (ELEC-CONTENT, " +
                          std::string(sample::ElectricalFilterId()) + "), root E-Bike, server " +
                          served_->Url() + ", started 20"))
      << tree[0];
  tree.erase(tree.begin());
  EXPECT_EQ(tree[0], "counts: 7 paths, 8 occurrences, 7 distinct objects");
  EXPECT_EQ(tree[1], "  level 0: 1 occurrence, 1 distinct object");
  EXPECT_EQ(tree[4], "  level 3: 3 occurrences, 2 distinct objects");
  EXPECT_EQ(tree[6], "  type Part: 5 occurrences, 4 distinct objects");
  tree.erase(tree.begin(), tree.begin() + 7);
  EXPECT_EQ(tree[0], "roots (1):");
  EXPECT_EQ(tree[1], "  E-Bike (Assembly)");
  EXPECT_EQ(tree[2], "paths (7), * where a path ends:");
  EXPECT_EQ(tree[3], "  E-Bike (Assembly)");

  // The demo draws the same filter's paths, three blanks further in, and counts its occurrences
  // as --format count does.
  const ChildResult demo =
      RunChild({AdvfilterPath(), "demo", "--db", served_->Folder().File("demo.sqlite")}, {},
               {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const json::value count = json::parse(Execute("count").out);
  EXPECT_NE(demo.out.find("   on the paths: " + json::serialize(count.at("occurrences")) +
                          " occurrences of " + json::serialize(count.at("distinct_objects")) +
                          " distinct objects, the root included"),
            std::string::npos)
      << demo.out;
  const std::vector<std::string> shown = Lines(demo.out);
  auto start = std::find(shown.begin(), shown.end(), "   paths (7), * where a path ends:");
  ASSERT_NE(start, shown.end()) << demo.out;
  for (std::size_t i = 3; i < tree.size(); ++i) {
    ASSERT_NE(++start, shown.end());
    EXPECT_EQ(*start, "   " + tree[i]);
  }
  // The battery pack holds the cell module twice: two occurrences, each named by its instance.
  for (const char* line : {"        Cell Module [Cell Module.1] (Part) *",
                           "        Cell Module [Cell Module.2] (Part) *"}) {
    EXPECT_NE(std::find(tree.begin(), tree.end(), line), tree.end()) << line;
  }
}

// The E-Bike holds the wheel assembly twice (Wheel.1 and Wheel.2): each format shows both.
TEST_F(FormatsTest, EachOccurrenceShown) {
  const auto run = [&](const std::string& format) {
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--filter-id",
                  sample::AllPartsFilterId(), "--paths", "--format", format},
                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  const std::string tree = run("tree");
  EXPECT_NE(tree.find("    Wheel Assembly [Wheel.1] (Assembly)\n"
                      "      Rim [Rim.1] (Part) *\n"
                      "      Tyre [Tyre.1] (Part) *\n"
                      "    Wheel Assembly [Wheel.2] (Assembly)\n"
                      "      Rim [Rim.1] (Part) *\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(tree.find("paths)"), std::string::npos) << "no two paths alike: " << tree;

  // The rows of the rim through either wheel differ by the wheel's instance: in their
  // occurrence, and with --csv-levels in the rows of the wheel assembly.
  std::set<std::string> rims;
  for (const std::string& row : Lines(run("csv"))) {
    if (row.find(",Rim,") != std::string::npos) rims.insert(row.substr(row.find(",Rim.1,2,")));
  }
  EXPECT_EQ(rims.size(), 2u);
  for (const char* wheel : {"Wheel.1", "Wheel.2"}) {
    EXPECT_EQ(std::count_if(rims.begin(), rims.end(),
                            [&](const std::string& r) {
                              return r.rfind(std::string(",Rim.1,2,") + wheel + "/Rim.1,", 0) == 0;
                            }),
              1)
        << wheel;
  }
  std::set<std::string> wheels;
  const ChildResult levels =
      RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--filter-id",
                sample::AllPartsFilterId(), "--paths", "--format", "csv", "--csv-levels"},
               {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(levels.exitCode, 0) << levels.err;
  for (const std::string& row : Lines(levels.out)) {
    if (row.find(",Wheel Assembly,") != std::string::npos) {
      const std::size_t occurrence = row.find(",1,") + 3;  // after the depth
      wheels.insert(row.substr(occurrence, row.find(',', occurrence) - occurrence));
    }
  }
  EXPECT_EQ(wheels, (std::set<std::string>{"Wheel.1", "Wheel.2"}));

  const std::string dot = run("dot");
  EXPECT_NE(dot.find(" [label=\"Wheel.1\\n2 paths\"];"), std::string::npos) << dot;
  EXPECT_NE(dot.find(" [label=\"Wheel.2\\n2 paths\"];"), std::string::npos) << dot;

  const json::value count = json::parse(run("count"));
  EXPECT_EQ(count.at("occurrences"), 18);
  EXPECT_EQ(count.at("distinct_objects"), 14);
  // The wheel assembly twice at level 1 (with the frame and drive assemblies), the rim and the
  // tyre twice each at level 2.
  EXPECT_EQ(count.at("by_level").at(1), json::parse(R"({"level":1,"occurrences":4,
                                                        "distinct_objects":3})"));
  EXPECT_EQ(count.at("by_level").at(2), json::parse(R"({"level":2,"occurrences":10,
                                                        "distinct_objects":8})"));
  EXPECT_EQ(count.at("by_type"), json::parse(R"({"Assembly":{"occurrences":6,"distinct_objects":5},
                                                 "Part":{"occurrences":12,"distinct_objects":9}})"));
}

TEST_F(FormatsTest, CsvHasARowPerPathOrPerLevel) {
  const std::string header =
      "list,path,step,physicalid,type,name,instance_physicalid,instance_name,depth,occurrence,"
      "occurrence_id,path_names\r";
  const json::array& paths = Document().at("paths").as_array();
  // By default a row per path, from its end object to the names on it.
  const std::vector<std::string> rows = Lines(Execute("csv").out);
  ASSERT_EQ(rows.size(), 1 + 1 + paths.size());  // header, the root, the paths
  EXPECT_EQ(rows[0], header);
  EXPECT_EQ(rows[1], "roots,,1," + sample::RootId() + ",Assembly,E-Bike,,,,,,\r");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const json::array& path = paths[i].as_array();
    const json::object& end = path.back().as_object();
    std::string occurrence;
    std::string ids = std::string(path.front().at("physicalid").as_string());
    std::string names;
    std::size_t depth = 0;
    for (const json::value& id : path) {
      if (!IsInstance(id)) {
        names += (names.empty() ? "" : "/") + std::string(id.at("name").as_string());
        continue;
      }
      ++depth;
      occurrence += (occurrence.empty() ? "" : "/") + std::string(id.at("name").as_string());
      ids += "/" + std::string(id.at("physicalid").as_string());
    }
    const json::object& instance = path[path.size() - 2].as_object();
    EXPECT_EQ(rows[2 + i], "paths," + std::to_string(i + 1) + ",," +
                               std::string(end.at("physicalid").as_string()) + "," +
                               std::string(end.at("type").as_string()) + "," +
                               std::string(end.at("name").as_string()) + "," +
                               std::string(instance.at("physicalid").as_string()) + "," +
                               std::string(instance.at("name").as_string()) + "," +
                               std::to_string(depth) + "," + occurrence + "," + ids + "," + names +
                               "\r")
        << i;
  }

  // --csv-levels: a row per level of each path.
  const std::vector<std::string> levels = Lines(Execute("csv", {"--paths", "--csv-levels"}).out);
  std::size_t count = 0;
  for (const json::value& path : paths) {
    for (const json::value& id : path.as_array()) count += !IsInstance(id);
  }
  ASSERT_EQ(levels.size(), 1 + 1 + count);  // header, the root, the levels of the paths
  EXPECT_EQ(levels[0], header);
  EXPECT_EQ(levels[2], "paths,1,1," + sample::RootId() + ",Assembly,E-Bike,,,0,," +
                           sample::RootId() + ",E-Bike\r");
  EXPECT_NE(levels[3].find(",Drive Assembly," + InstanceIdOf("Drive Assembly.1") +
                           ",Drive Assembly.1,1,Drive Assembly.1,"),
            std::string::npos)
      << levels[3];

  // Without paths, a row per object; --csv-levels goes with csv alone.
  const std::vector<std::string> objects = Lines(Execute("csv", {}).out);
  EXPECT_GT(objects.size(), 3u);
  EXPECT_EQ(objects[2].substr(0, 10), "objects,,1");
  const ChildResult refused =
      RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--filter-id",
                sample::ElectricalFilterId(), "--paths", "--csv-levels"},
               {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--csv-levels goes with --format csv"), std::string::npos)
      << refused.err;
}

TEST_F(FormatsTest, DotRendersEveryObjectWithGraphviz) {
  if (access("/usr/bin/dot", X_OK) != 0) GTEST_SKIP() << "Graphviz (scripts/setup) is missing";
  const std::string dot = Execute("dot").out;
  EXPECT_EQ(dot.rfind("digraph advfilter {\n", 0), 0u) << dot;
  const ChildResult svg = RunChild({"/usr/bin/dot", "-Tsvg"}, {}, {}, dot);
  ASSERT_EQ(svg.exitCode, 0) << svg.err;
  const std::set<std::string> objects = PathObjects();
  EXPECT_EQ(objects.size(), 7u);
  std::size_t nodes = 0;
  for (std::size_t at = svg.out.find("class=\"node\""); at != std::string::npos;
       at = svg.out.find("class=\"node\"", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, objects.size()) << "one node per object";
  for (const std::string& id : objects) {
    EXPECT_NE(svg.out.find("<title>" + id + "</title>"), std::string::npos) << id;
  }
  // Seven paths leave the root by one instance; each instance of the cell module is an edge.
  EXPECT_NE(svg.out.find(">Drive Assembly.1<"), std::string::npos) << svg.out;
  EXPECT_NE(svg.out.find(">7 paths<"), std::string::npos);
  EXPECT_NE(svg.out.find(">Cell Module.1<"), std::string::npos);
  EXPECT_NE(svg.out.find(">Cell Module.2<"), std::string::npos);
}

TEST_F(FormatsTest, JsonLinesHoldTheDocumentOneValueALine) {
  const std::vector<std::string> lines = Lines(Execute("jsonl").out);
  const json::object& doc = Document();
  const std::size_t paths = doc.at("paths").as_array().size();
  const std::size_t exchanges = doc.at("exchanges").as_array().size();
  // counts, what the result is, the root, paths, exchanges
  ASSERT_EQ(lines.size(), 1 + 1 + 1 + paths + exchanges);
  const json::object first = json::parse(lines[0]).as_object();
  EXPECT_EQ(first.at("rc"), 0);
  EXPECT_EQ(first.at("paths"), paths);
  EXPECT_EQ(json::parse(lines[1]).at("about").at("command"), "execute");
  EXPECT_EQ(json::parse(lines[2]).at("roots"), doc.at("roots").at(0));
  for (std::size_t i = 0; i < paths; ++i) {
    EXPECT_EQ(json::parse(lines[3 + i]).at("paths"), doc.at("paths").at(i)) << i;
  }
  EXPECT_EQ(json::parse(lines.back()).at("exchanges").at("method"),
            doc.at("exchanges").as_array().back().at("method"));
}

// Only a run that succeeded replaces -o FILE: a failed run over a file holding a good result
// leaves it as it was, in every format, and writes its document, which tells the failure's
// cause, to standard output.
TEST_F(FormatsTest, AFailedRunKeepsTheOutputFileAndTellsItsCause) {
  TempDir folder;
  // Nothing listens on the port of a server that was stopped.
  std::string downUrl;
  {
    FixtureServer stopped;
    downUrl = stopped.Url();
  }
  const std::string cause = "connection refused by " + downUrl.substr(downUrl.find("//") + 2);
  for (const std::string format :
       {"json", "compact", "jsonl", "tree", "csv", "count", "dot", "html"}) {
    SCOPED_TRACE(format);
    const std::string file = folder.File("nightly." + format);
    const auto run = [&](const std::string& url) {
      return RunChild({AdvfilterPath(), "--url", url, "execute", "--filter-id",
                       sample::ElectricalFilterId(), "--paths", "--format", format, "-o", file},
                      {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    };
    const ChildResult good = run(served_->Url());
    ASSERT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, "");
    std::ifstream before(file, std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(before), {}};
    ASSERT_FALSE(kept.empty());

    const ChildResult failed = run(downUrl);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("advfilter: " + cause), std::string::npos) << failed.err;
    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), kept);
    EXPECT_NE(failed.out.find(cause), std::string::npos) << failed.out;
    if (format == "dot") {
      EXPECT_NE(failed.out.find("label=\"the run failed: " + cause), std::string::npos)
          << failed.out;
      EXPECT_EQ(failed.out.find("--paths"), std::string::npos) << failed.out;
    }
  }
  // Nothing is left beside the file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 8u);
}

TEST_F(FormatsTest, TreeAndDotLimitsSayWhatTheyLeftOut) {
  const std::string shallow = Execute("tree", {"--paths", "--depth", "1"}).out;
  EXPECT_NE(shallow.find("      ... 6 paths go on below (--depth 1)\n"), std::string::npos)
      << shallow;
  const std::string few = Execute("tree", {"--paths", "--max-nodes", "3"}).out;
  EXPECT_NE(few.find("  ... 5 paths not drawn in full (--max-nodes 3)\n"), std::string::npos)
      << few;
  const std::string dot = Execute("dot", {"--paths", "--max-nodes", "2"}).out;
  EXPECT_NE(dot.find("label=\"5 objects beyond --max-nodes 2 left out\""), std::string::npos)
      << dot;

  // Not with the other formats.
  const ChildResult json = RunChild({AdvfilterPath(), "--url", served_->Url(), "execute",
                                     "--filter-id", sample::ElectricalFilterId(), "--depth", "1"},
                                    {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_EQ(json.out, "");
  EXPECT_NE(json.err.find("--depth and --max-nodes go with --format tree and --format dot"),
            std::string::npos)
      << json.err;
}

// Without paths, the relation items of the answer give the structure: an edge per instance.
TEST_F(FormatsTest, DotWithoutPathsDrawsTheRelations) {
  const std::string dot = Execute("dot", {}).out;
  EXPECT_EQ(dot.find("--paths"), std::string::npos) << dot;
  for (const char* edge : {" [label=\"Cell Module.1\"];\n", " [label=\"Cell Module.2\"];\n",
                           " [label=\"Drive Assembly.1\"];\n"}) {
    EXPECT_NE(dot.find(edge), std::string::npos) << edge << "\n" << dot;
  }
  EXPECT_EQ(dot.find("VPMInstance"), std::string::npos) << "instances are edges, not nodes";
  if (access("/usr/bin/dot", X_OK) != 0) GTEST_SKIP() << "Graphviz (scripts/setup) is missing";
  const ChildResult svg = RunChild({"/usr/bin/dot", "-Tsvg"}, {}, {}, dot);
  EXPECT_EQ(svg.exitCode, 0) << svg.err;
}

TEST_F(FormatsTest, InfosCsvKeepsTheTitleAndDescription) {
  const ChildResult r = RunChild({AdvfilterPath(), "--url", served_->Url(), "infos", "--filter-id",
                                  sample::ElectricalFilterId(), "--format", "csv"},
                                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = Lines(r.out);
  const auto row = [&rows](const std::string& start) {
    for (const std::string& each : rows) {
      if (each.rfind(start, 0) == 0) return each;
    }
    return std::string();
  };
  EXPECT_NE(row("title,,1,,,"), "") << r.out;
  EXPECT_NE(row("description,,1,,,"), "") << r.out;
}

// A server whose names forge lines and carry escape sequences, a NUL, a spreadsheet formula and
// 20,000 characters, over HTTP: the tree shows them escaped, the csv in a pipe carries them as
// they came (quoted) and neutralises the formula, Graphviz reads the dot, the document escapes
// them as JSON does.
TEST(HostileNames, NeitherReachTheTerminalRawNorBreakTheDocument) {
  FixtureServer server;
  server.Answer("POST", fixtures::kForExpand, Reply{200, fixtures::ok_template});
  server.Answer("POST", fixtures::kExpand,
                Reply{200, R"({"results":[{"resourceid":"R"},{"resourceid":"A"},
                                          {"resourceid":"B"},
                                          {"Path":["R","A"]},{"Path":["R","B"]}]})"});
  server.Answer(
      "POST", fixtures::kResolve,
      Reply{200,
            "{\"objects\":[{\"physicalid\":\"R\",\"type\":\"T\",\"name\":"
            "\"Root\\nadvfilter: forged\\u001b[31m\"},"
            "{\"physicalid\":\"A\",\"type\":\"T\",\"name\":\"bell\\u0007\\u009b\"},"
            "{\"physicalid\":\"B\",\"type\":\"T\",\"name\":\"=HYPERLINK(\\\"x\\\")\\u0000" +
                std::string(20000, 'x') + "\"}]}"});
  TempDir folder;
  const std::string spec = folder.Write("spec.json", fixtures::ok_single_spec);
  const auto run = [&](const std::string& format) {
    return RunChild({AdvfilterPath(), "--url", server.Url(), "execute", "--spec", spec, "--paths",
                     "--format", format},
                    {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  };
  const ChildResult tree = run("tree");
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_EQ(tree.out.find('\x1b'), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find("\nadvfilter:"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("Root\\nadvfilter: forged\\x1b[31m"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("bell\\x07\\u009b"), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find('\0'), std::string::npos);
  const ChildResult csv = run("csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_NE(csv.out.find(",T,\"Root\nadvfilter: forged\x1b[31m\","), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",T,bell\x07\xc2\x9b,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",T,\"'=HYPERLINK(\"\"x\"\")" + std::string(1, '\0') + "xxx"),
            std::string::npos);
  if (access("/usr/bin/dot", X_OK) == 0) {
    const ChildResult svg = RunChild({"/usr/bin/dot", "-Tsvg"}, {}, {}, run("dot").out);
    EXPECT_EQ(svg.exitCode, 0) << svg.err;
    EXPECT_NE(svg.out.find("<title>B</title>"), std::string::npos);
  }
  const ChildResult r = run("json");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  boost::system::error_code ec;
  const json::value doc = json::parse(r.out, ec);
  ASSERT_FALSE(ec) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(doc.at("paths").at(0).at(1).at("name"), "bell\x07\xc2\x9b");
  EXPECT_EQ(doc.at("paths").at(0).at(0).at("name"), "Root\nadvfilter: forged\x1b[31m");
}

// The host's own lines (the cause of a failure, the warning of a partial answer) show what the
// server said printable: a line break or an escape sequence in an error body or in the partial
// mark cannot forge a line nor act on the terminal.
TEST(HostileNames, TheHostsLinesArePrintable) {
  FixtureServer server;
  server.Answer("POST", fixtures::kForExpand,
                Reply{200,
                      fixtures::ok_template,
                      "application/json",
                      0,
                      {{"X-Advfilter-Partial", "limit\x1b]0;title\x07"}}});
  server.Answer("POST", fixtures::kExpand,
                Reply{500, "{\"error\":\"bad\nadvfilter: forged\x1b[2J\"}"});
  TempDir folder;
  const std::string spec = folder.Write("spec.json", fixtures::ok_single_spec);
  const ChildResult r =
      RunChild({AdvfilterPath(), "--url", server.Url(), "execute", "--spec", spec, "--paths"}, {},
               {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\nadvfilter: forged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(limit\\x1b]0;title\\x07)"), std::string::npos) << r.err;
}

// Texts that are not UTF-8, from the command line and in an error body, reach the document as
// U+FFFD.
TEST(HostileNames, TextsThatAreNotUtf8) {
  const ChildResult r = RunChild(
      {AdvfilterPath(), "--url", "http://127.0.0.1:1/\xff\xc3", "execute", "--filter-id", "F\xfe"},
      {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  boost::system::error_code ec;
  const json::value doc = json::parse(r.out, ec);
  ASSERT_FALSE(ec) << r.out;
  EXPECT_NE(json::serialize(doc).find("\xef\xbf\xbd"), std::string::npos) << r.out;

  FixtureServer server;
  server.Answer("POST", fixtures::kForExpand, Reply{200, fixtures::ok_template});
  // The body cut inside a character, as a 2 KiB cut may be.
  server.Answer("POST", fixtures::kExpand, Reply{500, "{\"error\":\"bad \xff\xfe \xe2\x82"});
  TempDir folder;
  const std::string spec = folder.Write("spec.json", fixtures::ok_single_spec);
  const ChildResult failed =
      RunChild({AdvfilterPath(), "--url", server.Url(), "execute", "--spec", spec, "--paths"}, {},
               {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  EXPECT_EQ(failed.exitCode, 1) << failed.err;
  const json::value answered = json::parse(failed.out, ec);
  ASSERT_FALSE(ec) << failed.out;
  // Invalid bytes read as U+FFFD (one per byte or per sequence, whichever part replaced them).
  const std::string body(answered.at("exchanges").at(1).at("body").as_string());
  EXPECT_EQ(body.rfind("{\"error\":\"bad \xef\xbf\xbd", 0), 0u) << body;
}

}  // namespace
}  // namespace advfilter_test
